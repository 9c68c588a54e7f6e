// metrics_scrape: what a Prometheus scrape of parvela-server costs with K users online. It
// logs K clients in (plain sockets on 127.0.0.1, all read until the user lists have arrived),
// then times R scrapes of /metrics on one kept-alive HTTP connection, and as the baseline of
// the same run R requests of the port's one-line index page: the daemon's and the loop's own
// cost, without the figures. Beside the round trips it reads the server's CPU time
// (/proc/PID/schedstat) over each series. Run by bench/server_metrics/run.sh.
// Usage: metrics_scrape SERVER_PORT METRICS_PORT SERVER_PID [USERS] [SCRAPES]
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

double now_s(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// The server's CPU time in seconds, to the nanosecond (/proc/PID/schedstat: the time its
// thread ran; the server does all its work on one thread). stat's ticks of 10 ms would not
// see a scrape.
double server_cpu_s(int pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/schedstat", pid);
    FILE *f = fopen(path, "r");
    if (f == nullptr) return 0;
    unsigned long long ran_ns = 0;
    int n = fscanf(f, "%llu", &ran_ns);
    fclose(f);
    return n == 1 ? (double)ran_ns / 1e9 : 0;
}

void put_i4(std::string *out, int32_t v)
{
    uint32_t n = htonl((uint32_t)v);
    out->append(reinterpret_cast<const char *>(&n), 4);
}

std::string record(const std::string &payload)
{
    std::string out;
    out.push_back((char)(payload.size() >> 8));
    out.push_back((char)(payload.size() & 255));
    return out + payload;
}

// VersionCheck and Login of user `index`, at a spot of its own.
std::string login_bytes(int index)
{
    std::string check, login;
    put_i4(&check, 1);
    put_i4(&check, 10001);
    put_i4(&check, 0x1344A459);
    put_i4(&check, 1);
    put_i4(&check, 1000);
    char nick[32];
    int length = snprintf(nick, sizeof nick, "scrape%d", index);
    put_i4(&login, 10);
    login.push_back((char)length);
    login.append(nick, (size_t)length);
    put_i4(&login, (index % 360 - 180) * 1000000);
    put_i4(&login, (index % 170 - 85) * 1000000);
    login += std::string("\x40\x80\xc0", 3);
    return record(check) + record(login);
}

struct Peer {
    int fd;
    std::string in;
    bool logged_in;
};

int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads what waits; true when a LoginResult 0 was among it.
bool drain(Peer *p, size_t *bytes)
{
    char buffer[65536];
    bool logged = false;
    for (;;) {
        ssize_t n = recv(p->fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        *bytes += (size_t)n;
        if (p->logged_in) continue; // the lists: only counted
        p->in.append(buffer, (size_t)n);
        while (p->in.size() >= 2) {
            size_t length = ((unsigned char)p->in[0] << 8) | (unsigned char)p->in[1];
            if (p->in.size() < 2 + length) break;
            if (length >= 8 && memcmp(p->in.data() + 2, "\0\0\0\x0b", 4) == 0 &&
                memcmp(p->in.data() + 6, "\0\0\0\0", 4) == 0)
                logged = true;
            p->in.erase(0, 2 + length);
        }
        if (logged) {
            p->logged_in = true;
            p->in.clear();
        }
    }
    return logged;
}

// Logs the users in, a window of them at a time, and reads until the lists stop coming.
bool log_in(std::vector<Peer> *peers, int users, int port)
{
    int ep = epoll_create1(0);
    int done = 0, started = 0, pending = 0;
    const int window = 64;
    size_t bytes = 0;
    double last_bytes_s = now_s(), deadline = now_s() + 600;
    peers->resize((size_t)users);
    while (now_s() < deadline) {
        while (started < users && pending < window) {
            Peer &p = (*peers)[(size_t)started];
            p.fd = connect_to(port);
            if (p.fd < 0) return false;
            int one = 1;
            setsockopt(p.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // A login waits for its socket to connect; the bytes go at the first writable.
            epoll_event e = {};
            e.events = EPOLLIN | EPOLLOUT;
            e.data.u32 = (uint32_t)started;
            epoll_ctl(ep, EPOLL_CTL_ADD, p.fd, &e);
            started++;
            pending++;
        }
        epoll_event events[256];
        int n = epoll_wait(ep, events, 256, 100);
        size_t before = bytes;
        for (int i = 0; i < n; i++) {
            Peer &p = (*peers)[events[i].data.u32];
            if (events[i].events & EPOLLOUT) {
                std::string bytes_out = login_bytes((int)events[i].data.u32);
                if (send(p.fd, bytes_out.data(), bytes_out.size(), MSG_NOSIGNAL) !=
                    (ssize_t)bytes_out.size())
                    return false;
                epoll_event e = {};
                e.events = EPOLLIN;
                e.data.u32 = events[i].data.u32;
                epoll_ctl(ep, EPOLL_CTL_MOD, p.fd, &e);
            }
            if ((events[i].events & EPOLLIN) && drain(&p, &bytes)) {
                done++;
                pending--;
            }
        }
        if (bytes != before) last_bytes_s = now_s();
        if (done == users && now_s() - last_bytes_s > 1.0) break;
    }
    close(ep);
    fprintf(stderr, "metrics_scrape: %d users logged in, %.1f MB of user lists read\n", done,
            (double)bytes / 1e6);
    return done == users;
}

struct Series {
    std::vector<double> ms;
    double server_cpu_ms_each;
    size_t body;
};

// R requests of one path on one kept-alive connection.
bool series(int port, const char *path, int count, int server_pid, Series *out)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return false;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char request[128];
    int length = snprintf(request, sizeof request, "GET %s HTTP/1.1\r\nHost: bench\r\n\r\n", path);
    double cpu_before = server_cpu_s(server_pid);
    for (int i = 0; i < count; i++) {
        double start = now_s();
        if (send(fd, request, (size_t)length, 0) != length) return false;
        std::string in;
        char buffer[32768];
        size_t want = std::string::npos;
        while (want == std::string::npos || in.size() < want) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            in.append(buffer, (size_t)n);
            size_t end = in.find("\r\n\r\n");
            if (want == std::string::npos && end != std::string::npos) {
                const char *cl = strcasestr(in.c_str(), "Content-Length:");
                if (cl == nullptr) return false;
                want = end + 4 + (size_t)atol(cl + 15);
            }
        }
        out->ms.push_back((now_s() - start) * 1000);
        out->body = want - in.find("\r\n\r\n") - 4;
    }
    out->server_cpu_ms_each = (server_cpu_s(server_pid) - cpu_before) * 1000 / count;
    close(fd);
    std::sort(out->ms.begin(), out->ms.end());
    return true;
}

double quantile(const Series &s, double q)
{
    return s.ms[(size_t)(q * (double)(s.ms.size() - 1))];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: metrics_scrape SERVER_PORT METRICS_PORT SERVER_PID [USERS] "
                        "[SCRAPES]\n");
        return 2;
    }
    int port = atoi(argv[1]), metrics_port = atoi(argv[2]), pid = atoi(argv[3]);
    int users = argc > 4 ? atoi(argv[4]) : 10000;
    int scrapes = argc > 5 ? atoi(argv[5]) : 2000;
    rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<Peer> peers;
    if (!log_in(&peers, users, port)) {
        fprintf(stderr, "metrics_scrape: the users did not all log in\n");
        return 1;
    }
    Series metrics, index;
    // A short warm-up of both, then the measured series, the baseline first.
    Series warm;
    if (!series(metrics_port, "/metrics", 50, pid, &warm) ||
        !series(metrics_port, "/", scrapes, pid, &index) ||
        !series(metrics_port, "/metrics", scrapes, pid, &metrics)) {
        fprintf(stderr, "metrics_scrape: a request failed\n");
        return 1;
    }
    printf("users online: %d, scrapes: %d (body %zu bytes)\n", users, scrapes, metrics.body);
    printf("%-26s %10s %10s %10s %14s\n", "request", "p50 ms", "p99 ms", "max ms", "server CPU ms");
    for (const auto &[name, s] : {std::pair<const char *, Series *>{"GET /metrics", &metrics},
                                  {"GET / (baseline)", &index}})
        printf("%-26s %10.3f %10.3f %10.3f %14.4f\n", name, quantile(*s, 0.5), quantile(*s, 0.99),
               s->ms.back(), s->server_cpu_ms_each);
    printf("ratio /metrics : baseline   p50 %.2f   p99 %.2f   server CPU %.2f\n",
           quantile(metrics, 0.5) / quantile(index, 0.5),
           quantile(metrics, 0.99) / quantile(index, 0.99),
           index.server_cpu_ms_each > 0 ? metrics.server_cpu_ms_each / index.server_cpu_ms_each
                                        : 0.0);
    for (Peer &p : peers)
        close(p.fd);
    return 0;
}
