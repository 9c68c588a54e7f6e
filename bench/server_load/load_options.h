// load_options: the command line of server_load, the load generator. Pure; any thread.
#ifndef PARVELA_LOAD_OPTIONS_H
#define PARVELA_LOAD_OPTIONS_H

#include <stdint.h>

#define LOAD_PROTOCOL_PARVELA  0
#define LOAD_PROTOCOL_IRC      1
#define LOAD_PROTOCOL_IRC_JOIN 2 // IRC, every client JOINs one channel

#define LOAD_MAX_CLIENTS 20000 // one socket each, all in this process
#define LOAD_MAX_THREADS 16
#define LOAD_MAX_PORTS   8  // servers of one cluster that the clients are spread over
#define LOAD_MAX_ALSO    16 // --also-address: real clients that the load texts as well
#define LOAD_PIN_SIZE    32 // a SHA-256 fingerprint

struct LoadOptions {
    int protocol;
    // A numeric IPv4 address. One in 127.0.0.0/8 always; any other only from inside a network
    // namespace of a test bed (load_main checks), so the load never leaves the machine.
    char host[64];
    int host_loopback;
    int port;
    int also_ports[LOAD_MAX_PORTS]; // --also-connect: client i goes to port i mod (1 + count)
    int also_count;
    int tls_port; // 0: plain only; else the odd clients log in over TLS on this port
    unsigned char tls_pin[LOAD_PIN_SIZE]; // the server certificate's SHA-256, which must match
    uint32_t also_ids[LOAD_MAX_ALSO];     // user ids of real clients, texted beside the load's own
    int also_id_count;
    int clients;
    double rate;            // texts per second and client
    double warmup_s;        // sending before the measured window
    double seconds;         // the measured window
    double drain_s;         // listening after the last text, for the late ones
    double login_timeout_s; // every client must be logged in by then
    double settle_s;        // idle after the logins, before the server's resident set is read
    int login_window;       // logins in progress at once (below both servers' listen backlog)
    int threads;
    int server_pid; // 0: no CPU and memory figures
    uint64_t seed;
};

#define LOAD_OPTIONS_RUN     0
#define LOAD_OPTIONS_HELP    1
#define LOAD_OPTIONS_VERSION 2
#define LOAD_OPTIONS_ERROR   -1

void load_options_defaults(LoadOptions *o);
// Fills o from argv (defaults first). Returns one of LOAD_OPTIONS_*; on an error the message
// is in error.
int load_options_parse(int argc, const char *const *argv, LoadOptions *o, char *error,
                       int error_size);
// The --help text.
const char *load_usage(void);

#endif
