// qel-echo: the command line.
#include "base/option_value.h"
#include "engine/include/qel.h"
#include "examples/qel-echo/echo.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{

// A whole decimal number within [low, high], or false.
bool parse_number(const char *text, long low, long high, long *out)
{
    long long value = 0;
    // *out is written only on success, so a rejected value leaves the caller's default in place.
    if (!option_number(text, low, high, &value)) return false;
    *out = (long)value;
    return true;
}

// Chosen on the command line before the flags are put together.
struct Encryption {
    unsigned cipher = 0;
    // -1 lies outside the 0 to 64 that the option accepts, so an explicit 0 stays distinct from an
    // absent option.
    long key_length = -1; // not given
    bool only_send = false;
    bool only_recv = false;
};

// The flags and key length, or an error text: each cipher has its own key lengths.
std::string finish_encryption(const Encryption &e, EchoOptions *o)
{
    // Direction bits narrow the encryption to one way, and neither bit means both ways. Refusing
    // the pair here lets later code test the bits one after the other.
    if (e.only_send && e.only_recv) return "choose at most one of --only-send and --only-recv";
    long key = e.key_length;
    if (e.cipher == QEL_BLOCK_CIPHER_BLOWFISH) {
        // Only an absent length becomes 16. An explicit 0 keeps its value and fails the range
        // check below.
        if (key < 0) key = 16;
        if (key < 4 || key > 56) return "--key-length for blowfish is 4 to 56";
    } else if (e.cipher == QEL_BLOCK_CIPHER_RIJNDAEL) {
        if (key < 0) key = 16;
        // The set is discrete, not a range: 20 bytes pass for blowfish but are refused here.
        if (key != 16 && key != 24 && key != 32) return "--key-length for rijndael is 16, 24 or 32";
    } else if (e.only_send || e.only_recv) {
        // No cipher limits the length in this branch, so a given value from 0 to 64 is kept as it
        // is.
        if (key < 0) key = 0; // keys are negotiated, the stream stays plain
    } else if (key >= 0) {
        // This also catches an explicit 0, because the test is for presence and not for size.
        return "--key-length needs --cipher (or --only-send / --only-recv)";
    } else {
        key = 0;
    }
    o->flags = e.cipher | (e.only_send ? QEL_BLOCK_CIPHER_ONLY_SEND : 0u) |
               (e.only_recv ? QEL_BLOCK_CIPHER_ONLY_RECV : 0u);
    o->key_length = (int)key;
    return "";
}

} // namespace

bool echo_parse_endpoint(const std::string &text, std::string *host, int *port)
{
    char name[256]; // a host name has at most 253 bytes
    int32_t value = 0;
    // The host goes into a local buffer first, so a malformed endpoint changes neither *host nor
    // *port.
    if (!option_endpoint(text.c_str(), name, sizeof name, 0, &value)) return false;
    *host = name;
    *port = (int)value;
    return true;
}

EchoOptions echo_parse_options(int argc, char **argv)
{
    EchoOptions o;
    Encryption e;
    // The loop ends at the first error, so that text is the one reported and later arguments are
    // not looked at.
    for (int i = 1; i < argc && o.error.empty(); i++) {
        const char *arg = argv[i];
        // This only peeks at the next argument, null after the last one. Options that take a value
        // step i past it themselves; the others leave it to be read as an option.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            o.help = true;
        } else if (strcmp(arg, "--version") == 0) {
            o.version = true;
        } else if (strcmp(arg, "--server") == 0) {
            o.server = true;
        } else if (strcmp(arg, "--client") == 0) {
            o.client = true;
        } else if (strcmp(arg, "--listen") == 0 || strcmp(arg, "--connect") == 0) {
            // Both spellings fill the same host and port, so the last one given wins.
            if (value == nullptr || !echo_parse_endpoint(value, &o.host, &o.port))
                o.error = std::string(arg) + " needs HOST:PORT (port 0 to 65535)";
            i++;
        } else if (strcmp(arg, "--count") == 0) {
            if (!parse_number(value, 1, 100000000, &o.count))
                o.error = "--count needs a number from 1 to 100000000";
            i++;
        } else if (strcmp(arg, "--size") == 0) {
            if (!parse_number(value, 0, QEL_BIN16_MAX_PAYLOAD, &o.size))
                o.error = "--size needs a number from 0 to 65535";
            i++;
        } else if (strcmp(arg, "--cipher") == 0) {
            // The null test must come first, since strcmp may not be given a null pointer when
            // --cipher is the last argument.
            if (value != nullptr && strcmp(value, "blowfish") == 0)
                e.cipher = QEL_BLOCK_CIPHER_BLOWFISH;
            else if (value != nullptr && strcmp(value, "rijndael") == 0)
                e.cipher = QEL_BLOCK_CIPHER_RIJNDAEL;
            else
                o.error = "--cipher needs blowfish or rijndael";
            i++;
        } else if (strcmp(arg, "--key-length") == 0) {
            // This is a coarse bound, because the cipher may not be known yet. For example, 60
            // passes here and finish_encryption then refuses it for blowfish.
            if (!parse_number(value, 0, 64, &e.key_length))
                o.error = "--key-length needs a number of bytes from 0 to 64";
            i++;
        } else if (strcmp(arg, "--only-send") == 0) {
            e.only_send = true;
        } else if (strcmp(arg, "--only-recv") == 0) {
            e.only_recv = true;
        } else {
            o.error = std::string("unknown option ") + arg;
        }
    }
    // Lengths are judged only after the loop, so --key-length may come before or after --cipher.
    if (o.error.empty()) o.error = finish_encryption(e, &o);
    // Help and version need neither a role nor an address, so they skip these checks.
    if (o.error.empty() && !o.help && !o.version) {
        // Equality covers both mistakes at once: neither role given (false, false) and both given
        // (true, true).
        if (o.server == o.client)
            o.error = "choose one of --server and --client";
        else if (o.port < 0)
            o.error = o.server ? "--server needs --listen HOST:PORT"
                               : "--client needs --connect HOST:PORT";
    }
    return o;
}

void echo_print_help(const char *program)
{
    // The ranges and defaults in this text are literals, so a changed limit in the parsing code
    // must be changed here too.
    printf("Usage: %s --server --listen HOST:PORT [ENCRYPTION]\n"
           "       %s --client --connect HOST:PORT [--count N] [--size S] [ENCRYPTION]\n"
           "\n"
           "An echo pair on the qel engine, records of a 2-byte length over TCP.\n"
           "  --server            echo every record back unchanged until SIGINT or SIGTERM\n"
           "  --listen HOST:PORT  address to listen on (port 0: any free port, printed)\n"
           "  --client            send records and check that each comes back unchanged\n"
           "  --connect HOST:PORT server to send to\n"
           "  --count N           records to send (default 100)\n"
           "  --size S            payload bytes per record, 0 to 65535 (default 1000)\n"
           "  --help, --version\n"
           "\n"
           "ENCRYPTION (both ends must say the same, --only-send on one end pairing with\n"
           "--only-recv on the other):\n"
           "  --cipher blowfish|rijndael  negotiate a key (Diffie-Hellman), then encipher\n"
           "  --key-length N      secret key bytes: blowfish 4 to 56, rijndael 16, 24 or 32\n"
           "                      (default 16)\n"
           "  --only-send         encipher only what this end sends\n"
           "  --only-recv         encipher only what this end receives\n"
           "This hides the records from someone who only listens; it does not prove who the\n"
           "peer is, so a man in the middle can read and change everything.\n"
           "\n"
           "The client prints one summary line and exits 0 when every record came back, 1\n"
           "otherwise (also after 10 s without progress).\n",
           program, program);
}

std::string echo_describe_encryption(const EchoOptions &o)
{
    if (o.flags == 0) return "plain";
    // A direction can be set without a cipher: --only-send alone gives "no cipher, 0-byte key,
    // sent bytes only".
    std::string text = (o.flags & QEL_BLOCK_CIPHER_BLOWFISH)   ? "blowfish"
                       : (o.flags & QEL_BLOCK_CIPHER_RIJNDAEL) ? "rijndael"
                                                               : "no cipher";
    text += ", " + std::to_string(o.key_length) + "-byte key, ";
    if (o.flags & QEL_BLOCK_CIPHER_ONLY_SEND)
        text += "sent bytes only";
    else if (o.flags & QEL_BLOCK_CIPHER_ONLY_RECV)
        text += "received bytes only";
    else
        text += "both directions";
    return text;
}

void echo_pause_if_idle(bool program_busy)
{
    // The engine is asked about activity only when the program itself handled nothing; work on
    // either side skips the sleep, so a busy loop runs at full speed.
    if (!program_busy && qel_poll_activity() == 0) {
        // 1,000,000 ns is 1 ms, which keeps an idle loop to at most about a thousand turns a
        // second.
        timespec pause = {0, 1000000};
        // A signal cuts the sleep short and the rest is not slept, so a loop that tests a stop
        // flag sees it promptly.
        nanosleep(&pause, nullptr);
    }
}
