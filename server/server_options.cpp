// server_options: parsing and checking of every option.
#include "server/server_options.h"

#include "base/option_value.h"
#include "server/announce_password.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{

void fail(char *error, int size, const char *format, const char *what)
{
    if (error != nullptr && size > 0) snprintf(error, (size_t)size, format, what);
}

// HOST:PORT into a host of 256 bytes and a port; "*" is every interface.
int parse_listen(const char *text, char *host, int32_t *port)
{
    if (!option_endpoint(text, host, 256, 0, port)) return -1;
    if (strcmp(host, "*") == 0) strcpy(host, "0.0.0.0");
    return 0;
}

int copy_path(char *out, const char *text)
{
    if (text[0] == '\0' || strlen(text) >= SERVER_PATH_MAX) return -1;
    strcpy(out, text);
    return 0;
}

// One option with its value. 0 done, -1 error (message written).
int apply_option(const char *name, const char *value, ServerOptions *o, char *error, int size)
{
    int bad = 0;
    if (strcmp(name, "--listen") == 0) {
        bad = parse_listen(value, o->listen_host, &o->listen_port);
    } else if (strcmp(name, "--tls-listen") == 0) {
        bad = parse_listen(value, o->tls_listen_host, &o->tls_listen_port);
    } else if (strcmp(name, "--tls-cert") == 0) {
        bad = copy_path(o->tls_cert, value);
    } else if (strcmp(name, "--tls-key") == 0) {
        bad = copy_path(o->tls_key, value);
    } else if (strcmp(name, "--login-rate") == 0) {
        bad = !option_int(value, 0, 100000, &o->login_rate);
    } else if (strcmp(name, "--flight-rate") == 0) {
        bad = !option_int(value, 0, 1000000000, &o->flight_rate);
    } else if (strcmp(name, "--max-users") == 0) {
        bad = !option_int(value, 1, SERVER_MAX_USERS, &o->max_users);
    } else if (strcmp(name, "--demo-users") == 0) {
        bad = !option_int(value, 0, SERVER_MAX_DEMO_USERS, &o->demo_users);
    } else if (strcmp(name, "--demo-interval-scale") == 0) {
        bad = !option_fraction(value, SERVER_DEMO_SCALE_MIN, SERVER_DEMO_SCALE_MAX,
                               &o->demo_interval_scale);
    } else if (strcmp(name, "--rate") == 0) {
        bad = !option_int(value, 1, 1000, &o->rate_per_second);
    } else if (strcmp(name, "--burst") == 0) {
        bad = !option_int(value, 1, 10000, &o->rate_burst);
    } else if (strcmp(name, "--motd") == 0) {
        size_t length = strlen(value);
        bad = length > PROTOCOL_TEXT_MAX;
        if (!bad) {
            memcpy(o->motd, value, length + 1);
            o->motd_length = (int32_t)length;
        }
    } else if (strcmp(name, "--cluster") == 0) {
        bad = value[0] == '\0' || strlen(value) >= SERVER_CLUSTER_URLS_MAX;
        if (!bad) strcpy(o->cluster_urls, value);
    } else if (strcmp(name, "--node-id") == 0) {
        bad = !option_int(value, 1, SERVER_NODE_ID_MAX, &o->node_id);
    } else if (strcmp(name, "--world-users") == 0) {
        bad = !option_int(value, 1, SERVER_WORLD_USERS_MAX, &o->world_users);
    } else if (strcmp(name, "--cities") == 0) {
        bad = copy_path(o->cities_path, value);
    } else if (strcmp(name, "--announce-password-file") == 0) {
        bad = copy_path(o->password_file, value);
    } else {
        fail(error, size, "unknown option %s (see --help)", name);
        return -1;
    }
    if (bad) fail(error, size, "bad value for %s (see --help)", name);
    return bad ? -1 : 0;
}

int is_flag(const char *arg, const char *name)
{
    return strcmp(arg, name) == 0;
}

int takes_value(const char *name)
{
    static const char *const names[] = {"--listen",
                                        "--max-users",
                                        "--demo-users",
                                        "--demo-interval-scale",
                                        "--rate",
                                        "--burst",
                                        "--motd",
                                        "--cities",
                                        "--announce-password-file",
                                        "--tls-listen",
                                        "--tls-cert",
                                        "--tls-key",
                                        "--login-rate",
                                        "--flight-rate",
                                        "--cluster",
                                        "--node-id",
                                        "--world-users"};
    for (const char *known : names)
        if (strcmp(name, known) == 0) return 1;
    return 0;
}

} // namespace

void server_options_defaults(ServerOptions *o)
{
    memset(o, 0, sizeof *o);
    strcpy(o->listen_host, SERVER_DEFAULT_HOST);
    o->listen_port = SERVER_DEFAULT_PORT;
    o->max_users = SERVER_DEFAULT_MAX_USERS;
    strcpy(o->motd, SERVER_DEFAULT_MOTD);
    o->motd_length = (int32_t)strlen(SERVER_DEFAULT_MOTD);
    o->demo_interval_scale = 1.0;
    o->rate_per_second = SERVER_DEFAULT_RATE;
    o->rate_burst = SERVER_DEFAULT_BURST;
    o->login_rate = SERVER_DEFAULT_LOGIN_RATE;
    o->flight_rate = SERVER_DEFAULT_FLIGHT_RATE;
}

namespace
{

// The options that only make sense together.
int check_tls(const ServerOptions *o, char *error, int size)
{
    bool tls = o->tls_listen_host[0] != '\0';
    if (tls && (o->tls_cert[0] == '\0' || o->tls_key[0] == '\0')) {
        fail(error, size, "%s needs --tls-cert and --tls-key (see --help)", "--tls-listen");
        return -1;
    }
    if (!tls && (o->tls_cert[0] != '\0' || o->tls_key[0] != '\0')) {
        fail(error, size, "%s without --tls-listen (see --help)", "--tls-cert or --tls-key");
        return -1;
    }
    if (!tls && (o->no_plain || o->allow_plain_announce)) {
        fail(error, size, "%s needs --tls-listen (see --help)",
             o->no_plain ? "--no-plain" : "--allow-plain-announce");
        return -1;
    }
    return 0;
}

} // namespace

int server_options_parse(int argc, const char *const *argv, ServerOptions *o, char *error,
                         int error_size)
{
    server_options_defaults(o);
    int result = SERVER_OPTIONS_RUN;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (is_flag(arg, "--help") || is_flag(arg, "-h")) return SERVER_OPTIONS_HELP;
        if (is_flag(arg, "--version")) return SERVER_OPTIONS_VERSION;
        if (is_flag(arg, "--verbose") || is_flag(arg, "-v")) {
            o->verbose = 1;
            continue;
        }
        if (is_flag(arg, "--no-plain")) {
            o->no_plain = 1;
            continue;
        }
        if (is_flag(arg, "--allow-plain-announce")) {
            o->allow_plain_announce = 1;
            continue;
        }
        if (is_flag(arg, "--hash-password")) {
            result = SERVER_OPTIONS_HASH_PASSWORD;
            continue;
        }
        if (strncmp(arg, "--announce-password", 19) == 0 &&
            strncmp(arg, "--announce-password-file", 24) != 0) {
            // Name the option only: its value may be the password itself.
            fail(error, error_size,
                 "%s: a password on the command line is visible to every user of the machine; "
                 "use --announce-password-file or " PASSWORD_ENVIRONMENT,
                 "--announce-password");
            return SERVER_OPTIONS_ERROR;
        }
        char name[64];
        const char *value = nullptr;
        const char *equals = strchr(arg, '=');
        if (strncmp(arg, "--", 2) == 0 && equals != nullptr && equals - arg < (int)sizeof name) {
            memcpy(name, arg, (size_t)(equals - arg));
            name[equals - arg] = '\0';
            value = equals + 1;
        } else {
            snprintf(name, sizeof name, "%s", arg);
            if (!takes_value(name)) {
                fail(error, error_size,
                     strncmp(arg, "-", 1) == 0 ? "unknown option %s (see --help)"
                                               : "unexpected argument %s (see --help)",
                     arg);
                return SERVER_OPTIONS_ERROR;
            }
            if (i + 1 >= argc) {
                fail(error, error_size, "%s needs a value (see --help)", arg);
                return SERVER_OPTIONS_ERROR;
            }
            value = argv[++i];
        }
        if (apply_option(name, value, o, error, error_size) != 0) return SERVER_OPTIONS_ERROR;
    }
    if (result == SERVER_OPTIONS_RUN && check_tls(o, error, error_size) != 0)
        return SERVER_OPTIONS_ERROR;
    // Ids carry the node id, so two servers of one world must never guess one.
    if (result == SERVER_OPTIONS_RUN && (o->cluster_urls[0] != '\0') != (o->node_id != 0)) {
        fail(error, error_size, "%s", "--cluster and --node-id go together (see --help)");
        return SERVER_OPTIONS_ERROR;
    }
    return result;
}

const char *server_usage(void)
{
    return "Usage: parvela-server [options]\n"
           "The Parvela reference server: logs users in, tells everyone who is on the globe,\n"
           "and passes their texts on.\n"
           "\n"
           "  --listen HOST:PORT    address to listen on (default 127.0.0.1:40000); all\n"
           "                        interfaces only when asked: --listen 0.0.0.0:40000 or "
           "*:40000;\n"
           "                        port 0 takes any free port\n"
           "  --tls-listen HOST:PORT\n"
           "                        also listen for TLS connections (1.3, at least 1.2) there;\n"
           "                        needs --tls-cert and --tls-key\n"
           "  --tls-cert PATH       PEM certificate (chain) of the TLS port\n"
           "  --tls-key PATH        PEM private key of that certificate\n"
           "  --no-plain            no plain port: TLS only\n"
           "  --allow-plain-announce\n"
           "                        with TLS configured, accept Announce on plain connections\n"
           "                        too (by default the password must come over TLS)\n"
           "  --login-rate N        logins per second per peer address, bursts of 10 (default\n"
           "                        2; 0: no limit)\n"
           "  --flight-rate N       flights shown per second, each user one reaches counted\n"
           "                        (default 2500000; 0: no limit); past it whole flights are\n"
           "                        left out, so that the texts still go through\n"
           "  --max-users N         connections served at once, 1 to 20000 (default 1000)\n"
           "  --motd TEXT           greeting sent to every user after login, at most 128 bytes\n"
           "                        (\"\" for none)\n"
           "  --demo-users N        simulated users at real cities, 0 to 200 (default 0)\n"
           "  --demo-interval-scale F\n"
           "                        multiplies every pause of the demo users by F, 0.01 to 100\n"
           "                        (default 1: a text to a real user every 20 to 40 s; tests\n"
           "                        use 0.05 for one every 1 to 2 s)\n"
           "  --cities PATH         city list for the demo users (default: the share folder's\n"
           "                        cities.txt)\n"
           "  --announce-password-file PATH\n"
           "                        file whose first line is the announce password or its hash\n"
           "                        line (see --hash-password); without it the environment\n"
           "                        variable PARVELA_ANNOUNCE_PASSWORD is read; with neither,\n"
           "                        announcements are refused\n"
           "  --hash-password       read a password on standard input, print its hash line, exit\n"
           "  --rate N              texts and announcements per second per connection (default 5)\n"
           "  --burst N             how many of them may come at once (default 20)\n"
           "  --cluster nats://HOST:PORT[,nats://HOST:PORT...]\n"
           "                        share one world with the other servers on these NATS\n"
           "                        servers (without it the server runs alone)\n"
           "  --node-id N           this server's number in the cluster, 1 to 255, unique\n"
           "  --world-users N       room for the users of the other servers (default 4 x\n"
           "                        --max-users, at most 20000)\n"
           "  --verbose, -v         also log dropped records and refused sends\n"
           "  --help, -h            this text\n"
           "  --version             the server's and the protocol's version\n";
}
