// service_notify: what systemd is told of a Type=notify service (sd_notify from libsystemd):
// ready once the listeners are up, reloading and ready again around a reload, stopping, a
// status line with the users online, and the watchdog's keep-alive when WatchdogSec= asks for
// it. Without NOTIFY_SOCKET (not started by systemd) every call does nothing. Server thread.
#ifndef PARVELA_SERVICE_NOTIFY_H
#define PARVELA_SERVICE_NOTIFY_H

#include <stdint.h>

// Reads the watchdog's interval (WATCHDOG_USEC, for this process); call once at start.
void service_notify_start(void);
// READY=1 with a status line.
void service_notify_ready(const char *status);
// RELOADING=1 (then service_notify_ready when the reload is done).
void service_notify_reloading(void);
void service_notify_stopping(void);
// STATUS=..., sent only when it differs from the last one.
void service_notify_status(const char *status);
// How long the loop may rest at most so that the watchdog hears of it in time (half its
// interval), or wanted_ms without a watchdog.
int service_notify_rest_ms(int wanted_ms);
// WATCHDOG=1 when half the interval has passed since the last one; now_ms from any clock that
// does not run backwards.
void service_notify_watchdog(int64_t now_ms);

#endif
