// parvela-server: the command line, the engine start-up, the main loop, the signals, and
// what systemd is told.
#include "engine/include/qel.h"
#include "server/announce_password.h"
#include "server/cities.h"
#include "server/cluster.h"
#include "server/metrics_http.h"
#include "server/server.h"
#include "server/server_log.h"
#include "server/server_metrics.h"
#include "server/server_options.h"
#include "server/server_reload.h"
#include "server/service_notify.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace
{

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t reload_asked = 0;

void on_stop_signal(int signal_number)
{
    stop_signal = signal_number;
}

void on_reload_signal(int)
{
    reload_asked = 1;
}

// No SA_RESTART: the loop's wait ends at once, so a stop or a reload is not held up by it.
void install_signals(void)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = on_reload_signal;
    sigaction(SIGHUP, &action, nullptr);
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
        fprintf(stderr, "%sparvela-server: %s\n", server_log_prefix(LOG_PRIORITY_ERROR), error);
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
            fprintf(stderr, "%sparvela-server: %s\n", server_log_prefix(LOG_PRIORITY_ERROR),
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

// The command line, kept for every reload, and --max-users as configured before the
// descriptor limit may have lowered it (so that a reload does not take that for a change).
struct Program {
    int argc;
    const char *const *argv;
    int32_t configured_max_users;
};

void cluster_figures(MetricsCluster *out)
{
    out->enabled = 1;
    cluster_status(&out->nats_connected, &out->peers);
}

// The status line systemd shows (systemctl status), once a second at most.
void tell_status(int64_t now_ms, bool now)
{
    static int64_t told_ms = -1;
    if (!now && told_ms >= 0 && now_ms - told_ms < 1000) return;
    told_ms = now_ms;
    char status[128];
    snprintf(status, sizeof status, "%d users online, %d connections", server_counters.users_online,
             server_connection_count());
    if (now)
        service_notify_ready(status);
    else
        service_notify_status(status);
}

// The file (and the command line) read again and applied; a bad one changes nothing.
void reload(const Program *program)
{
    service_notify_reloading();
    ServerOptions fresh;
    char error[SERVER_PATH_MAX + 256] = {0};
    int changes = -1;
    if (server_options_parse(program->argc, program->argv, &fresh, error, (int)sizeof error) ==
        SERVER_OPTIONS_RUN) {
        if (fresh.max_users == program->configured_max_users)
            fresh.max_users = server_running_options()->max_users;
        changes = server_reload(&fresh, error, (int)sizeof error);
    }
    if (changes < 0) {
        server_counters.reload_failures++;
        server_log("warning: reload refused, the running configuration stays whole: %s", error);
    } else {
        server_counters.reloads++;
        server_log("reload: done, %d change%s applied", changes, changes == 1 ? "" : "s");
    }
    tell_status(server_now_ms(), true);
}

// Each heartbeat waits in the engine's poll until a socket is ready, the engine's own next
// deadline, or the server's (held records due, the demo users' next step, at the latest a
// second for the login and idle timers) comes, so an idle server sleeps. It never waits
// while records are left to move: a record written in a handler or in the tick is encoded
// in the next heartbeat and sent in the one after.
const int longest_wait_ms = 1000;

double thread_cpu_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// One pass: heartbeat and tick, one pass in METRICS_HEARTBEAT_SAMPLE timed in CPU.
void run_pass(void)
{
    int wait_ms = service_notify_rest_ms(server_rest_ms(longest_wait_ms));
    bool sampled = server_counters.heartbeats++ % METRICS_HEARTBEAT_SAMPLE == 0;
    double start = sampled ? thread_cpu_seconds() : 0;
    qel_heartbeat_wait((long)wait_ms * 1000);
    server_tick();
    if (sampled) server_metrics_heartbeat_sample(thread_cpu_seconds() - start);
}

void run_loop(const Program *program)
{
    while (!stop_signal) {
        run_pass();
        int64_t now_ms = server_now_ms();
        metrics_http_serve(now_ms, qel_poll_activity() > 0);
        if (reload_asked) {
            reload_asked = 0;
            reload(program);
        }
        tell_status(now_ms, false);
        service_notify_watchdog(now_ms);
    }
}

// The loop's wait watches one descriptor of ours: the cluster's, the metrics daemon's, or an
// epoll set of both (readable while either is).
int wake_descriptor(void)
{
    int fds[2] = {cluster_wake_fd(), metrics_http_fd()};
    if (fds[0] < 0 || fds[1] < 0) return fds[0] >= 0 ? fds[0] : fds[1];
    int set = epoll_create1(EPOLL_CLOEXEC);
    for (int fd : fds) {
        struct epoll_event e = {};
        e.events = EPOLLIN;
        e.data.fd = fd;
        if (set >= 0) epoll_ctl(set, EPOLL_CTL_ADD, fd, &e);
    }
    return set;
}

// "HOST:PORT" of a listening port for the start-up line, an IPv6 host in brackets, with what
// every-interface address it is.
constexpr int SERVER_LISTEN_TEXT = 320;
const char *listen_text(const char *host, int port, char *out, int size)
{
    const char *all = strcmp(host, "0.0.0.0") == 0 ? " (all interfaces)"
                      : strcmp(host, "*") == 0     ? " (all interfaces, IPv4 and IPv6)"
                      : strcmp(host, "::") == 0    ? " (all IPv6 interfaces)"
                                                   : "";
    snprintf(out, (size_t)size, strchr(host, ':') != nullptr ? "[%s]:%d%s" : "%s:%d%s", host, port,
             all);
    return out;
}

void log_listening(const ServerOptions &options, const ServerConfig &config)
{
    char where[SERVER_LISTEN_TEXT];
    if (!options.no_plain)
        server_log("listening on %s (at most %d users, %d demo users, announcements %s)",
                   listen_text(options.listen_host, server_port(), where, (int)sizeof where),
                   options.max_users, server_user_count(), config.announce.set ? "on" : "off");
    if (options.tls_listen_host[0] != '\0')
        server_log(
            "listening for TLS on %s (at most %d users, announcements %s)",
            listen_text(options.tls_listen_host, server_tls_port(), where, (int)sizeof where),
            options.max_users,
            !config.announce.set           ? "off"
            : options.allow_plain_announce ? "on, plain connections too"
                                           : "on, over TLS only");
    if (options.metrics_host[0] != '\0')
        server_log("metrics on http://%s:%d/metrics", options.metrics_host, metrics_http_port());
    if (options.config_path[0] != '\0') server_log("configuration from %s", options.config_path);
}

// What the command line asks for besides running. -1: run; else the exit code.
int answer_command_line(int result, const char *error)
{
    switch (result) {
    case SERVER_OPTIONS_HELP: fputs(server_usage(), stdout); return 0;
    case SERVER_OPTIONS_VERSION:
        printf("parvela-server %s (protocol %d, stamp 0x%08X)\n", PARVELA_VERSION, PROTOCOL_VERSION,
               (unsigned)PROTOCOL_STAMP);
        return 0;
    case SERVER_OPTIONS_HASH_PASSWORD: return print_password_hash();
    case SERVER_OPTIONS_ERROR:
        fprintf(stderr, "%sparvela-server: %s\n", server_log_prefix(LOG_PRIORITY_ERROR), error);
        return 2;
    default: return -1;
    }
}

// The engine, the listeners, the cluster and the metrics port. 0, or the exit code.
int start(ServerOptions *options, ServerConfig *config, CityList *cities)
{
    char error[512] = {0};
    fit_descriptor_limit(options);
    if (load_configuration(options, config, cities) != 0) return 1;
    server_engine_settings(options, &qel_settings);
    if (qel_initialize() != 0) {
        fprintf(stderr, "%sparvela-server: the network engine did not start (status %d)\n",
                server_log_prefix(LOG_PRIORITY_ERROR), qel_errno);
        return 1;
    }
    install_signals();
    if (options->cluster_urls[0] != '\0') {
        cluster_install(options);
        server_metrics_set_cluster_source(cluster_figures);
    }
    if (server_start(config, error, (int)sizeof error) != 0) {
        server_log("error: %s", error);
        return 1;
    }
    if (options->metrics_host[0] != '\0' &&
        metrics_http_start(options->metrics_host, options->metrics_port, error,
                           (int)sizeof error) != 0) {
        server_log("error: %s", error);
        server_stop();
        return 1;
    }
    // The cluster's threads and the metrics daemon make this descriptor readable when they
    // have work, which ends the wait.
    int wake = wake_descriptor();
    if (wake >= 0) qel_set_wake_fd(wake);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    server_log_detect_journal();
    static ServerOptions options;
    char error[SERVER_PATH_MAX + 256] = {0};
    int result = server_options_parse(argc, argv, &options, error, (int)sizeof error);
    int code = answer_command_line(result, error);
    if (code >= 0) return code;
    // The engine's own lines, too, carry their priority in the journal.
    qel_set_log_writer(server_log_engine_line);
    service_notify_start();
    Program program = {argc, argv, options.max_users};
    static ServerConfig config;
    static CityList cities;
    code = start(&options, &config, &cities);
    if (code != 0) return code;
    log_listening(options, config);
    password_wipe(&config.announce, (int)sizeof config.announce); // the server keeps its own copy
    tell_status(server_now_ms(), true);
    run_loop(&program);
    service_notify_stopping();
    server_log("stopping on signal %d", (int)stop_signal);
    metrics_http_stop();
    server_stop();
    return 0;
}
