// SIGINT and SIGTERM as the close box: the handlers only note the signal; the main loop and
// the Configure window poll the note. Install from the main thread before the loop.
#pragma once

void shell_signals_install();
// 1 once SIGINT or SIGTERM has arrived.
int shell_signal_received();
