// server_options: the options of parvela-server, from its command line and its configuration
// file (--config PATH), and the table that names each option once: its value, its checks,
// its help line and whether a running server can take a new value (server_reload.h).
// Reads the environment and the configuration file; any thread.
//
// Precedence, lowest first: the defaults, the configuration file, the environment variable
// PARVELA_LISTEN (a listen address, for the service's drop-ins), the command line.
#ifndef PARVELA_SERVER_OPTIONS_H
#define PARVELA_SERVER_OPTIONS_H

#include "protocol/messages.h"

#include <stddef.h>
#include <stdint.h>

#define SERVER_DEFAULT_HOST       "127.0.0.1"
#define SERVER_DEFAULT_PORT       40000
#define SERVER_DEFAULT_MAX_USERS  1000
#define SERVER_MAX_USERS          20000 // memory per connection: see the README
#define SERVER_MAX_DEMO_USERS     200
#define SERVER_DEFAULT_LOGIN_RATE 2 // logins per second per peer address (burst 10)
// Connections of one peer address (an IPv6 peer's /64) that have not logged in yet: a home
// behind one address opens a few, a flood of handshakes that never finish is held to this.
#define SERVER_DEFAULT_PENDING_PER_ADDRESS 16
// --flight-rate: each text's flight goes to every other user, so at thousands of users the
// flights alone would take more than the server's core and the texts would wait behind
// them. Past this many flight records a second (an allowance that grows every millisecond
// and saves up at most the flights' hold time of it) the server leaves whole flights out;
// 1000 users texting twice a second make 2 million. What one core shows depends on the
// machine: 4 million kept 5000 users' texts at a p99 of 0.4 ms on one, and took the whole
// core on a slower one (p99 over 100 ms, the texts behind the flights); 2.5 million keeps
// both below ngircd's p99 and still shows every flight of 1000 users.
#define SERVER_DEFAULT_FLIGHT_RATE 2500000
#define SERVER_DEFAULT_RATE        5 // texts and announcements per second and connection
#define SERVER_DEFAULT_BURST       20
#define SERVER_DEFAULT_MOTD        "Welcome to Parvela. Pick a user on the globe to send a message."
#define SERVER_PATH_MAX            1024
// --demo-interval-scale: every pause of the demo users is multiplied by it (tests shorten them).
#define SERVER_DEMO_SCALE_MIN 0.01
#define SERVER_DEMO_SCALE_MAX 100.0
// --cluster URLS --node-id N: servers that share one world through NATS (cluster.h).
#define SERVER_CLUSTER_URLS_MAX 1024
#define SERVER_NODE_ID_MAX      255
// --world-users: room for users of the other servers, per server (default 4 x --max-users).
#define SERVER_WORLD_USERS_MAX 20000
// The listen address a service's environment may give (below the command line).
#define SERVER_LISTEN_ENVIRONMENT "PARVELA_LISTEN"

struct ServerOptions {
    char listen_host[256]; // every interface only when asked: "0.0.0.0", "::" or "*" (both)
    int32_t listen_port;   // 0: any free port (logged at start-up)
    int32_t max_users;
    char motd[PROTOCOL_TEXT_MAX + 1]; // empty: no motd
    int32_t motd_length;
    int32_t demo_users;
    double demo_interval_scale;          // 1: the demo users' natural pace
    char cities_path[SERVER_PATH_MAX];   // empty: the default search
    char password_file[SERVER_PATH_MAX]; // empty: the environment variable, if any
    int32_t rate_per_second;
    int32_t rate_burst;
    int32_t login_rate;  // per second and address; 0: unlimited
    int32_t flight_rate; // flights shown per second, each peer reached counted; 0: unlimited
    int verbose;
    // TLS beside (or, with no_plain, instead of) the plain port.
    char tls_listen_host[256]; // empty: no TLS port
    int32_t tls_listen_port;
    char tls_cert[SERVER_PATH_MAX]; // PEM certificate chain
    char tls_key[SERVER_PATH_MAX];  // PEM private key
    int no_plain;                   // no plain port at all
    int allow_plain_announce;       // with TLS configured, Announce also on plain connections
    char cluster_urls[SERVER_CLUSTER_URLS_MAX]; // empty: the server runs alone
    int32_t node_id;                            // 1 to 255 with a cluster
    int32_t world_users;                        // 0: 4 x max_users
    char config_path[SERVER_PATH_MAX];          // empty: no configuration file
    char ban_file[SERVER_PATH_MAX];             // empty: nobody is banned
    char metrics_host[256];                     // empty: no metrics port
    int32_t metrics_port;
    char cluster_credentials[SERVER_PATH_MAX]; // empty: no NATS account (cluster_credentials.h)
    int32_t pending_per_address; // connections not logged in per peer address; 0: no limit
};

// How an option reaches the server, and whether a running server can take a new value.
enum ServerOptionKind {
    OPTION_FLAG,     // no value on the command line; true or false in the file
    OPTION_NUMBER,   // a whole number within [low, high]
    OPTION_FRACTION, // a decimal fraction within [low, high]
    OPTION_TEXT,     // low to high bytes (a path: at least 1)
    OPTION_ENDPOINT, // HOST:PORT, "*" for every interface, port low to 65535
};
enum ServerOptionReload {
    OPTION_LIVE,    // a reload applies a new value
    OPTION_RESTART, // a new value waits for the next start ("needs a restart")
    OPTION_COMMAND, // command line only (--config)
};

struct ServerOption {
    const char *name;       // "--max-users"; the configuration file's key is "max-users"
    const char *value_name; // "N", "HOST:PORT", ...; null for a flag
    ServerOptionKind kind;
    ServerOptionReload reload;
    size_t field;        // offset in ServerOptions: the value (a host for an endpoint)
    size_t second_field; // an endpoint's port, a text's length (0: none)
    size_t field_size;   // of a text field, with its terminator
    double low, high;
    const char *help; // lines of the --help text, "\n" between them
};

// The options in --help order; the count in *count.
const ServerOption *server_option_table(int *count);
// The option of that name ("--rate"), or null.
const ServerOption *server_option_find(const char *name);
// Sets the option from its text (a flag: "1" or "0"). 0, or -1 when the value is refused.
int server_option_set(const ServerOption *option, const char *value, ServerOptions *o);
// Whether the option has the same value in both.
int server_option_same(const ServerOption *option, const ServerOptions *a, const ServerOptions *b);
// The option's value as a log line shows it (texts quoted and made safe).
void server_option_format(const ServerOption *option, const ServerOptions *o, char *out, int size);

#define SERVER_OPTIONS_RUN           0
#define SERVER_OPTIONS_HELP          1
#define SERVER_OPTIONS_VERSION       2
#define SERVER_OPTIONS_HASH_PASSWORD 3 // read a password on standard input, print its hash line
#define SERVER_OPTIONS_ERROR         -1

void server_options_defaults(ServerOptions *o);
// Fills o from the defaults, the configuration file that argv names, the environment and
// argv. Returns one of SERVER_OPTIONS_*; on an error the message is in error (for the file,
// "PATH line N: KEY: REASON"). A reload calls it again with the same argv.
int server_options_parse(int argc, const char *const *argv, ServerOptions *o, char *error,
                         int error_size);
// The combinations that do not go together (TLS files without a TLS port, a cluster without
// a node id). 0, or -1 with the message in error.
int server_options_check(const ServerOptions *o, char *error, int error_size);
// The --help text.
const char *server_usage(void);

#endif
