// qel-echo: an echo server and a checking client on the qel engine, as an example of its
// use: create a context, connect, write records, handle them, heartbeat.
#ifndef QEL_ECHO_H
#define QEL_ECHO_H

#include <string>

struct EchoOptions {
    bool server = false;
    bool client = false;
    bool help = false;
    bool version = false;
    std::string host;
    int port = -1;
    long count = 100;
    long size = 1000;
    // Encryption: cipher flags of the context (QEL_BLOCK_CIPHER_*) and the secret key
    // length in bytes; both 0 for a plain connection. Both ends must agree.
    unsigned flags = 0;
    int key_length = 0;
    std::string error; // set when the command line is wrong
};

// Reads the command line; options.error says what was wrong.
EchoOptions echo_parse_options(int argc, char **argv);
// Splits "HOST:PORT" (the last colon); false when either part is missing or bad.
bool echo_parse_endpoint(const std::string &text, std::string *host, int *port);
void echo_print_help(const char *program);
// "plain", or e.g. "blowfish, 16-byte key, both directions", for the start-up lines.
std::string echo_describe_encryption(const EchoOptions &options);

// Both return the process's exit status.
int echo_run_server(const EchoOptions &options);
int echo_run_client(const EchoOptions &options);

// Called after each qel_heartbeat: sleeps 1 ms when neither the engine nor the program
// found anything to do in it, so an idle loop does not spin a core.
void echo_pause_if_idle(bool program_busy);

#endif
