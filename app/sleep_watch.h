// The system's "about to suspend" notice (systemd-logind's PrepareForSleep on the system
// D-Bus), which ends the saver modes. Main thread only; without a system bus it stays silent.
#pragma once

// 1 when the watch is listening, 0 when there is no bus (not an error).
int sleep_watch_start();
// 1 when a suspend is announced since the last poll. Never blocks.
int sleep_watch_poll();
void sleep_watch_stop();
