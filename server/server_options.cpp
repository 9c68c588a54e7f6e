// server_options: the command line, the layers of values (defaults, file, environment,
// command line), the checks of options that go together, and the --help text.
#include "server/server_options.h"

#include "server/announce_password.h"
#include "server/server_config_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{

// The format must hold exactly one %s for what; a message without a variable part passes "%s" as
// its format. With a null error or a size of 0 the message is dropped and only the caller's return
// value tells of the failure.
void fail(char *error, int size, const char *format, const char *what)
{
    if (error != nullptr && size > 0) snprintf(error, (size_t)size, format, what);
}

// What the command line asks for besides option values.
struct CommandLine {
    int action;              // SERVER_OPTIONS_RUN, _HELP, _VERSION or _HASH_PASSWORD
    const char *config_path; // --config, or null
};

int is_flag(const char *arg, const char *name)
{
    return strcmp(arg, name) == 0;
}

// The actions and short forms that are no option of the table: 1 when arg was one.
int take_action(const char *arg, CommandLine *line)
{
    if (is_flag(arg, "--help") || is_flag(arg, "-h")) {
        // Help and version overwrite whatever was noted, so the last of them wins. --hash-password
        // only replaces RUN: in either order with --help, the result is help.
        line->action = SERVER_OPTIONS_HELP;
    } else if (is_flag(arg, "--version")) {
        line->action = SERVER_OPTIONS_VERSION;
    } else if (is_flag(arg, "--hash-password")) {
        if (line->action == SERVER_OPTIONS_RUN) line->action = SERVER_OPTIONS_HASH_PASSWORD;
    } else {
        return 0;
    }
    return 1;
}

// The option one argument names ("--name", "--name=value", "-v"), with its value when the
// argument carries it. Null with a message in error.
const ServerOption *option_of(const char *arg, const char **value, char *error, int size)
{
    char name[64];
    const char *equals = strchr(arg, '=');
    *value = nullptr;
    if (is_flag(arg, "-v")) arg = "--verbose";
    // Splits at the first '=': "--rate=5" has it at offset 6 and gives the name "--rate" and the
    // value "5". "--motd=" gives an empty value, not null, so the next argument is not taken for
    // it. The bound leaves a byte of name for the terminator.
    if (strncmp(arg, "--", 2) == 0 && equals != nullptr && equals - arg < (int)sizeof name) {
        memcpy(name, arg, (size_t)(equals - arg));
        name[equals - arg] = '\0';
        *value = equals + 1;
    } else {
        snprintf(name, sizeof name, "%s", arg);
    }
    const ServerOption *option = server_option_find(name);
    // A flag takes no value on the command line, so "--no-plain=true" is refused with the same
    // message as an unknown name.
    if (option == nullptr || (option->kind == OPTION_FLAG && *value != nullptr)) {
        fail(error, size,
             arg[0] == '-' ? "unknown option %s (see --help)"
                           : "unexpected argument %s (see --help)",
             arg);
        return nullptr;
    }
    return option;
}

// One pass over the arguments. With apply_to set, every option value goes into it (the last
// pass, over the lower layers); without, only the actions and --config are noted. 0 or -1.
int walk_command_line(int argc, const char *const *argv, CommandLine *line, ServerOptions *apply_to,
                      char *error, int size)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (take_action(arg, line)) continue;
        // Compares prefixes, so "--announce-password=..." is caught too, while the -file form goes
        // on. This must stay ahead of option_of, whose error message repeats the whole argument.
        if (strncmp(arg, "--announce-password", 19) == 0 &&
            strncmp(arg, "--announce-password-file", 24) != 0) {
            // Name the option only: its value may be the password itself.
            fail(error, size,
                 "%s: a password on the command line is visible to every user of the machine; "
                 "use --announce-password-file or " PASSWORD_ENVIRONMENT,
                 "--announce-password");
            return -1;
        }
        const char *value = nullptr;
        const ServerOption *option = option_of(arg, &value, error, size);
        if (option == nullptr) return -1;
        if (option->kind == OPTION_FLAG) {
            // A flag can only be switched on here: one that the configuration file set to true
            // cannot be turned off from the command line.
            value = "1";
        } else if (value == nullptr) {
            if (i + 1 >= argc) {
                fail(error, size, "%s needs a value (see --help)", arg);
                return -1;
            }
            // The next argument is the value whatever it looks like: "--motd --help" sets the motd
            // to "--help" and asks for no help.
            value = argv[++i];
        }
        // Points into argv, without a copy. When --config is repeated, the last one counts.
        if (option->reload == OPTION_COMMAND) line->config_path = value;
        ServerOptions scratch;
        ServerOptions *into = apply_to != nullptr ? apply_to : &scratch;
        // The first pass still sets each value, into a throwaway, so that a bad one is reported
        // before the caller's options are touched.
        if (apply_to == nullptr) server_options_defaults(&scratch);
        if (server_option_set(option, value, into) != 0) {
            fail(error, size, "bad value for %s (see --help)", option->name);
            return -1;
        }
    }
    return 0;
}

// The service's listen address from the environment, when one is set.
int apply_environment(ServerOptions *o, char *error, int size)
{
    const char *listen = getenv(SERVER_LISTEN_ENVIRONMENT);
    // An empty variable counts as unset and leaves the address of the lower layers.
    if (listen == nullptr || listen[0] == '\0') return 0;
    if (server_option_set(server_option_find("--listen"), listen, o) == 0) return 0;
    fail(error, size, "bad value for --listen in %s", SERVER_LISTEN_ENVIRONMENT);
    return -1;
}

int check_tls(const ServerOptions *o, char *error, int size)
{
    // The host alone decides whether TLS is on; the certificate, the key and the two flags below
    // are measured against it.
    bool tls = o->tls_listen_host[0] != '\0';
    if (tls && (o->tls_cert[0] == '\0' || o->tls_key[0] == '\0')) {
        fail(error, size, "%s needs --tls-cert and --tls-key (see --help)", "--tls-listen");
        return -1;
    }
    if (!tls && (o->tls_cert[0] != '\0' || o->tls_key[0] != '\0')) {
        fail(error, size, "%s without --tls-listen (see --help)", "--tls-cert or --tls-key");
        return -1;
    }
    // Without a TLS port, no_plain would leave the server no port for clients. When both flags are
    // set, the message names --no-plain.
    if (!tls && (o->no_plain || o->allow_plain_announce)) {
        fail(error, size, "%s needs --tls-listen (see --help)",
             o->no_plain ? "--no-plain" : "--allow-plain-announce");
        return -1;
    }
    return 0;
}

} // namespace

void server_options_defaults(ServerOptions *o)
{
    // Zero is the default of each field not set below: empty paths and hosts, flags off, no demo
    // users, no cluster.
    memset(o, 0, sizeof *o);
    strcpy(o->listen_host, SERVER_DEFAULT_HOST);
    o->listen_port = SERVER_DEFAULT_PORT;
    o->max_users = SERVER_DEFAULT_MAX_USERS;
    strcpy(o->motd, SERVER_DEFAULT_MOTD);
    // Must match motd: send_motd copies this many bytes and the terminator.
    o->motd_length = (int32_t)strlen(SERVER_DEFAULT_MOTD);
    o->demo_interval_scale = 1.0;
    o->rate_per_second = SERVER_DEFAULT_RATE;
    o->rate_burst = SERVER_DEFAULT_BURST;
    o->login_rate = SERVER_DEFAULT_LOGIN_RATE;
    o->pending_per_address = SERVER_DEFAULT_PENDING_PER_ADDRESS;
    o->flight_rate = SERVER_DEFAULT_FLIGHT_RATE;
}

// Looks at the merged result, so a certificate named in the file may go with a --tls-listen from
// the command line.
int server_options_check(const ServerOptions *o, char *error, int error_size)
{
    if (check_tls(o, error, error_size) != 0) return -1;
    // Ids carry the node id, so two servers of one world must never guess one.
    if ((o->cluster_urls[0] != '\0') != (o->node_id != 0)) {
        fail(error, error_size, "%s", "--cluster and --node-id go together (see --help)");
        return -1;
    }
    if (o->cluster_credentials[0] != '\0' && o->cluster_urls[0] == '\0') {
        fail(error, error_size, "%s", "--cluster-credentials needs --cluster (see --help)");
        return -1;
    }
    return 0;
}

// Walks argv twice: first to check it and find the action and --config, then, once the lower
// layers are in o, to lay its values on top.
int server_options_parse(int argc, const char *const *argv, ServerOptions *o, char *error,
                         int error_size)
{
    CommandLine line = {SERVER_OPTIONS_RUN, nullptr};
    if (walk_command_line(argc, argv, &line, nullptr, error, error_size) != 0)
        return SERVER_OPTIONS_ERROR;
    // Returns with o unfilled and the configuration file unread, so --help works beside a broken
    // file. A bad argument anywhere in argv still gives an error first.
    if (line.action == SERVER_OPTIONS_HELP || line.action == SERVER_OPTIONS_VERSION)
        return line.action;
    server_options_defaults(o);
    if (line.config_path != nullptr &&
        server_config_file_apply(line.config_path, o, error, error_size) != 0)
        return SERVER_OPTIONS_ERROR;
    if (apply_environment(o, error, error_size) != 0) return SERVER_OPTIONS_ERROR;
    walk_command_line(argc, argv, &line, o, error, error_size); // checked by the first pass
    // Hashing a password starts no server, so the combinations are not checked for it.
    if (line.action == SERVER_OPTIONS_RUN && server_options_check(o, error, error_size) != 0)
        return SERVER_OPTIONS_ERROR;
    return line.action;
}

namespace
{

// "  --name VALUE" and the help's lines beside it, from column 24 (below, when the name is
// longer than the column).
void append_option(char *out, size_t size, const ServerOption *option)
{
    size_t used = strlen(out);
    char head[96];
    int width = snprintf(head, sizeof head, "  %s%s%s%s", option->name,
                         option->value_name != nullptr ? " " : "",
                         option->value_name != nullptr ? option->value_name : "",
                         strcmp(option->name, "--verbose") == 0 ? ", -v" : "");
    used += (size_t)snprintf(out + used, size - used, "%s", head);
    const int column = 24;
    // Keeps at least two spaces before the help: "  --max-users N" is 15 wide and gets 9 more, a
    // width of 22 gets 2, and from 23 on the help starts on a line below.
    if (width >= column - 1) {
        used += (size_t)snprintf(out + used, size - used, "\n%*s", column, "");
    } else {
        used += (size_t)snprintf(out + used, size - used, "%*s", column - width, "");
    }
    for (const char *at = option->help; *at != '\0';) {
        const char *end = strchr(at, '\n');
        int length = end != nullptr ? (int)(end - at) : (int)strlen(at);
        used += (size_t)snprintf(out + used, size - used, "%.*s\n", length, at);
        at += length;
        // A further help line follows, so it is indented to the same column.
        if (*at == '\n') {
            at++;
            used += (size_t)snprintf(out + used, size - used, "%*s", column, "");
        }
    }
}

} // namespace

const char *server_usage(void)
{
    static char text[8192];
    // Built on the first call; a filled first byte marks it as done. The caller gets the static
    // buffer and must not free it.
    if (text[0] != '\0') return text;
    snprintf(text, sizeof text, "%s",
             "Usage: parvela-server [options]\n"
             "The Parvela reference server: logs users in, tells everyone who is on the globe,\n"
             "and passes their texts on.\n"
             "\n");
    int count = 0;
    const ServerOption *table = server_option_table(&count);
    for (int i = 0; i < count; i++)
        append_option(text, sizeof text, &table[i]);
    size_t used = strlen(text);
    // These are handled by take_action and stand in no table, so a new action needs its line here
    // by hand.
    snprintf(
        text + used, sizeof text - used, "%s",
        "  --hash-password       read a password on standard input, print its hash line, exit\n"
        "  --help, -h            this text\n"
        "  --version             the server's and the protocol's version\n"
        "\n"
        "Every option but --config may also stand in the configuration file, named without\n"
        "its dashes (max-users = 2000, motd = \"Hello\", no-plain = true).\n");
    return text;
}
