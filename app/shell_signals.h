// SIGINT and SIGTERM as the close box: the handlers only note the signal; the main loop and
// the Configure window poll the note. Install from the main thread before the loop.
#pragma once

void shell_signals_install();
// 1 once SIGINT or SIGTERM has arrived.
int shell_signal_received();
// Around a message box: SDL shows it from a forked copy of the program and waits for that
// copy, so a noted signal would wait for someone to press OK. While up is 1, a signal also
// ends the copies of this program that this process has started, the box returns, and the
// main loop sees the note.
void shell_signals_box_up(int up);
