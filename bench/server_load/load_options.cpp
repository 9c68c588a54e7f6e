// load_options: parsing and checking of every option.
#include "bench/server_load/load_options.h"

#include "base/option_value.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

namespace
{

// HOST:PORT with a numeric IPv4 address.
int parse_connect(const char *text, LoadOptions *o)
{
    // Has the size of o->host, so the strcpy below fits whatever option_endpoint accepted into
    // this buffer.
    char host[sizeof o->host];
    int32_t port = 0;
    if (!option_endpoint(text, host, sizeof host, 1, &port)) return -1;
    struct in_addr address;
    // inet_pton takes dotted-decimal addresses only, so a host name such as localhost is refused
    // and no name lookup takes place.
    if (inet_pton(AF_INET, host, &address) != 1) return -1;
    o->host_loopback = (ntohl(address.s_addr) >> 24) == 127;
    strcpy(o->host, host);
    o->port = port;
    return 0;
}

// The value 0 to 15, or -1 for any other character. That includes the terminating zero, which
// parse_pin relies on to notice a text that ends too early.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 64 hexadecimal digits, pairs optionally joined by colons as openssl prints them.
int parse_pin(const char *text, LoadOptions *o)
{
    int have = 0;
    for (const char *p = text; *p != '\0'; p += 2) {
        // A colon is skipped only after a complete pair, so one at the start is refused. One at
        // the end is refused too, as the terminator then stands where a digit is expected.
        if (have > 0 && *p == ':') p++;
        // The second character is read only if the first was a digit, so the read never passes the
        // terminator. With an odd number of digits low becomes -1 and the function returns, which
        // keeps the loop's step of 2 from jumping over the end.
        int high = hex_value(p[0]), low = high < 0 ? -1 : hex_value(p[1]);
        // The test for a full pin comes before the store, so digits beyond the last byte are
        // refused rather than written past tls_pin.
        if (have == LOAD_PIN_SIZE || high < 0 || low < 0) return -1;
        o->tls_pin[have++] = (unsigned char)(high << 4 | low);
    }
    return have == LOAD_PIN_SIZE ? 0 : -1;
}

// ITEM[,ITEM...]: hands each item with its place to take. The count, or -1 for more than
// most items, none, or one that take refused.
int parse_list(const char *text, int most, LoadOptions *o,
               bool (*take)(const char *item, int place, LoadOptions *o))
{
    // strtok_r overwrites the commas with zeros, so it works on a copy. Text of 256 characters or
    // more doesn't fit with its terminator and is refused.
    char copy[256];
    if (strlen(text) >= sizeof copy) return -1;
    strcpy(copy, text);
    int count = 0;
    char *save = nullptr;
    // strtok_r treats a run of commas as one separator and drops those at either end: "1,,2,"
    // yields two items, and "," yields none, which ends as -1.
    for (char *p = strtok_r(copy, ",", &save); p != nullptr; p = strtok_r(nullptr, ",", &save)) {
        // The limit is tested before take runs, so place always stays below most, the size the
        // callers give for their arrays. Items taken before a refused one remain stored.
        if (count >= most || !take(p, count, o)) return -1;
        count++;
    }
    return count > 0 ? count : -1;
}

bool take_port(const char *item, int place, LoadOptions *o)
{
    return option_int(item, 1, 65535, &o->also_ports[place]);
}

// A user id the server gave a real client.
bool take_user_id(const char *item, int place, LoadOptions *o)
{
    // Parsed in a wider type, then narrowed: the upper limit 0xFFFFFFFF is the largest uint32_t,
    // so the cast loses nothing. An id of 0 is refused.
    long long id = 0;
    if (!option_number(item, 1, 0xFFFFFFFFLL, &id)) return false;
    o->also_ids[place] = (uint32_t)id;
    return true;
}

int parse_protocol(const char *text, LoadOptions *o)
{
    if (strcmp(text, "parvela") == 0) {
        o->protocol = LOAD_PROTOCOL_PARVELA;
    } else if (strcmp(text, "irc") == 0) {
        o->protocol = LOAD_PROTOCOL_IRC;
    } else if (strcmp(text, "irc-join") == 0) {
        o->protocol = LOAD_PROTOCOL_IRC_JOIN;
    } else {
        return -1;
    }
    return 0;
}

// PORT[,PORT...] of more servers on the same host (one world of clustered servers).
int parse_also(const char *text, LoadOptions *o)
{
    int count = parse_list(text, LOAD_MAX_PORTS, o, take_port);
    if (count < 0) return -1;
    // The count is set only once the whole list was accepted. A repeated option starts again at
    // place 0 and replaces the earlier list: "5001,5002" followed by "5003" leaves a count of 1.
    o->also_count = count;
    return 0;
}

// ID[,ID...] of real clients.
int parse_also_address(const char *text, LoadOptions *o)
{
    int count = parse_list(text, LOAD_MAX_ALSO, o, take_user_id);
    if (count < 0) return -1;
    o->also_id_count = count;
    return 0;
}

// One option with its value: 0, or -1 for a bad value.
int apply_option(const char *name, const char *value, LoadOptions *o)
{
    // Wide enough for option_number; the limit of 1 << 62 below keeps the later cast to uint64_t
    // exact.
    long long seed = 0;
    if (strcmp(name, "--protocol") == 0) return parse_protocol(value, o);
    if (strcmp(name, "--connect") == 0) return parse_connect(value, o);
    if (strcmp(name, "--also-connect") == 0) return parse_also(value, o);
    if (strcmp(name, "--also-address") == 0) return parse_also_address(value, o);
    if (strcmp(name, "--tls-port") == 0) return option_int(value, 1, 65535, &o->tls_port) ? 0 : -1;
    if (strcmp(name, "--tls-pin") == 0) return parse_pin(value, o);
    // At least two clients, because each one sends its texts to others.
    if (strcmp(name, "--clients") == 0)
        return option_int(value, 2, LOAD_MAX_CLIENTS, &o->clients) ? 0 : -1;
    if (strcmp(name, "--rate") == 0) return option_fraction(value, 0.01, 1000, &o->rate) ? 0 : -1;
    if (strcmp(name, "--warmup") == 0) return option_fraction(value, 0, 60, &o->warmup_s) ? 0 : -1;
    // The lower limit keeps the window above zero; the load generator divides CPU time by it.
    if (strcmp(name, "--seconds") == 0)
        return option_fraction(value, 0.5, 120, &o->seconds) ? 0 : -1;
    if (strcmp(name, "--drain") == 0) return option_fraction(value, 0, 30, &o->drain_s) ? 0 : -1;
    if (strcmp(name, "--login-timeout") == 0)
        return option_fraction(value, 1, 3600, &o->login_timeout_s) ? 0 : -1;
    if (strcmp(name, "--settle") == 0) return option_fraction(value, 0, 60, &o->settle_s) ? 0 : -1;
    if (strcmp(name, "--login-window") == 0)
        return option_int(value, 1, LOAD_MAX_CLIENTS, &o->login_window) ? 0 : -1;
    if (strcmp(name, "--threads") == 0)
        return option_int(value, 1, LOAD_MAX_THREADS, &o->threads) ? 0 : -1;
    // Starts at 1 because 0, the default, stands for no server process given; the CPU and memory
    // readings are then skipped.
    if (strcmp(name, "--server-pid") == 0)
        return option_int(value, 1, 1 << 30, &o->server_pid) ? 0 : -1;
    if (strcmp(name, "--seed") == 0) {
        if (!option_number(value, 0, 1LL << 62, &seed)) return -1;
        o->seed = (uint64_t)seed;
        return 0;
    }
    // A third result besides 0 and -1: the name matched no option. load_options_parse turns it
    // into "unknown option" instead of "bad value".
    return -2;
}

// What only one protocol can do, and TLS only with the certificate to expect.
int check_combination(LoadOptions *o, char *error, int error_size)
{
    // Each test that applies overwrites the one before, so only the last problem is reported. With
    // IRC and a TLS port but no pin, the message is the one about the parvela protocol, not the
    // missing pin.
    const char *problem = nullptr;
    static const unsigned char no_pin[LOAD_PIN_SIZE] = {0};
    int pinned = memcmp(o->tls_pin, no_pin, sizeof no_pin) != 0;
    if (o->tls_port != 0 && !pinned) problem = "--tls-port needs --tls-pin";
    if (o->tls_port == 0 && pinned) problem = "--tls-pin without --tls-port";
    if (o->protocol != LOAD_PROTOCOL_PARVELA && (o->tls_port != 0 || o->also_id_count > 0))
        problem = "--tls-port and --also-address speak the parvela protocol only";
    if (o->tls_port != 0 && o->also_count > 0) problem = "--tls-port with --also-connect";
    if (problem == nullptr) return LOAD_OPTIONS_RUN;
    snprintf(error, (size_t)error_size, "%s (see --help)", problem);
    return LOAD_OPTIONS_ERROR;
}

} // namespace

// Clears the whole struct first, so what isn't set below starts at 0. For the TLS port, the server
// pid and the two extra lists, that means not given.
void load_options_defaults(LoadOptions *o)
{
    memset(o, 0, sizeof *o);
    o->protocol = LOAD_PROTOCOL_PARVELA;
    strcpy(o->host, "127.0.0.1");
    o->host_loopback = 1;
    o->port = 40000;
    o->clients = 100;
    o->rate = 2;
    o->warmup_s = 2;
    o->seconds = 10;
    o->drain_s = 1;
    o->login_timeout_s = 60;
    o->settle_s = 3;
    o->login_window = 4;
    o->threads = 4;
    o->seed = 1;
}

// Applies the options from left to right over the defaults, so a later one overrides an earlier
// one of the same name. The result tells main whether to run, print or stop; error is filled only
// for LOAD_OPTIONS_ERROR.
int load_options_parse(int argc, const char *const *argv, LoadOptions *o, char *error,
                       int error_size)
{
    load_options_defaults(o);
    for (int i = 1; i < argc; i++) {
        const char *name = argv[i];
        // Takes effect as soon as it is reached: later arguments aren't looked at and the
        // combination isn't checked. A bad option further left is still reported first.
        if (strcmp(name, "--help") == 0 || strcmp(name, "-h") == 0) return LOAD_OPTIONS_HELP;
        if (strcmp(name, "--version") == 0) return LOAD_OPTIONS_VERSION;
        // Every remaining option takes a value, so this can be tested before the name is known. An
        // unknown name in last place is therefore reported as needing a value.
        if (i + 1 >= argc) {
            snprintf(error, (size_t)error_size, "%s needs a value (see --help)", name);
            return LOAD_OPTIONS_ERROR;
        }
        int status = apply_option(name, argv[++i], o);
        if (status == -2) {
            snprintf(error, (size_t)error_size, "unknown option %s (see --help)", name);
            return LOAD_OPTIONS_ERROR;
        }
        if (status != 0) {
            snprintf(error, (size_t)error_size, "bad value for %s (see --help)", name);
            return LOAD_OPTIONS_ERROR;
        }
    }
    // Gives each worker at least one client. With 2 clients and 4 threads, run_load would compute
    // 2 * 1 / 4 = 0 clients for the first worker. It waits until the loop is done because
    // --clients may follow --threads.
    if (o->threads > o->clients) o->threads = o->clients;
    // Checked after all options are in, so --tls-pin may stand before or after --tls-port.
    return check_combination(o, error, error_size);
}

// The returned text is a string literal, so the caller must not free it. Its defaults and ranges
// are typed by hand: a change in load_options_defaults or in the limits of apply_option has to be
// repeated here.
const char *load_usage(void)
{
    return "usage: server_load [options]\n"
           "K clients log in to a chat server on this machine and send texts to random others;\n"
           "prints logins per second, delivered texts per second, delivery latency and the\n"
           "server's CPU and peak memory.\n"
           "\n"
           "  --protocol parvela|irc|irc-join\n"
           "                          what the server speaks (default parvela); irc-join:\n"
           "                          IRC, every client also JOINs one shared channel and\n"
           "                          counts as logged in at the end of its NAMES\n"
           "  --connect HOST:PORT     server address, numeric IPv4 (127.0.0.1:40000); outside\n"
           "                          127.0.0.0/8 only from a network namespace of a test bed\n"
           "  --also-connect PORT[,PORT...]\n"
           "                          more servers of one world on the same host: the clients\n"
           "                          are spread over all of them in turn\n"
           "  --tls-port PORT         the odd clients log in over TLS on this port of HOST\n"
           "  --tls-pin SHA256        the server certificate's SHA-256 (hex, colons allowed);\n"
           "                          any other certificate fails the client\n"
           "  --also-address ID[,ID...]\n"
           "                          user ids of real clients that the load texts too; prints\n"
           "                          'also ID sent N' for each\n"
           "  --clients K             clients, 2 to 20000 (100)\n"
           "  --rate R                texts per second and client (2)\n"
           "  --warmup S              seconds of sending before the measured window (2)\n"
           "  --seconds S             the measured window (10)\n"
           "  --drain S               seconds of listening after the last text (1)\n"
           "  --login-timeout S       every client logged in by then, else failure (60)\n"
           "  --settle S              seconds of quiet after the logins, then the server's\n"
           "                          resident set of idle logged-in users is read (3)\n"
           "  --login-window N        logins in progress at once (4)\n"
           "  --threads N             generator threads, 1 to 16 (4)\n"
           "  --server-pid PID        the server's process, for its CPU time and VmHWM\n"
           "  --seed N                seed of the addressee choice (1)\n"
           "  --help, --version\n"
           "\n"
           "Every text carries its sender and running number; a text that comes twice or before\n"
           "an earlier one of the same sender counts as disordered.\n"
           "The last line is 'result key=value ...' for scripts. Exit status 0 when every client\n"
           "logged in, 1 otherwise, 2 for a bad command line.\n";
}
