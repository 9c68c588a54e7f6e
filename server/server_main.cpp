// parvela-server: the command line, the engine start-up, the main loop and the signals.
#include "engine/include/qel.h"
#include "server/announce_password.h"
#include "server/cities.h"
#include "server/cluster.h"
#include "server/server.h"
#include "server/server_log.h"
#include "server/server_options.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace
{

volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal_number)
{
    stop_signal = signal_number;
}

void install_signals(void)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// --hash-password: one line from standard input (not echoed on a terminal) to a hash line.
int print_password_hash(void)
{
    struct termios saved;
    int terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        struct termios quiet = saved;
        quiet.c_lflag &= ~(tcflag_t)ECHO;
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        fprintf(stderr, "announce password: ");
    }
    char line[256] = {0};
    int have = fgets(line, sizeof line, stdin) != nullptr;
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        fprintf(stderr, "\n");
    }
    line[strcspn(line, "\r\n")] = '\0';
    PasswordHash hash;
    int ok = have &&
             password_hash_make(&hash, line, (int)strlen(line), PASSWORD_DEFAULT_ITERATIONS) == 0;
    password_wipe(line, (int)sizeof line);
    if (!ok) {
        fprintf(stderr, "parvela-server: the password must be 1 to 32 bytes\n");
        return 1;
    }
    char text[PASSWORD_HASH_TEXT_MAX];
    password_hash_format(&hash, text, (int)sizeof text);
    printf("%s\n", text);
    return 0;
}

// The city list: --cities, else the build's share folder, else ../share or ../share/parvela
// beside the program.
void default_cities_path(char *out, int size)
{
    snprintf(out, (size_t)size, "%s/cities.txt", PARVELA_SHARE_DIR);
    if (access(out, R_OK) == 0) return;
    char exe[SERVER_PATH_MAX] = {0};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = '\0';
    char *slash = strrchr(exe, '/');
    if (slash == nullptr) return;
    *slash = '\0';
    // Beside the build's program, then in the install prefix's data folder.
    static const char *const relatives[] = {"../share/cities.txt", "../share/parvela/cities.txt"};
    for (const char *relative : relatives) {
        char candidate[SERVER_PATH_MAX + 32];
        snprintf(candidate, sizeof candidate, "%s/%s", exe, relative);
        size_t length = strlen(candidate);
        if (access(candidate, R_OK) == 0 && length < (size_t)size) {
            memcpy(out, candidate, length + 1);
            return;
        }
    }
}

int load_configuration(const ServerOptions *o, ServerConfig *config, CityList *cities)
{
    char error[SERVER_PATH_MAX + 128] = {0};
    config->options = *o;
    if (password_load(&config->announce, o->password_file, error, (int)sizeof error) < 0) {
        fprintf(stderr, "parvela-server: %s\n", error);
        return -1;
    }
    if (o->demo_users > 0) {
        char path[SERVER_PATH_MAX];
        if (o->cities_path[0] != '\0') {
            snprintf(path, sizeof path, "%s", o->cities_path);
        } else {
            default_cities_path(path, (int)sizeof path);
        }
        int count = cities_load(cities, path, error, (int)sizeof error);
        if (count <= 0) {
            fprintf(stderr, "parvela-server: %s\n",
                    count < 0 ? error : "the city list holds no city; no demo users possible");
            return -1;
        }
        config->cities = cities;
    }
    config->seed = (uint64_t)time(nullptr) * 2654435761u ^ (uint64_t)getpid();
    return 0;
}

// Descriptors beside the connections: standard streams, the epoll set, the listening
// socket, log and city files, and some room.
const int spare_descriptors = 64;

int descriptors_for(const ServerOptions *o)
{
    return server_connection_capacity(o) + spare_descriptors;
}

// Raises the soft descriptor limit to what --max-users needs. When the hard limit is lower
// the server says so and serves as many users as fit, rather than stop taking logins
// without a word when the descriptors run out.
void fit_descriptor_limit(ServerOptions *o)
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    rlim_t needed = (rlim_t)descriptors_for(o);
    if (limit.rlim_cur >= needed) return;
    rlim_t hard = limit.rlim_max;
    limit.rlim_cur = hard == RLIM_INFINITY || hard >= needed ? needed : hard;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= needed) return;
    int wanted = o->max_users;
    while (o->max_users > 1 && (rlim_t)descriptors_for(o) > limit.rlim_cur)
        o->max_users--;
    server_log("warning: --max-users %d needs %llu file descriptors, but the hard limit of this "
               "process is %llu (ulimit -Hn); serving at most %d users. Raise the hard limit "
               "(limits.conf, or LimitNOFILE= for a service) to serve more.",
               wanted, (unsigned long long)needed, (unsigned long long)hard, o->max_users);
}

// Each heartbeat waits in the engine's poll until a socket is ready, the engine's own next
// deadline, or the server's (held records due, the demo users' next step, at the latest a
// second for the login and idle timers) comes, so an idle server sleeps. It never waits
// while records are left to move: a record written in a handler or in the tick is encoded
// in the next heartbeat and sent in the one after.
const int longest_wait_ms = 1000;

void run_loop(void)
{
    while (!stop_signal) {
        qel_heartbeat_wait((long)server_rest_ms(longest_wait_ms) * 1000);
        server_tick();
    }
}

} // namespace

int main(int argc, char **argv)
{
    ServerOptions options;
    char error[512] = {0};
    switch (server_options_parse(argc, argv, &options, error, (int)sizeof error)) {
    case SERVER_OPTIONS_HELP: fputs(server_usage(), stdout); return 0;
    case SERVER_OPTIONS_VERSION:
        printf("parvela-server %s (protocol %d, stamp 0x%08X)\n", PARVELA_VERSION, PROTOCOL_VERSION,
               (unsigned)PROTOCOL_STAMP);
        return 0;
    case SERVER_OPTIONS_HASH_PASSWORD: return print_password_hash();
    case SERVER_OPTIONS_ERROR: fprintf(stderr, "parvela-server: %s\n", error); return 2;
    default: break;
    }
    static ServerConfig config;
    static CityList cities;
    fit_descriptor_limit(&options);
    if (load_configuration(&options, &config, &cities) != 0) return 1;
    server_engine_settings(&options, &qel_settings);
    if (qel_initialize() != 0) {
        fprintf(stderr, "parvela-server: the network engine did not start (status %d)\n",
                qel_errno);
        return 1;
    }
    install_signals();
    if (options.cluster_urls[0] != '\0') cluster_install(&options);
    if (server_start(&config, error, (int)sizeof error) != 0) {
        server_log("error: %s", error);
        return 1;
    }
    // The cluster's threads write this descriptor when messages wait, which ends the wait.
    if (cluster_wake_fd() >= 0) qel_set_wake_fd(cluster_wake_fd());
    if (!options.no_plain)
        server_log("listening on %s:%d%s (at most %d users, %d demo users, announcements %s)",
                   options.listen_host, server_port(),
                   strcmp(options.listen_host, "0.0.0.0") == 0 ? " (all interfaces)" : "",
                   options.max_users, server_user_count(), config.announce.set ? "on" : "off");
    if (options.tls_listen_host[0] != '\0')
        server_log("listening for TLS on %s:%d%s (at most %d users, announcements %s)",
                   options.tls_listen_host, server_tls_port(),
                   strcmp(options.tls_listen_host, "0.0.0.0") == 0 ? " (all interfaces)" : "",
                   options.max_users,
                   !config.announce.set           ? "off"
                   : options.allow_plain_announce ? "on, plain connections too"
                                                  : "on, over TLS only");
    password_wipe(&config.announce, (int)sizeof config.announce); // the server keeps its own copy
    run_loop();
    server_log("stopping on signal %d", (int)stop_signal);
    server_stop();
    return 0;
}
