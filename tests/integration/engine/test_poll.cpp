// The poll itself: a heartbeat that waits for readiness instead of returning at once, the
// deadline it waits for, how many pending connections one heartbeat accepts, output that
// leaves without asking the poll first until a socket buffer is full, and records queued to a
// peer that leave together, in one send, in the next pass.
#include "tests/integration/engine/engine_fixture.h"

#include <chrono>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fx
{
namespace
{

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes records on the server's handle until neither its buffer nor the kernel's take more
// (a peer that reads nothing): what was queued; *filled is false when they never filled.
std::string fill_output(qel_conn *conn, uint32_t serial, bool *filled)
{
    std::string sent;
    int quiet = 0;
    for (int beat = 0; beat < 20000 && quiet < 200; beat++) {
        bool wrote = false;
        for (;;) {
            std::string r = pattern(3000, (int)sent.size());
            if (qel_protocol_write_bin16(conn, serial, r.data(), (int)r.size()) <= 0) break;
            sent += bin16(r);
            wrote = true;
        }
        quiet = wrote ? 0 : quiet + 1;
        qel_heartbeat();
    }
    *filled = quiet == 200;
    return sent;
}

TEST_F(EngineIo, WaitingHeartbeatReturnsWhenASocketBecomesReady)
{
    make_server();
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    beats(5);
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer.send_bytes(bin16("wake"));
    });
    Clock::time_point start = Clock::now();
    uint32_t first = qel_heartbeat_count();
    while (world().records.empty() && seconds_since(start) < 20)
        qel_heartbeat_wait(10000000); // 10 s: far longer than the test may take
    sender.join();
    ASSERT_EQ(world().payloads(SERVER), (std::vector<std::string>{"wake"}));
    // The engine's own deadline (the next second of the injected clock) may cut one wait
    // short; readiness ends the others. Without waiting this loop would spin thousands.
    EXPECT_LT(qel_heartbeat_count() - first, 20u);
    EXPECT_LT(seconds_since(start), 5.0);
}

// Another thread of the program (say a messaging client's) wakes the waiting loop through a
// descriptor of its own; the engine leaves it to the program to drain.
TEST_F(EngineIo, WakeDescriptorEndsTheWait)
{
    make_server();
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (qel_set_wake_fd(fd) == QEL_E_UNSUPPORTED) { // the select sets know no such descriptor
        close(fd);
        GTEST_SKIP() << "the select back end";
    }
    beats(5);
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        uint64_t one = 1;
        EXPECT_EQ(write(fd, &one, sizeof one), (ssize_t)sizeof one);
    });
    Clock::time_point start = Clock::now();
    qel_heartbeat_wait(10000000);
    waker.join();
    // Without the descriptor only the engine's next second (up to 1 s away) would end it.
    EXPECT_LT(seconds_since(start), 0.7);
    EXPECT_EQ(qel_set_wake_fd(-1), 0);
    close(fd);
}

TEST_F(EngineIo, WaitingHeartbeatDoesNotWaitWhileRecordsArePending)
{
    make_server();
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    ASSERT_TRUE(peer.send_bytes(bin16("first") + bin16("second")));
    ASSERT_TRUE(pump([&] { return world().records.size() == 1; }));
    EXPECT_DOUBLE_EQ(qel_next_deadline_usec(), qel_engine_clock_usec());
    Clock::time_point start = Clock::now();
    qel_heartbeat_wait(10000000);
    EXPECT_EQ(world().payloads(SERVER), (std::vector<std::string>{"first", "second"}));
    EXPECT_LT(seconds_since(start), 0.5);
}

TEST_F(EngineIo, NextDeadlineIsTheNextEngineSecondWhileConnectionsLive)
{
    make_server();
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    beats(3);
    EXPECT_DOUBLE_EQ(qel_next_deadline_usec(), (qel_engine_time() + 1) * 1e6);
}

// Five peers wait in the listen queue; one heartbeat takes them all only with accept-all.
TEST_F(EngineIo, AcceptAllTakesEveryPendingConnectionInOneHeartbeat)
{
    for (int accept_all : {0, 1}) {
        SCOPED_TRACE(accept_all ? "accept-all" : "one per heartbeat");
        world() = World();
        tcpcontext *server = make_server(8);
        qel_tcpcontext_set_accept_all(server, accept_all);
        RawPeer peers[5];
        for (RawPeer &p : peers)
            ASSERT_TRUE(p.connect_to(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // all in the queue
        ASSERT_TRUE(pump([&] { return !world().accepted.empty(); }));
        EXPECT_EQ(world().accepted.size(), accept_all ? 5u : 1u);
        ASSERT_TRUE(pump([&] { return world().accepted.size() == 5; }));
        qel_tcpcontext_destroy(server);
        contexts.pop_back();
    }
}

// A server that asked for a longer listen queue gets it: a crowd larger than the default
// backlog of 5 connects before the engine accepts anyone, and every peer is taken.
TEST_F(EngineIo, ListenBacklogSettingLetsACrowdWait)
{
    int saved = qel_settings.listen_backlog;
    qel_settings.listen_backlog = 64;
    tcpcontext *server = make_server(40);
    qel_settings.listen_backlog = saved;
    qel_tcpcontext_set_accept_all(server, 1);
    std::vector<RawPeer> peers(30);
    for (RawPeer &p : peers)
        ASSERT_TRUE(p.connect_to(port));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == peers.size(); }));
}

// Output goes out in the heartbeat that encodes it on the epoll back end, which asks the
// kernel for room only after a send met a full buffer; the select sets report writability
// first, one heartbeat later.
TEST_F(EngineIo, OutputLeavesInTheHeartbeatThatEncodesIt)
{
    make_server();
    RawPeer peer;
    conn_t s = accept_peer(&peer);
    ASSERT_TRUE(valid(s));
    beats(3);
    ASSERT_GT(qel_protocol_write_bin16(s.conn, s.serial, "now", 3), 0);
    qel_heartbeat();
    if (qel_settings.poll_backend != QEL_POLL_EPOLL) qel_heartbeat();
    EXPECT_EQ(peer.receive(2000), bin16("now"));
}

// A peer that stops reading fills the socket buffers; once it reads again, every byte
// written meanwhile arrives, in order, including the rests of sends cut short.
TEST_F(EngineIo, OutputHeldBackByAFullSocketLeavesOnceThePeerReads)
{
    make_server(1, 4096, 16384);
    RawPeer peer; // reads nothing until the buffers are full, through a small window
    conn_t s = accept_peer(&peer, 4096);
    ASSERT_TRUE(valid(s));
    bool filled = false;
    std::string sent = fill_output(s.conn, s.serial, &filled);
    ASSERT_TRUE(filled) << "the kernel buffers never filled";
    ASSERT_GT(sent.size(), 2u * 16384) << "more than the connection's own buffers";
    std::string got = read_while_pumping(peer, sent.size());
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "bytes lost or out of order";
}

// A flush sends a plain stream's queued bytes at once, with no heartbeat: what a server
// uses to get a record to one peer out before the rest of its heartbeat's work.
TEST_F(EngineIo, FlushSendsQueuedBytesWithoutAHeartbeat)
{
    make_server();
    RawPeer peer;
    conn_t s = accept_peer(&peer);
    ASSERT_TRUE(valid(s));
    beats(3);
    EXPECT_EQ(qel_conn_flush(s.conn, s.serial), 0) << "nothing queued";
    ASSERT_GT(qel_protocol_write_bin16(s.conn, s.serial, "now", 3), 0);
    ASSERT_GT(qel_protocol_write_bin16(s.conn, s.serial, "too", 3), 0);
    EXPECT_EQ(qel_conn_flush(s.conn, s.serial), 10);
    EXPECT_EQ(peer.receive(2000), bin16("now") + bin16("too"));
    EXPECT_EQ(qel_conn_flush(s.conn, s.serial + 1), QEL_E_INVAL);
    EXPECT_EQ(qel_conn_flush(nullptr, 1), QEL_E_INVAL);
}

// Flushing into a full socket sends what fits and leaves the rest, in order, to the pass.
TEST_F(EngineIo, FlushIntoAFullSocketLeavesTheRestToThePass)
{
    make_server(1, 4096, 16384);
    RawPeer peer;
    conn_t s = accept_peer(&peer, 4096);
    ASSERT_TRUE(valid(s));
    beats(3);
    std::string sent;
    for (int i = 0; i < 20000 && !s.conn->write_blocked; i++) {
        std::string r = pattern(3000, (int)sent.size());
        if (qel_protocol_write_bin16(s.conn, s.serial, r.data(), (int)r.size()) > 0) {
            sent += bin16(r);
            qel_conn_flush(s.conn, s.serial);
        }
    }
    ASSERT_TRUE(s.conn->write_blocked) << "the socket never filled";
    EXPECT_EQ(qel_conn_flush(s.conn, s.serial), 0) << "a blocked stream waits for the poll";
    std::string got = read_while_pumping(peer, sent.size());
    EXPECT_TRUE(got == sent) << "bytes lost or out of order";
}

// Data segments the kernel has sent on the socket. With no-delay each send() of fewer bytes
// than a segment holds is one segment, so this counts the engine's sends without a stand-in
// for the socket.
uint32_t segments_out(int sock)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(sock, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
    return info.tcpi_data_segs_out;
}

// What one peer is sent in one pass: from a lone record to the send buffer nearly full.
struct QueuedCase {
    const char *name;
    int records;
    int size; // of each payload
};

const QueuedCase queued_cases[] = {
    {"a lone record", 1, 20},
    {"a few records", 3, 35},
    {"records of no bytes", 4, 0},
    {"the send buffer nearly full", 60, 60},
};

// Records written between heartbeats (as a server's timers write them) all leave in the next
// heartbeat, in one send, whole and in order; a lone one is not held back for company.
TEST_F(EngineIo, RecordsQueuedToAPeerLeaveInOneSendOfTheNextPass)
{
    make_server(4, 4096, 4096);
    for (const QueuedCase &c : queued_cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        conn_t s = accept_peer(&peer);
        ASSERT_TRUE(valid(s));
        ASSERT_EQ(osdep_set_nodelay(s.conn->sock), 0);
        beats(3);
        uint32_t before = segments_out(s.conn->sock);
        std::string sent;
        for (int i = 0; i < c.records; i++) {
            std::string r = pattern((size_t)c.size, i);
            ASSERT_GT(qel_protocol_write_bin16(s.conn, s.serial, r.data(), (int)r.size()), 0);
            sent += bin16(r);
        }
        ASSERT_LE(sent.size(), 4096u);
        qel_heartbeat();
        EXPECT_EQ(segments_out(s.conn->sock) - before, 1u) << "one send for all of them";
        std::string got = peer.receive(2000);
        EXPECT_TRUE(got == sent) << "got " << got.size() << " of " << sent.size() << " bytes";
        beats(3);
        EXPECT_EQ(segments_out(s.conn->sock) - before, 1u) << "nothing left behind";
    }
}

// A fan-out: one record from a user makes its handler tell every other peer several records.
// Each peer gets them in one send, within two heartbeats (it may have had its own pass in
// this heartbeat already), in the order they were written.
TEST_F(EngineIo, RecordsAHandlerWritesToOtherPeersLeaveInOneSendEach)
{
    const int peers = 3, told = 5;
    make_server(peers + 1, 4096, 4096);
    RawPeer sender;
    conn_t from = accept_peer(&sender);
    ASSERT_TRUE(valid(from));
    RawPeer others[peers];
    conn_t to[peers];
    uint32_t before[peers];
    for (int i = 0; i < peers; i++) {
        to[i] = accept_peer(&others[i]);
        ASSERT_TRUE(valid(to[i]));
        ASSERT_EQ(osdep_set_nodelay(to[i].conn->sock), 0);
    }
    std::string expected;
    for (int n = 0; n < told; n++)
        expected += bin16("joined " + std::to_string(n));
    world().server_hook = [&](qel_conn *, uint32_t serial, const std::string &) {
        if (serial != from.serial) return 0;
        for (int n = 0; n < told; n++) {
            std::string r = "joined " + std::to_string(n);
            for (conn_t &h : to)
                if (qel_protocol_write_bin16(h.conn, h.serial, r.data(), (int)r.size()) < 0)
                    ADD_FAILURE() << "write to a peer failed";
        }
        return 1;
    };
    beats(3);
    for (int i = 0; i < peers; i++)
        before[i] = segments_out(to[i].conn->sock);
    ASSERT_TRUE(sender.send_bytes(bin16("hello")));
    ASSERT_TRUE(pump([&] { return !world().records.empty(); }));
    beats(2);
    for (int i = 0; i < peers; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(segments_out(to[i].conn->sock) - before[i], 1u);
        std::string got = others[i].receive(2000);
        EXPECT_TRUE(got == expected) << "got " << got.size() << " of " << expected.size();
    }
}

namespace stall
{

// Heartbeats that a wait of up to 100 ms each takes in the given wall time.
uint32_t heartbeats_while_waiting(double seconds)
{
    uint32_t first = qel_heartbeat_count();
    Clock::time_point start = Clock::now();
    while (seconds_since(start) < seconds)
        qel_heartbeat_wait(100000);
    return qel_heartbeat_count() - first;
}

struct Case {
    const char *name;
    bool full_output;     // the peer reads nothing until the server's output is stuck
    std::string received; // then it sends these bytes
};

} // namespace stall

// A connection holding bytes that no pass can move must let the heartbeat wait: a partial
// record waits for readability, output for room, a record that needs send room for the
// output to leave. Spinning here would cost a whole core for as long as a slow or hostile
// peer likes. After the stall the stream goes on as if nothing had happened.
TEST_F(EngineIo, WaitsWhileNoPassCanMoveTheBytesHeld)
{
    const stall::Case cases[] = {
        {"three bytes of a 16-byte record", false,
         std::string("\x00\x10"
                     "abc",
                     5)},
        {"output waiting for a peer that does not read", true, ""},
        {"a record waiting for send room", true, bin16("held")},
    };
    for (const stall::Case &test : cases) {
        SCOPED_TRACE(test.name);
        world() = World();
        tcpcontext *server = make_server(1, 4096, 16384);
        qel_tcpcontext_set_min_send_space(server, 16384);
        RawPeer peer;
        conn_t s = accept_peer(&peer, 4096);
        ASSERT_TRUE(valid(s));
        bool filled = true;
        std::string queued = test.full_output ? fill_output(s.conn, s.serial, &filled) : "";
        ASSERT_TRUE(filled) << "the kernel buffers never filled";
        if (!test.received.empty()) {
            ASSERT_TRUE(peer.send_bytes(test.received));
        }
        beats(5); // the bytes arrive and a pass finds them unmovable
        EXPECT_GT(qel_next_deadline_usec(), qel_engine_clock_usec());
        // About five heartbeats in half a second (the engine's second may cut one short);
        // a spinning wait makes thousands.
        EXPECT_LT(stall::heartbeats_while_waiting(0.5), 20u);
        EXPECT_TRUE(world().records.empty());

        std::vector<std::string> expected;
        if (test.full_output) {
            EXPECT_EQ(read_while_pumping(peer, queued.size()), queued);
            if (!test.received.empty()) expected = {"held"};
        } else {
            ASSERT_TRUE(peer.send_bytes(pattern(13, 1) + bin16("next")));
            expected = {std::string("abc") + pattern(13, 1), "next"};
        }
        ASSERT_TRUE(pump([&] { return world().records.size() == expected.size(); }));
        EXPECT_EQ(world().payloads(SERVER), expected);
        qel_tcpcontext_destroy(server);
        contexts.pop_back();
    }
}

} // namespace
} // namespace fx
