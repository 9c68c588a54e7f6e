// Fuzzes the server's record handling with what a hostile client may send: each input is the
// whole stream of one connection to a server of our own in this process (records of a 16-bit
// big-endian length, as the engine frames them, or anything else), written over 127.0.0.1 and
// ended with a FIN. One well-behaved user stays logged in beside it (the addressee of the
// seeds' texts and the target of the broadcasts), reading what the server sends. The server
// must close the connection once it has handled the stream, and keep serving that user.
// The clock is the engine's, moved on by the heartbeat loop.
#include "engine/include/qel.h"
#include "fuzz/fuzz_checks.h"
#include "protocol/messages.h"
#include "server/server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr int PUMP_STEP_MS = 50;
// Heartbeats that a stream may take to be handled and its connection freed: past the login
// time-out and the close grace of the server's clock.
constexpr int PUMPS_MAX = 2000;

int64_t clock_ms = 1000000000;
int port = 0;
int peer = -1; // the logged-in user's socket

void fake_clock(int64_t *seconds, int *milliseconds)
{
    *seconds = clock_ms / 1000;
    *milliseconds = int(clock_ms % 1000);
}

void pump_once();

// A connection to the server, pumped while the handshake runs: the server is in this very
// thread, so a blocking connect that waits for a full accept queue would wait for itself.
// Whatever fails (no port left with thousands of sockets in TIME_WAIT around the fuzzer, a
// refused or reset handshake) is the machine's, not the server's: a fresh socket tries again
// a little later, until one is made. Only a server that stops listening makes this spin, and
// libFuzzer's time-out then reports it.
int connect_local()
{
    for (int attempt = 0;; attempt++) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd >= 0) {
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            int r = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
            for (int i = 0; r != 0 && errno == EINPROGRESS && i < PUMPS_MAX; i++) {
                pump_once();
                pollfd ready = {fd, POLLOUT, 0};
                if (poll(&ready, 1, 0) == 1) {
                    int error = 0;
                    socklen_t size = sizeof error;
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                    r = error == 0 ? 0 : -1;
                    errno = error;
                }
            }
            if (r == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) return fd;
            close(fd);
        }
        if (attempt % 100 == 0)
            fprintf(stderr, "fuzz: connect failed (%s); trying again\n", strerror(errno));
        usleep(10000);
    }
}

void write_all(int fd, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the server has closed already: what it took is what counts
        p += n;
        size -= size_t(n);
    }
}

// What arrived on fd so far, without waiting; false once it has closed.
bool drain(int fd, std::string *keep)
{
    char chunk[4096];
    for (;;) {
        ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            if (keep && keep->size() < 65536) keep->append(chunk, size_t(n));
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

void pump_once()
{
    qel_heartbeat();
    server_tick();
    clock_ms += PUMP_STEP_MS;
    if (peer >= 0) drain(peer, nullptr);
}

std::string record(const unsigned char *payload, int length)
{
    std::string r;
    r.push_back(char(length >> 8));
    r.push_back(char(length));
    r.append(reinterpret_cast<const char *>(payload), size_t(length));
    return r;
}

// The well-behaved user: VersionCheck and Login, then it only reads.
void peer_login()
{
    if (peer >= 0) close(peer);
    peer = connect_local();
    unsigned char buffer[512];
    VersionCheckMessage v = {PROTOCOL_VERSION, 0, 0, PROTOCOL_PING_CONSTANT};
    std::string out = record(buffer, protocol_pack_version_check(buffer, sizeof buffer, &v));
    LoginMessage l = {};
    memcpy(l.nickname, "keeper", 6);
    l.nickname_length = 6;
    l.red = 150;
    out += record(buffer, protocol_pack_login(buffer, sizeof buffer, &l));
    write_all(peer, out.data(), out.size());
    for (int i = 0; i < PUMPS_MAX && server_user_count() < 1; i++)
        pump_once();
    check(server_user_count() == 1);
}

void set_up()
{
    ServerConfig config = {};
    server_options_defaults(&config.options);
    server_engine_settings(&config.options, &qel_settings);
    qel_settings.log_level = -1;
    check(qel_initialize() == 0);
    qel_set_clock_source(fake_clock);
    strcpy(config.options.listen_host, "127.0.0.1");
    config.options.listen_port = 0;
    config.options.max_users = 16;
    config.options.demo_users = 0;
    config.options.login_rate = 0; // every stream comes from 127.0.0.1
    config.seed = 1;
    char error[256] = {0};
    check(server_start(&config, error, int(sizeof error)) == 0);
    port = server_port();
    check(port > 0);
    peer_login();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        set_up();
        ready = true;
    }
    int fd = connect_local();
    write_all(fd, data, size);
    shutdown(fd, SHUT_WR);
    // Gone when the server has closed its end (after the records that came before the FIN).
    bool gone = false;
    for (int i = 0; i < PUMPS_MAX && !gone; i++) {
        pump_once();
        gone = !drain(fd, nullptr);
    }
    check(gone);
    close(fd);
    for (int i = 0; i < PUMPS_MAX && server_connection_count() > 1; i++)
        pump_once();
    check(server_connection_count() <= 1);
    if (server_user_count() == 0) { // the user idled past its time-out: back again
        for (int i = 0; i < PUMPS_MAX && server_connection_count() > 0; i++)
            pump_once();
        peer_login();
    }
    check(server_user_count() == 1);
    return 0;
}
