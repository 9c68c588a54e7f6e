// server_option_table: every option once, with its field, its checks, its help and whether a
// reload applies it; setting, comparing and showing one value from the table.
#include "base/option_value.h"
#include "server/server_log.h"
#include "server/server_options.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

namespace
{

// A single table describes each option by its kind, its limits and the byte offset of its field in
// ServerOptions, and generic code does the rest. Setting, comparing and formatting a value all
// switch on the kind and then reach the field through that offset. The offset carries no type, so
// a row's kind must agree with the field's declared type; the compiler does not check this. A new
// option of an existing kind needs only a row, while a new kind needs a case in each of the three
// switches.
#define FIELD(f)      offsetof(ServerOptions, f)
// Fills three columns at once: the offset, no second field, and the buffer size. --motd spells
// them out instead because it also stores its length.
#define TEXT_FIELD(f) FIELD(f), 0, sizeof(ServerOptions::f)

// The two numbers before the help text depend on the kind: the value range for numbers and
// fractions, the length in bytes for texts, the port range for endpoints. A text with a lower
// limit of 1 refuses the empty string; --motd has 0, so an empty greeting can be set. A null
// argument name goes with the flags.
const ServerOption options[] = {
    {"--config", "PATH", OPTION_TEXT, OPTION_COMMAND, TEXT_FIELD(config_path), 1,
     SERVER_PATH_MAX - 1,
     "read the options from this TOML file first (the command\n"
     "line wins); a reload (SIGHUP) reads it again"},
    {"--listen", "HOST:PORT", OPTION_ENDPOINT, OPTION_RESTART, FIELD(listen_host),
     FIELD(listen_port), sizeof(ServerOptions::listen_host), 0, 65535,
     "address to listen on (default 127.0.0.1:40000); all\n"
     "interfaces only when asked: --listen 0.0.0.0:40000 (IPv4),\n"
     "[::]:40000 (IPv6), *:40000 (both); an IPv6 address in\n"
     "brackets, [2001:db8::1]:40000; port 0 takes any free port"},
    {"--tls-listen", "HOST:PORT", OPTION_ENDPOINT, OPTION_RESTART, FIELD(tls_listen_host),
     FIELD(tls_listen_port), sizeof(ServerOptions::tls_listen_host), 0, 65535,
     "also listen for TLS connections (1.3, at least 1.2) there;\n"
     "needs --tls-cert and --tls-key"},
    {"--tls-cert", "PATH", OPTION_TEXT, OPTION_LIVE, TEXT_FIELD(tls_cert), 1, SERVER_PATH_MAX - 1,
     "PEM certificate (chain) of the TLS port; a reload reads it\n"
     "again for new handshakes"},
    {"--tls-key", "PATH", OPTION_TEXT, OPTION_LIVE, TEXT_FIELD(tls_key), 1, SERVER_PATH_MAX - 1,
     "PEM private key of that certificate"},
    {"--no-plain", nullptr, OPTION_FLAG, OPTION_RESTART, FIELD(no_plain), 0, 0, 0, 1,
     "no plain port: TLS only"},
    {"--allow-plain-announce", nullptr, OPTION_FLAG, OPTION_LIVE, FIELD(allow_plain_announce), 0, 0,
     0, 1,
     "with TLS configured, accept Announce on plain connections\n"
     "too (by default the password must come over TLS)"},
    {"--login-rate", "N", OPTION_NUMBER, OPTION_LIVE, FIELD(login_rate), 0, 0, 0, 100000,
     "logins per second per peer address, bursts of 10 (default\n"
     "2; 0: no limit)"},
    {"--pending-per-address", "N", OPTION_NUMBER, OPTION_LIVE, FIELD(pending_per_address), 0, 0, 0,
     100000,
     "connections from one peer address (an IPv6 peer's /64)\n"
     "that have not logged in yet (a TLS handshake running\n"
     "counts), default 16; 0: no limit"},
    {"--flight-rate", "N", OPTION_NUMBER, OPTION_LIVE, FIELD(flight_rate), 0, 0, 0, 1000000000,
     "flights shown per second, each user one reaches counted\n"
     "(default 2500000; 0: no limit); past it whole flights are\n"
     "left out, so that the texts still go through"},
    {"--max-users", "N", OPTION_NUMBER, OPTION_RESTART, FIELD(max_users), 0, 0, 1, SERVER_MAX_USERS,
     "connections served at once, 1 to 20000 (default 1000)"},
    {"--motd", "TEXT", OPTION_TEXT, OPTION_LIVE, FIELD(motd), FIELD(motd_length),
     sizeof(ServerOptions::motd), 0, PROTOCOL_TEXT_MAX,
     "greeting sent to every user after login, at most 128 bytes\n"
     "(\"\" for none)"},
    {"--demo-users", "N", OPTION_NUMBER, OPTION_RESTART, FIELD(demo_users), 0, 0, 0,
     SERVER_MAX_DEMO_USERS, "simulated users at real cities, 0 to 200 (default 0)"},
    {"--demo-interval-scale", "F", OPTION_FRACTION, OPTION_RESTART, FIELD(demo_interval_scale), 0,
     0, SERVER_DEMO_SCALE_MIN, SERVER_DEMO_SCALE_MAX,
     "multiplies every pause of the demo users by F, 0.01 to 100\n"
     "(default 1: a text to a real user every 20 to 40 s; tests\n"
     "use 0.05 for one every 1 to 2 s)"},
    {"--cities", "PATH", OPTION_TEXT, OPTION_RESTART, TEXT_FIELD(cities_path), 1,
     SERVER_PATH_MAX - 1,
     "city list for the demo users (default: the share folder's\n"
     "cities.txt)"},
    {"--announce-password-file", "PATH", OPTION_TEXT, OPTION_LIVE, TEXT_FIELD(password_file), 1,
     SERVER_PATH_MAX - 1,
     "file whose first line is the announce password or its hash\n"
     "line (see --hash-password); without it the environment\n"
     "variable PARVELA_ANNOUNCE_PASSWORD is read; with neither,\n"
     "announcements are refused; a reload reads the file again"},
    {"--rate", "N", OPTION_NUMBER, OPTION_LIVE, FIELD(rate_per_second), 0, 0, 1, 1000,
     "texts and announcements per second per connection (default 5)"},
    {"--burst", "N", OPTION_NUMBER, OPTION_LIVE, FIELD(rate_burst), 0, 0, 1, 10000,
     "how many of them may come at once (default 20)"},
    {"--ban-file", "PATH", OPTION_TEXT, OPTION_LIVE, TEXT_FIELD(ban_file), 1, SERVER_PATH_MAX - 1,
     "address ranges and nicknames refused at login (see the\n"
     "manual); a reload reads it again and closes who is banned"},
    {"--metrics-listen", "HOST:PORT", OPTION_ENDPOINT, OPTION_RESTART, FIELD(metrics_host),
     FIELD(metrics_port), sizeof(ServerOptions::metrics_host), 0, 65535,
     "serve Prometheus metrics at http://HOST:PORT/metrics, for\n"
     "example 127.0.0.1:9464 (default: off; port 0: any free one)"},
    {"--cluster", "nats://HOST:PORT[,nats://HOST:PORT...]", OPTION_TEXT, OPTION_RESTART,
     TEXT_FIELD(cluster_urls), 1, SERVER_CLUSTER_URLS_MAX - 1,
     "share one world with the other servers on these NATS\n"
     "servers (without it the server runs alone); tls://HOST:PORT\n"
     "for TLS to NATS"},
    {"--cluster-credentials", "PATH", OPTION_TEXT, OPTION_RESTART, TEXT_FIELD(cluster_credentials),
     1, SERVER_PATH_MAX - 1,
     "file of this server's NATS account: user=NAME and\n"
     "password=SECRET lines, and ca=PATH, the authority of the\n"
     "NATS servers' certificates, for tls:// URLs"},
    {"--node-id", "N", OPTION_NUMBER, OPTION_RESTART, FIELD(node_id), 0, 0, 1, SERVER_NODE_ID_MAX,
     "this server's number in the cluster, 1 to 255, unique"},
    {"--world-users", "N", OPTION_NUMBER, OPTION_RESTART, FIELD(world_users), 0, 0, 1,
     SERVER_WORLD_USERS_MAX,
     "room for the users of the other servers (default 4 x\n"
     "--max-users, at most 20000)"},
    {"--verbose", nullptr, OPTION_FLAG, OPTION_LIVE, FIELD(verbose), 0, 0, 0, 1,
     "also log dropped records and refused sends (-v)"},
};

// Taken from the array itself, so adding a row needs no count to be kept in step.
const int option_count = (int)(sizeof options / sizeof options[0]);

// Nothing here checks T against the field. The callers pick it from the option's kind: int for
// flags, int32_t for numbers, lengths and ports, double for fractions, char for text and hosts.
template <typename T> T *at(ServerOptions *o, size_t offset)
{
    return reinterpret_cast<T *>(reinterpret_cast<char *>(o) + offset);
}

// The const twin, for comparing and formatting, which must not change the options.
template <typename T> const T *at(const ServerOptions *o, size_t offset)
{
    return reinterpret_cast<const T *>(reinterpret_cast<const char *>(o) + offset);
}

// All checks come before the first write, so a refused value leaves the old text and length in
// place.
int set_text(const ServerOption *option, const char *value, ServerOptions *o)
{
    size_t length = strlen(value);
    // The last test keeps room for the NUL whatever the row's upper limit says: a field of 8 bytes
    // takes at most 7.
    if (length < (size_t)option->low || length > (size_t)option->high ||
        length >= option->field_size)
        return -1;
    memcpy(at<char>(o, option->field), value, length + 1);
    // Offset 0 means "no second field", so the first member of ServerOptions can never serve as a
    // stored length.
    if (option->second_field != 0) *at<int32_t>(o, option->second_field) = (int32_t)length;
    return 0;
}

// "*" stays every interface of both families; an IPv6 address is written in brackets,
// "[::]:40000", and kept without them. Brackets around anything else, or left open, are wrong.
int set_endpoint(const ServerOption *option, const char *value, ServerOptions *o)
{
    // The host is parsed straight into the option's field and the brackets are checked there
    // afterwards. A -1 from those later checks leaves the field already overwritten, so the
    // options are usable only after a 0.
    char *host = at<char>(o, option->field);
    if (!option_endpoint(value, host, option->field_size, (int32_t)option->low,
                         at<int32_t>(o, option->second_field)))
        return -1;
    size_t length = strlen(host);
    // Without an opening bracket the host stays as written, be it a name, an IPv4 address or "*";
    // a stray closing bracket is refused.
    if (host[0] != '[') return strchr(host, ']') != nullptr ? -1 : 0;
    // At least one character must stand between the brackets, so "[]" fails here, as does "[::1"
    // with no closing one.
    if (length < 3 || host[length - 1] != ']') return -1;
    // "[::1]" has length 5: the 3 bytes "::1" move down by one and the NUL goes to index 3. The
    // ranges overlap, hence memmove.
    memmove(host, host + 1, length - 2);
    host[length - 2] = '\0';
    // A colon is what marks the content as IPv6 here, so "[localhost]" is refused.
    return strchr(host, ':') != nullptr ? 0 : -1;
}

} // namespace

// The table is static, so the pointer stays valid for the whole run; count must not be null.
const ServerOption *server_option_table(int *count)
{
    *count = option_count;
    return options;
}

// The name must match a row in full, leading dashes included. A short form such as "-v" has no row
// and gives null.
const ServerOption *server_option_find(const char *name)
{
    for (const ServerOption &option : options)
        if (strcmp(option.name, name) == 0) return &option;
    return nullptr;
}

// Returns 0 when the value was stored and -1 when it was refused. The value is text for every
// kind, flags included, and must not be null.
int server_option_set(const ServerOption *option, const char *value, ServerOptions *o)
{
    switch (option->kind) {
    case OPTION_FLAG:
        // Only the exact texts "1" and "0" are taken; "on" or "true" are refused, although
        // server_option_format shows a flag as on or off.
        if (strcmp(value, "1") != 0 && strcmp(value, "0") != 0) return -1;
        *at<int>(o, option->field) = value[0] == '1';
        return 0;
    case OPTION_NUMBER:
        // The limits share their columns with the fractions, hence the casts. A number's limits
        // must therefore fit in 32 bits, as the largest literal here, 1000000000, does.
        return option_int(value, (int32_t)option->low, (int32_t)option->high,
                          at<int32_t>(o, option->field))
                   ? 0
                   : -1;
    case OPTION_FRACTION:
        return option_fraction(value, option->low, option->high, at<double>(o, option->field)) ? 0
                                                                                               : -1;
    case OPTION_TEXT: return set_text(option, value, o);
    case OPTION_ENDPOINT: return set_endpoint(option, value, o);
    }
    // Reached only by a kind that has no case above; it is refused and nothing is written.
    return -1;
}

// Returns 1 when both hold the same value. For a path only the path is compared: a file edited in
// place still counts as the same here.
int server_option_same(const ServerOption *option, const ServerOptions *a, const ServerOptions *b)
{
    switch (option->kind) {
    case OPTION_FLAG: return *at<int>(a, option->field) == *at<int>(b, option->field);
    case OPTION_NUMBER: return *at<int32_t>(a, option->field) == *at<int32_t>(b, option->field);
    // An exact comparison, so any difference counts, however small.
    case OPTION_FRACTION: return *at<double>(a, option->field) == *at<double>(b, option->field);
    // The stored length of --motd needs no test of its own, since set_text derives it from the
    // text.
    case OPTION_TEXT: return strcmp(at<char>(a, option->field), at<char>(b, option->field)) == 0;
    case OPTION_ENDPOINT:
        // A change of either host or port makes the endpoint different.
        return strcmp(at<char>(a, option->field), at<char>(b, option->field)) == 0 &&
               *at<int32_t>(a, option->second_field) == *at<int32_t>(b, option->second_field);
    }
    // A kind without a case counts as changed.
    return 0;
}

// Writes a value for people to read, not one to feed back into server_option_set: flags become
// words and texts gain quotes. A result longer than size is cut, still with its NUL.
void server_option_format(const ServerOption *option, const ServerOptions *o, char *out, int size)
{
    char text[2 * SERVER_PATH_MAX];
    switch (option->kind) {
    case OPTION_FLAG:
        snprintf(out, (size_t)size, "%s", *at<int>(o, option->field) ? "on" : "off");
        break;
    case OPTION_NUMBER: snprintf(out, (size_t)size, "%d", *at<int32_t>(o, option->field)); break;
    // %g keeps six significant digits: 0.05 shows as 0.05 but 1.2345678 as 1.23457, so two values
    // that server_option_same tells apart can look alike here.
    case OPTION_FRACTION: snprintf(out, (size_t)size, "%g", *at<double>(o, option->field)); break;
    case OPTION_TEXT: {
        const char *value = at<char>(o, option->field);
        // The text goes through log_safe_text first, and the quotes are added around its result,
        // so an empty value still shows as a visible pair of quotes.
        log_safe_text(text, (int)sizeof text, value, (int)strlen(value));
        snprintf(out, (size_t)size, "\"%s\"", text);
        break;
    }
    case OPTION_ENDPOINT: {
        const char *host = at<char>(o, option->field);
        // An empty host means the endpoint is not configured, so its port is not shown.
        if (host[0] == '\0') {
            snprintf(out, (size_t)size, "off");
            break;
        }
        log_safe_text(text, (int)sizeof text, host, (int)strlen(host));
        snprintf(out, (size_t)size, "%s:%d", text, *at<int32_t>(o, option->second_field));
        break;
    }
    }
}
