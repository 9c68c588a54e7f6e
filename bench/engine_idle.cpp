// engine_idle: what K idle connections cost a server context, in CPU seconds per second:
// the epoll back end with heartbeats that wait in the poll, beside the select back end with
// the rest of up to 5 ms between idle heartbeats that parvela-server used to take, both
// measured in the same run. Each engine runs in a child process of its own (one engine per
// process); this process holds the peers' K sockets, which never send a byte.
//   engine_idle [K (10000)] [SECONDS (5)]
#include "engine/include/qel.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{

struct Result {
    double cpu_per_second = -1;
    double heartbeats_per_second = 0;
    int connections = 0;
};

void raise_descriptor_limit(int wanted)
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    rlim_t target = (rlim_t)wanted;
    if (limit.rlim_max != RLIM_INFINITY && target > limit.rlim_max) target = limit.rlim_max;
    if (limit.rlim_cur < target) {
        limit.rlim_cur = target;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

double cpu_seconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

double wall_seconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}

int ignore_record(qel_conn *, uint32_t, const unsigned char *, int)
{
    return 0;
}

// The old loop's idle rest: 1 ms more for each quiet heartbeat, at most 5 ms.
void old_loop_step(int *idle)
{
    qel_heartbeat();
    if (qel_poll_activity() > 0) {
        *idle = 0;
        return;
    }
    if (*idle < 5) (*idle)++;
    timespec pause = {0, *idle * 1000000L};
    nanosleep(&pause, nullptr);
}

// The engine child: listens, takes k connections, then measures its idle loop.
void run_engine(int backend, int k, int seconds, int port_pipe, int go_pipe, int result_pipe)
{
    qel_settings.poll_backend = backend;
    qel_settings.max_connections = k + 8;
    qel_settings.fdset_capacity = k + 16;
    qel_settings.listen_backlog = SOMAXCONN;
    if (qel_initialize() != 0) _exit(2);
    tcpcontext *server =
        qel_tcpcontext_create(1, "127.0.0.1", 0, k + 8, 1024, 4096, 3600, 0, 0, 0, 1, 0);
    if (server == nullptr) _exit(3);
    qel_tcpcontext_set_conn_parser(server, qel_protocol_parser_bin16, ignore_record);
    qel_tcpcontext_set_accept_all(server, 1);
    int port = qel_tcpcontext_local_port(server);
    if (write(port_pipe, &port, sizeof port) != sizeof port) _exit(4);
    double give_up = wall_seconds() + 120;
    while (qel_tcpcontext_connection_count(server) < k && wall_seconds() < give_up)
        qel_heartbeat_wait(10000);
    char go = 0;
    if (read(go_pipe, &go, 1) != 1) _exit(5); // the peers are all connected and quiet
    for (int i = 0; i < 50; i++)
        qel_heartbeat(); // settle what the accepts left behind
    Result r;
    r.connections = qel_tcpcontext_connection_count(server);
    uint32_t beats = qel_heartbeat_count();
    double cpu = cpu_seconds();
    double start = wall_seconds();
    int idle = 0;
    while (wall_seconds() - start < seconds) {
        if (backend == QEL_POLL_EPOLL)
            qel_heartbeat_wait(1000000);
        else
            old_loop_step(&idle);
    }
    double wall = wall_seconds() - start;
    r.cpu_per_second = (cpu_seconds() - cpu) / wall;
    r.heartbeats_per_second = (qel_heartbeat_count() - beats) / wall;
    if (write(result_pipe, &r, sizeof r) != sizeof r) _exit(6);
    _exit(0);
}

bool connect_peers(int port, int k, std::vector<int> *fds)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < k; i++) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
            fprintf(stderr, "engine_idle: connection %d failed\n", i);
            if (fd >= 0) close(fd);
            return false;
        }
        fds->push_back(fd);
    }
    return true;
}

Result measure(int backend, int k, int seconds)
{
    int port_pipe[2], go_pipe[2], result_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(go_pipe) != 0 || pipe(result_pipe) != 0) return Result();
    pid_t child = fork();
    if (child == 0) run_engine(backend, k, seconds, port_pipe[1], go_pipe[0], result_pipe[1]);
    Result r;
    int port = 0;
    std::vector<int> fds;
    if (read(port_pipe[0], &port, sizeof port) == sizeof port && connect_peers(port, k, &fds)) {
        sleep(1);
        char go = 1;
        if (write(go_pipe[1], &go, 1) == 1 &&
            read(result_pipe[0], &r, sizeof r) != (ssize_t)sizeof r)
            r = Result();
    }
    for (int fd : fds)
        close(fd);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    for (int fd :
         {port_pipe[0], port_pipe[1], go_pipe[0], go_pipe[1], result_pipe[0], result_pipe[1]})
        close(fd);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    int k = argc > 1 ? atoi(argv[1]) : 10000;
    int seconds = argc > 2 ? atoi(argv[2]) : 5;
    if (k < 1 || seconds < 1) {
        fprintf(stderr, "usage: engine_idle [K] [SECONDS]\n");
        return 2;
    }
    raise_descriptor_limit(k + 256);
    printf("engine_idle: %d idle connections to one server context, %d s measured\n", k, seconds);
    Result old_way = measure(QEL_POLL_SELECT, k, seconds);
    Result new_way = measure(QEL_POLL_EPOLL, k, seconds);
    printf("%-44s %12s %14s %12s\n", "loop", "connections", "heartbeats/s", "CPU s/s");
    printf("%-44s %12d %14.0f %12.4f\n", "select sets, rest of up to 5 ms (baseline)",
           old_way.connections, old_way.heartbeats_per_second, old_way.cpu_per_second);
    printf("%-44s %12d %14.0f %12.4f\n", "epoll, heartbeats that wait in the poll",
           new_way.connections, new_way.heartbeats_per_second, new_way.cpu_per_second);
    if (old_way.cpu_per_second > 0)
        printf("ratio epoll/select CPU: %.3f\n", new_way.cpu_per_second / old_way.cpu_per_second);
    bool met =
        new_way.cpu_per_second >= 0 && new_way.cpu_per_second < 0.02 && new_way.connections == k;
    printf("goal: under 0.02 CPU s/s with %d idle connections: %s\n", k, met ? "met" : "NOT met");
    return met ? 0 : 1;
}
