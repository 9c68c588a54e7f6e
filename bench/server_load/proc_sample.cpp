// proc_sample: /proc/PID/stat and /proc/PID/status.
#include "bench/server_load/proc_sample.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

double proc_cpu_seconds(int pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE *f = fopen(path, "r");
    if (f == nullptr) return -1;
    char line[1024];
    int have = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    // The command name may hold spaces and parentheses: fields count from the last ')'.
    const char *p = have ? strrchr(line, ')') : nullptr;
    if (p == nullptr) return -1;
    unsigned long utime = 0, stime = 0;
    // After ')' come state (3), ..., utime (14) and stime (15).
    if (sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? (double)(utime + stime) / (double)ticks : -1;
}

namespace
{

// A "Name: N kB" line of /proc/PID/status, or -1.
long status_kb(int pid, const char *format)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    FILE *f = fopen(path, "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f) != nullptr)
        if (sscanf(line, format, &kb) == 1) break;
    fclose(f);
    return kb;
}

} // namespace

long proc_peak_kb(int pid)
{
    return status_kb(pid, "VmHWM: %ld kB");
}

long proc_resident_kb(int pid)
{
    return status_kb(pid, "VmRSS: %ld kB");
}
