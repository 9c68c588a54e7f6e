// service_notify: sd_notify's messages, the last status line, the watchdog's pace.
#include "server/service_notify.h"

#include <stdio.h>
#include <string.h>
#include <systemd/sd-daemon.h>

namespace
{

int64_t watchdog_half_ms = 0; // 0: no watchdog
int64_t watchdog_sent_ms = -1;
char last_status[256];

} // namespace

void service_notify_start(void)
{
    uint64_t usec = 0;
    watchdog_half_ms = sd_watchdog_enabled(0, &usec) > 0 ? (int64_t)(usec / 2000) : 0;
    if (watchdog_half_ms == 0 && usec > 0) watchdog_half_ms = 1;
    watchdog_sent_ms = -1;
    last_status[0] = '\0';
}

void service_notify_ready(const char *status)
{
    snprintf(last_status, sizeof last_status, "%s", status);
    sd_notifyf(0, "READY=1\nSTATUS=%s", status);
}

void service_notify_reloading(void)
{
    sd_notify(0, "RELOADING=1\nSTATUS=reloading the configuration");
    last_status[0] = '\0';
}

void service_notify_stopping(void)
{
    sd_notify(0, "STOPPING=1\nSTATUS=stopping");
}

void service_notify_status(const char *status)
{
    if (strcmp(status, last_status) == 0) return;
    snprintf(last_status, sizeof last_status, "%s", status);
    sd_notifyf(0, "STATUS=%s", status);
}

int service_notify_rest_ms(int wanted_ms)
{
    if (watchdog_half_ms <= 0 || wanted_ms <= watchdog_half_ms) return wanted_ms;
    return (int)watchdog_half_ms;
}

void service_notify_watchdog(int64_t now_ms)
{
    if (watchdog_half_ms <= 0) return;
    if (watchdog_sent_ms >= 0 && now_ms - watchdog_sent_ms < watchdog_half_ms) return;
    watchdog_sent_ms = now_ms;
    sd_notify(0, "WATCHDOG=1");
}
