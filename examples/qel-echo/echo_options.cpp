// qel-echo: the command line.
#include "echo.h"
#include "qel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{

// A whole decimal number within [low, high], or false.
bool parse_number(const char *text, long low, long high, long *out)
{
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    if (*end != '\0' || value < low || value > high) return false;
    *out = value;
    return true;
}

} // namespace

bool echo_parse_endpoint(const std::string &text, std::string *host, int *port)
{
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    long value = 0;
    if (!parse_number(text.c_str() + colon + 1, 0, 65535, &value)) return false;
    *host = text.substr(0, colon);
    *port = (int)value;
    return true;
}

EchoOptions echo_parse_options(int argc, char **argv)
{
    EchoOptions o;
    for (int i = 1; i < argc && o.error.empty(); i++) {
        const char *arg = argv[i];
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
        } else {
            o.error = std::string("unknown option ") + arg;
        }
    }
    if (o.error.empty() && !o.help && !o.version) {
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
    printf("Usage: %s --server --listen HOST:PORT\n"
           "       %s --client --connect HOST:PORT [--count N] [--size S]\n"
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
           "The client prints one summary line and exits 0 when every record came back, 1\n"
           "otherwise (also after 10 s without progress).\n",
           program, program);
}

void echo_pause_if_idle(bool program_busy)
{
    if (!program_busy && qel_poll_activity() == 0) {
        timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}
