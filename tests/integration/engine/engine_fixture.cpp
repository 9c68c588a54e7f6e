// The shared set-up of the engine's socket tests.
#include "tests/integration/engine/engine_fixture.h"
#include "tests/support/wire_bytes.h"

#include "tests/unit/engine/engine_test.h"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fx
{

namespace
{

// Runs one engine inside the test process and drives it from the test's own thread: callbacks
// append what they see to the shared world(), and tests wait on that state through pump(), which
// alternates a condition with a heartbeat. SetUpTestSuite starts the engine, SetUp resets the
// recorded state and pins the injected clock, and TearDown destroys the contexts still listed.
// make_server stores the port it was given, so connect and accept_peer need a server made first.
// RawPeer goes round the engine with plain sockets.
int64_t fake_now;

void fake_clock(int64_t *seconds, int *milliseconds)
{
    *seconds = fake_now;
    *milliseconds = 0;
}

} // namespace

World &world()
{
    // Built on first use and kept for the life of the process, so callbacks that are plain
    // functions can reach it; assigning World() to it resets it.
    static World w;
    return w;
}

int server_handler(qel_conn *conn, uint32_t serial, const unsigned char *payload, int length)
{
    std::string text(reinterpret_cast<const char *>(payload), (size_t)length);
    // Recorded before the echo and the hook, so a hook already finds its own record in world().
    world().records.push_back({SERVER, serial, text});
    if (world().server_echo) {
        int rc = qel_protocol_write_bin16(conn, serial, payload, length);
        if (rc < 0) ADD_FAILURE() << "echo failed: " << rc;
    }
    if (world().server_hook) return world().server_hook(conn, serial, text);
    return 0;
}

int client_handler(qel_conn *, uint32_t serial, const unsigned char *payload, int length)
{
    world().records.push_back(
        {CLIENT, serial, std::string(reinterpret_cast<const char *>(payload), (size_t)length)});
    return 0;
}

void server_closed(qel_conn *, uint32_t serial, int reason)
{
    world().closes.push_back({SERVER, serial, reason});
}

void client_closed(qel_conn *, uint32_t serial, int reason)
{
    world().closes.push_back({CLIENT, serial, reason});
}

int server_accepted(qel_conn *conn, uint32_t serial)
{
    // The handle is noted whatever accept_result then answers, so a test that sets another answer
    // still finds it.
    world().accepted.push_back(conn_t{conn, serial});
    return world().accept_result;
}

void finalized(qel_conn *, uint32_t)
{
    world().finalized++;
}

RawPeer::~RawPeer()
{
    close_now();
}

bool RawPeer::connect_to(int to_port, int rcvbuf)
{
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Set before connecting, because the TCP window scale is settled in the handshake; 0 keeps the
    // system's default.
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)to_port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
}

bool RawPeer::send_bytes(const std::string &bytes)
{
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test process. A short send counts as failure.
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t)bytes.size();
}

std::string RawPeer::receive(int timeout_ms, bool *eof)
{
    if (eof != nullptr) *eof = false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return "";
    char buffer[65536];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // A reset (-1) is reported as the end just like an orderly close (0).
    if (n <= 0) {
        if (eof != nullptr) *eof = true;
        return "";
    }
    return std::string(buffer, (size_t)n);
}

void RawPeer::close_now()
{
    if (fd >= 0) ::close(fd);
    // Forgetting the number lets the destructor run after an explicit close without closing a
    // descriptor that something else has been given since.
    fd = -1;
}

void EngineIo::SetUpTestSuite()
{
    // Tests make and destroy several contexts each; room for them all in one process.
    qel_settings.max_tcpcontexts = 32;
    engine_test_choose_poll_backend();
    ASSERT_EQ(qel_initialize(), 0);
}

void EngineIo::SetUp()
{
    // This also drops a server_hook whose lambda may refer to locals of the finished test.
    world() = World();
    log_capture::start(1);
    // The clock starts at the real time in whole seconds and then stands still until advance()
    // moves it, so a slow run does not trip engine timeouts.
    fake_now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    qel_set_clock_source(fake_clock);
}

void EngineIo::TearDown()
{
    // A test that destroys its contexts itself must clear this list, or they would be destroyed a
    // second time here.
    for (tcpcontext *c : contexts)
        EXPECT_EQ(qel_tcpcontext_destroy(c), 0);
    contexts.clear();
    qel_set_clock_source(nullptr);
    log_capture::stop();
}

tcpcontext *EngineIo::make_server(int max_connections, int32_t recv, int32_t send, int32_t timeout,
                                  const char *address)
{
    tcpcontext *c =
        qel_tcpcontext_create(1, address, 0, max_connections, recv, send, timeout, 0, 0, 1, 0, 0);
    EXPECT_NE(c, nullptr) << qel_errno << log_capture::text();
    if (c == nullptr) return nullptr;
    // Listed before the rest of the set-up, so TearDown destroys it even if a later check fails.
    contexts.push_back(c);
    qel_tcpcontext_set_conn_parser(c, qel_protocol_parser_bin16, server_handler);
    qel_tcpcontext_set_watchers(c, server_accepted, server_closed);
    qel_tcpcontext_set_finalizer(c, finalized);
    port = qel_tcpcontext_local_port(c);
    EXPECT_GT(port, 0);
    return c;
}

tcpcontext *EngineIo::make_client(int max_connections, int32_t recv, int32_t send, int32_t timeout)
{
    tcpcontext *c =
        qel_tcpcontext_create(0, nullptr, 0, max_connections, recv, send, timeout, 0, 0, 1, 0, 0);
    EXPECT_NE(c, nullptr) << qel_errno;
    if (c == nullptr) return nullptr;
    contexts.push_back(c);
    qel_tcpcontext_set_conn_parser(c, qel_protocol_parser_bin16, client_handler);
    // With no accept watcher and no finalizer here, world().accepted and world().finalized speak
    // of server connections alone.
    qel_tcpcontext_set_watchers(c, nullptr, client_closed);
    return c;
}

conn_t EngineIo::connect(tcpcontext *client)
{
    conn_t h = qel_tcpcontext_connect(client, "127.0.0.1", port);
    EXPECT_NE(h.conn, nullptr) << qel_errno << log_capture::text();
    return h;
}

conn_t EngineIo::accept_peer(RawPeer *peer, int rcvbuf)
{
    // Connecting succeeds before the engine runs, as the kernel completes the handshake for a
    // listening socket; the growth of this count shows the engine's own acceptance.
    size_t before = world().accepted.size();
    EXPECT_TRUE(peer->connect_to(port, rcvbuf));
    if (!pump([&] { return world().accepted.size() > before; })) {
        ADD_FAILURE() << "the server did not accept the peer";
        return conn_t{nullptr, 0};
    }
    return world().accepted.back();
}

void EngineIo::echo(conn_t h, const std::vector<std::string> &payloads, int max_beats,
                    double max_seconds)
{
    size_t sent = 0;
    ASSERT_TRUE(pump(
        [&] {
            // A record takes its payload plus a 2-byte length, so 7 bytes need 9 writable. The
            // first payload that does not fit stops the loop, which keeps the order, and sent
            // remembers the place for the next beat.
            while (sent < payloads.size() &&
                   qel_conn_writable(h.conn, h.serial) >= (int)payloads[sent].size() + 2) {
                EXPECT_GT(qel_protocol_write_bin16(h.conn, h.serial, payloads[sent].data(),
                                                   (int)payloads[sent].size()),
                          0);
                sent++;
            }
            // Counts every client record in world(), so records left from earlier traffic would
            // upset the wait.
            return world().payloads(CLIENT).size() == payloads.size();
        },
        max_beats, max_seconds));
    // Compared whole, not printed: the payloads run to megabytes.
    EXPECT_TRUE(world().payloads(SERVER) == payloads);
    EXPECT_TRUE(world().payloads(CLIENT) == payloads);
}

std::string pattern(size_t n, int seed, int step, int drift)
{
    std::string s(n, '\0');
    // With seed 1 and the default step and drift, the bytes begin 1, 8, 15; at i = 253 the sum is
    // 1 + 1771 + 1 = 1773, stored as 237.
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(seed + i * step + i / drift);
    return s;
}

bool EngineIo::pump(const std::function<bool()> &done, int max_beats, double max_seconds)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < max_beats; i++) {
        if (done()) return true;
        qel_heartbeat();
        std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (spent.count() > max_seconds) break;
        if (qel_poll_activity() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Asked once more, so that what the last heartbeat brought about still counts.
    return done();
}

// Heartbeats while a thread reads the peer's socket in small steps until n bytes came (or
// it gave up): what the peer got.
std::string EngineIo::read_while_pumping(RawPeer &peer, size_t n)
{
    std::string got;
    std::atomic<size_t> received{0};
    std::thread reader([&] {
        for (int i = 0; i < 2000 && got.size() < n; i++) {
            got += peer.receive(10);
            received = got.size();
        }
    });
    // The engine stays on this thread; the reader touches the peer and got, and got is read here
    // only after the join. Exactly n bytes must come, since a surplus never satisfies the
    // equality.
    EXPECT_TRUE(pump([&] { return received == n; }, 2000000, 20));
    reader.join();
    return got;
}

void EngineIo::beats(int n)
{
    for (int i = 0; i < n; i++)
        qel_heartbeat();
}

void EngineIo::advance(int seconds)
{
    fake_now += seconds;
    qel_clock_refresh();
}

bool valid(const conn_t &handle)
{
    return qel_conn_is_valid(handle.conn, handle.serial) == 1;
}

std::string bin16(const std::string &payload)
{
    return wire::framed(payload);
}

} // namespace fx
