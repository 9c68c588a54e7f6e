// Limits: the server's connection limit, a one-connection client context, the select
// sets' capacity, and no allocation once connections are set up.
#include "tests/integration/engine/engine_fixture.h"

#include <cstdlib>

namespace fx
{
namespace
{

// Each test puts a server context and a client context in one process, joined over loopback, and
// moves both forward with pump and beats. It then checks what the handlers left in world(), what
// the log captured and the engine's own connection counts. The server must exist before a connect,
// since the connect uses its port. The two capacity tests exclude each other:
// tcp_poll_fdsets_limit() decides which one runs and which one skips. The allocation test swaps
// the engine's malloc hook for a counter after setup, pushes records through and puts the hook
// back.
TEST_F(EngineIo, ServerAtItsLimitClosesFurtherSocketsAtOnce)
{
    tcpcontext *server = make_server(1);
    tcpcontext *client = make_client(2);
    conn_t first = connect(client);
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    conn_t second = connect(client);
    ASSERT_TRUE(pump([&] { return !valid(second); }));
    EXPECT_TRUE(
        log_capture::has("Warning:4225 qel_tcpcontext_create: reached max connection num 1\n"));
    EXPECT_EQ(world().closed(CLIENT, second.serial)->reason, QEL_CLOSE_EOF);
    EXPECT_EQ(world().accepted.size(), 1u);
    EXPECT_EQ(qel_tcpcontext_connection_count(server), 1);
    ASSERT_TRUE(valid(first));
    qel_protocol_write_bin16(first.conn, first.serial, "still", 5);
    ASSERT_TRUE(pump([&] { return world().records.size() == 1; }));
}

TEST_F(EngineIo, SecondConnectOnAOneConnectionClientIsNomemAndSparesTheFirst)
{
    make_server();
    world().server_echo = true;
    tcpcontext *client = make_client(1, 65536, 2048);
    conn_t first = connect(client);
    // Room to write means the first connection is up, so the failure below comes from the client's
    // own limit and not from a connect still in progress.
    ASSERT_TRUE(pump([&] { return qel_conn_writable(first.conn, first.serial) > 0; }));
    // Cleared so that the two messages checked below can only come from the second connect.
    log_capture::text().clear();
    conn_t second = qel_tcpcontext_connect(client, "127.0.0.1", port);
    EXPECT_EQ(second.conn, nullptr);
    EXPECT_EQ(second.serial, 0u);
    EXPECT_EQ(qel_errno, QEL_E_NOMEM);
    EXPECT_TRUE(log_capture::has("Fatal:1020 array full in rb0\n"));
    EXPECT_TRUE(log_capture::has("connect: cannot allocate send/recv buf\n"));
    EXPECT_EQ(qel_tcpcontext_connection_count(client), 1);
    ASSERT_TRUE(valid(first));
    // The full 2048 bytes of the send buffer are still free: the failed connect took nothing from
    // the first connection.
    EXPECT_EQ(qel_conn_writable(first.conn, first.serial), 2048);
    qel_protocol_write_bin16(first.conn, first.serial, "ping", 4);
    ASSERT_TRUE(pump([&] { return world().payloads(CLIENT).size() == 1; }));
    EXPECT_EQ(world().payloads(CLIENT)[0], "ping");
}

TEST_F(EngineIo, SelectSetCapacityBoundsTheSocketsServed)
{
    if (!tcp_poll_fdsets_limit()) GTEST_SKIP() << "the select sets are not in use";
    const int capacity = osdep_fdset_capacity();
    // Eight more than the capacity, so that the select sets run out before either context reaches
    // its own connection limit.
    tcpcontext *server = make_server(capacity + 8, 1024, 1024);
    world().server_echo = true;
    tcpcontext *client = make_client(capacity + 8, 1024, 1024);
    std::vector<conn_t> opened;
    int refused_connects = 0;
    // Both ends of a connection live in this process and take two sockets, so about half these
    // rounds fill the sets. With a capacity of 64, the listener and 31 connections make 63, and
    // the next connection no longer fits with both its ends.
    for (int i = 0; i < capacity; i++) {
        conn_t h = qel_tcpcontext_connect(client, "127.0.0.1", port);
        if (h.conn == nullptr) {
            EXPECT_EQ(qel_errno, QEL_E_FULL);
            refused_connects++;
        } else {
            opened.push_back(h);
        }
        beats(3);
        // The pool counts the connections of both contexts together.
        int sockets = qel_array_used_count(conn_pool) + 1; // and the listening socket
        EXPECT_LE(sockets, capacity);
    }
    // Past the capacity the engine refuses new sockets (a connect, or an accept whose peer
    // then sees the end of the stream) instead of leaving any socket unserved.
    EXPECT_TRUE(log_capture::has("Warning:4227 qel_tcpcontext_connect: fd set capacity") ||
                log_capture::has("Warning:4226 tcpcontext_try_accept: fd set capacity"));
    (void)refused_connects;
    // Every connection the engine kept is served: each gets its echo.
    std::vector<conn_t> live;
    // A connect can succeed and still lose its connection when the server refuses the accept, so
    // handles closed since then are left out.
    for (const conn_t &h : opened)
        if (valid(h)) live.push_back(h);
    ASSERT_FALSE(live.empty());
    ASSERT_TRUE(pump([&] {
        for (const conn_t &h : live)
            if (qel_conn_writable(h.conn, h.serial) <= 0) return false;
        return true;
    }));
    for (const conn_t &h : live)
        qel_protocol_write_bin16(h.conn, h.serial, "e", 1);
    ASSERT_TRUE(pump([&] { return world().payloads(CLIENT).size() == live.size(); }));
    EXPECT_EQ(qel_tcpcontext_connection_count(server), (int)live.size());
}

TEST_F(EngineIo, EpollServesPastTheSelectSetCapacity)
{
    if (tcp_poll_fdsets_limit()) GTEST_SKIP() << "the select sets are in use";
    // With a capacity of 1024 this makes 1034 connections and 2068 connected sockets, so the
    // process needs a descriptor limit above that.
    const int wanted = osdep_fdset_capacity() + 10; // each connection has two ends here
    tcpcontext *server = make_server(wanted, 1024, 1024);
    world().server_echo = true;
    tcpcontext *client = make_client(wanted, 1024, 1024);
    std::vector<conn_t> opened;
    for (int i = 0; i < wanted; i++) {
        conn_t h = qel_tcpcontext_connect(client, "127.0.0.1", port);
        ASSERT_NE(h.conn, nullptr) << "connect " << i << " status " << qel_errno;
        opened.push_back(h);
        beats(2);
    }
    ASSERT_TRUE(pump([&] {
        for (const conn_t &h : opened)
            if (qel_conn_writable(h.conn, h.serial) <= 0) return false;
        return true;
    }));
    for (const conn_t &h : opened)
        qel_protocol_write_bin16(h.conn, h.serial, "e", 1);
    ASSERT_TRUE(pump([&] { return world().payloads(CLIENT).size() == opened.size(); }));
    EXPECT_EQ(qel_tcpcontext_connection_count(server), wanted);
}

int steady_mallocs;
// The hook is a plain function with no context argument, which is why the count is a global. It
// still hands out real memory, so the engine runs as usual.
void *counting_malloc(size_t n)
{
    steady_mallocs++;
    return malloc(n);
}

TEST_F(EngineIo, NothingIsAllocatedOnceConnectionsAreSetUp)
{
    tcpcontext *server = make_server(2, 8192, 8192);
    // 1024 payload bytes and the 2 length bytes: a record waits until its echo has room to go out.
    qel_tcpcontext_set_min_send_space(server, 1026);
    world().server_echo = true;
    tcpcontext *client = make_client(1, 8192, 8192);
    conn_t h = connect(client);
    ASSERT_TRUE(pump([&] { return qel_conn_writable(h.conn, h.serial) > 0; }));
    qel_memory_hooks_t saved = qel_memory_hooks;
    qel_memory_hooks.malloc_fn = counting_malloc;
    steady_mallocs = 0;
    std::string payload(1024, 'm');
    size_t sent = 0;
    ASSERT_TRUE(pump([&] {
        // A full send buffer ends the loop until pump asks again: 8192 bytes hold seven records of
        // 1026 (7182), not eight (8208). The 200 records therefore reuse the same buffers many
        // times.
        while (sent < 200 && qel_protocol_write_bin16(h.conn, h.serial, payload.data(), 1024) > 0)
            sent++;
        return world().payloads(CLIENT).size() == 200;
    }));
    qel_memory_hooks = saved;
    EXPECT_EQ(steady_mallocs, 0);
}

} // namespace
} // namespace fx
