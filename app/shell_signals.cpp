#include "shell_signals.h"

#include <csignal>
#include <cstring>

namespace
{

volatile sig_atomic_t received = 0;

void note_signal(int)
{
    received = 1;
}

} // namespace

void shell_signals_install()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a 1 ms sleep or a blocking wait ends early, which only shortens it.
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int shell_signal_received()
{
    return received != 0;
}
