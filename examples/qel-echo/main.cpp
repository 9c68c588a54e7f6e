// qel-echo: an echo server and a checking client on the qel engine.
#include "engine/include/qel.h"
#include "examples/qel-echo/echo.h"

#include <cstdio>

int main(int argc, char **argv)
{
    EchoOptions options = echo_parse_options(argc, argv);
    // Help and version come before the error test, so --help still answers when a later argument
    // is wrong.
    if (options.help) {
        echo_print_help(argv[0]);
        return 0;
    }
    if (options.version) {
        printf("qel-echo 1.1 (qel engine %s)\n", QEL_VERSION_TEXT);
        return 0;
    }
    // Usage errors exit with 2, apart from the 1 used when the engine cannot start. Both are
    // settled before any connection exists.
    if (!options.error.empty()) {
        fprintf(stderr, "qel-echo: %s (see --help)\n", options.error.c_str());
        return 2;
    }
    if (qel_initialize() != 0) {
        fprintf(stderr, "qel-echo: the engine cannot start (status %d)\n", qel_errno);
        return 1;
    }
    return options.server ? echo_run_server(options) : echo_run_client(options);
}
