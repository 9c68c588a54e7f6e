#include "app/shell_signals.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

volatile sig_atomic_t received = 0;
volatile sig_atomic_t box_up = 0;

// Set once at install, read by the handler, which may use only calls that are safe there.
char children_path[64]; // the main thread's children: /proc/PID/task/PID/children
char own_exe[PATH_MAX];
ssize_t own_exe_length = -1;

// "/proc/" + pid + "/exe" into out, without the formatting calls a handler may not use.
void exe_path_of(long pid, char *out)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + pid % 10);
        pid /= 10;
    } while (pid > 0 && n < 20);
    memcpy(out, "/proc/", 6);
    int at = 6;
    while (n > 0)
        out[at++] = digits[--n];
    memcpy(out + at, "/exe", 5);
}

bool runs_own_program(long pid)
{
    char path[40], exe[PATH_MAX];
    exe_path_of(pid, path);
    ssize_t length = readlink(path, exe, sizeof exe);
    return length == own_exe_length && memcmp(exe, own_exe, (size_t)length) == 0;
}

// SIGKILL, because the copy has inherited this handler: SIGTERM would only be noted there.
void end_box_copies()
{
    if (own_exe_length <= 0) return;
    int fd = open(children_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char list[512];
    ssize_t got = read(fd, list, sizeof list - 1);
    close(fd);
    if (got <= 0) return;
    list[got] = '\0';
    long pid = 0;
    for (ssize_t i = 0; i <= got; i++) {
        if (list[i] >= '0' && list[i] <= '9') {
            pid = pid * 10 + (list[i] - '0');
            continue;
        }
        if (pid > 0 && runs_own_program(pid)) kill((pid_t)pid, SIGKILL);
        pid = 0;
    }
}

void note_signal(int)
{
    int saved = errno;
    received = 1;
    if (box_up) end_box_copies();
    errno = saved;
}

} // namespace

void shell_signals_install()
{
    snprintf(children_path, sizeof children_path, "/proc/%ld/task/%ld/children", (long)getpid(),
             (long)getpid());
    own_exe_length = readlink("/proc/self/exe", own_exe, sizeof own_exe);
    if (own_exe_length >= (ssize_t)sizeof own_exe) own_exe_length = -1;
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

void shell_signals_box_up(int up)
{
    box_up = up;
}
