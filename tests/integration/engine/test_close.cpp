// Ending connections: peer close, flushed close, close and idle time-outs on the injected
// clock, stale handles, destroying a context.
#include "tests/integration/engine/engine_fixture.h"

#include <cstring>

namespace fx
{
namespace
{

// Opens real connections, ends them in different ways and checks which side hears of it, in what
// order and with which reason. The far end is a client context or a RawPeer outside the engine;
// pump() waits for a condition, while beats() and qel_heartbeat() step the engine by hand. world()
// gathers what the callbacks report: accepted handles, parsed records, close notices. A handle is
// a pointer with a serial, so a copy can still be tested with valid(), or its notice looked up
// with closed(), after the connection is freed. Time-outs are reached with advance(), not by real
// waiting.
TEST_F(EngineIo, PeerCloseFreesWithReasonOne)
{
    make_server();
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    conn_t s = world().accepted[0];
    peer.close_now();
    ASSERT_TRUE(pump([&] { return !valid(s); }));
    EXPECT_EQ(world().closed(SERVER, s.serial)->reason, QEL_CLOSE_EOF);
    EXPECT_TRUE(log_capture::has("Note:10320 conn_t detected EOF on fd"));
    EXPECT_EQ(world().finalized, 1);
    EXPECT_EQ(qel_tcpcontext_connection_count(contexts[0]), 0);
}

// Records that arrived before the end of the stream all reach the parser, in the pass that
// meets the end, before the connection is freed with reason 1; an incomplete last record
// is dropped.
TEST_F(EngineIo, RecordsReceivedBeforeThePeerClosesAreAllParsedFirst)
{
    make_server();
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    conn_t s = world().accepted[0];
    // Each record is a two byte length and then its payload, so "one" takes 5 bytes and the empty
    // record 2. The last piece is cut to 5 bytes: a length of 9 followed by only "cut", which can
    // never become a whole record.
    ASSERT_TRUE(peer.send_bytes(bin16("one") + bin16("") + bin16(std::string(3000, 't')) +
                                bin16("last") + bin16("cut short").substr(0, 5)));
    peer.close_now();
    ASSERT_TRUE(pump([&] { return !valid(s); }));
    EXPECT_EQ(world().payloads(SERVER),
              (std::vector<std::string>{"one", "", std::string(3000, 't'), "last"}));
    EXPECT_EQ(world().closed(SERVER, s.serial)->reason, QEL_CLOSE_EOF);
}

// The refused-login shape: a server answers with several records and closes at once; the
// client, parsing one record per heartbeat, still hears every one before its close notice.
TEST_F(EngineIo, AnswerFollowedByACloseReachesTheClientWhole)
{
    make_server();
    world().server_hook = [](qel_conn *c, uint32_t serial, const std::string &) {
        for (const char *answer : {"version", "refused", "bye"})
            EXPECT_GT(qel_protocol_write_bin16(c, serial, answer, (int)strlen(answer)), 0);
        qel_conn_close(c, serial);
        return 0;
    };
    tcpcontext *client = make_client();
    conn_t h = connect(client);
    // A framed write before the connect completes finds no send space, so the login has to wait
    // for this.
    ASSERT_TRUE(pump([&] { return qel_conn_writable(h.conn, h.serial) > 0; }));
    qel_protocol_write_bin16(h.conn, h.serial, "login", 5);
    ASSERT_TRUE(pump([&] { return !valid(h); }));
    EXPECT_EQ(world().payloads(CLIENT), (std::vector<std::string>{"version", "refused", "bye"}));
    ASSERT_NE(world().closed(CLIENT, h.serial), nullptr);
    EXPECT_EQ(world().closed(CLIENT, h.serial)->reason, QEL_CLOSE_EOF);
    EXPECT_EQ(world().closes.front().side, SERVER) << "the server's own close came first";
}

// The second close and the late write run inside the same callback as the first close, before any
// flush can have finished. They show that closing is a state in which the handle still exists but
// takes no more output.
TEST_F(EngineIo, CloseFlushesPendingOutputThenFreesWithReasonTwo)
{
    make_server();
    world().server_hook = [](qel_conn *c, uint32_t serial, const std::string &p) {
        if (p != "bye") return 0;
        // 4 is the whole frame: two length bytes and the two of "ok".
        EXPECT_EQ(qel_protocol_write_bin16(c, serial, "ok", 2), 4);
        qel_conn_close(c, serial);
        // The close reports through qel_errno: 0 says this call started it, and the repeat below
        // gets its own code instead of passing silently.
        EXPECT_EQ(qel_errno, 0);
        qel_conn_close(c, serial);
        EXPECT_EQ(qel_errno, QEL_E_ALREADY_CLOSED);
        EXPECT_EQ(qel_protocol_write_bin16(c, serial, "late", 4), QEL_E_CLOSING);
        return 0;
    };
    tcpcontext *client = make_client();
    conn_t h = connect(client);
    ASSERT_TRUE(pump([&] { return qel_conn_writable(h.conn, h.serial) > 0; }));
    qel_protocol_write_bin16(h.conn, h.serial, "bye", 3);
    ASSERT_TRUE(pump([&] { return !valid(h); }));
    // Only "ok" arrives: what was written before the close is flushed, and the refused "late"
    // leaves no bytes in the stream.
    EXPECT_EQ(world().payloads(CLIENT), (std::vector<std::string>{"ok"}));
    EXPECT_EQ(world().closed(CLIENT, h.serial)->reason, QEL_CLOSE_EOF);
    ASSERT_EQ(world().accepted.size(), 1u);
    EXPECT_EQ(world().closed(SERVER, world().accepted[0].serial)->reason, QEL_CLOSE_FLUSHED);
}

// Closing only marks the connection, even when there is nothing to flush. The handle stays valid
// until the next heartbeat frees it, so code that has just called close may still hold it for the
// rest of that pass.
TEST_F(EngineIo, CloseWithNothingPendingIsFreedByTheNextPoll)
{
    tcpcontext *client = make_client();
    make_server();
    conn_t h = connect(client);
    ASSERT_TRUE(pump([&] { return qel_conn_writable(h.conn, h.serial) > 0; }));
    qel_conn_close(h.conn, h.serial);
    EXPECT_TRUE(valid(h));
    qel_heartbeat();
    EXPECT_FALSE(valid(h));
    EXPECT_EQ(world().closed(CLIENT, h.serial)->reason, QEL_CLOSE_FLUSHED);
}

TEST_F(EngineIo, CloseTimeoutWithOutputStuckFreesWithReasonThree)
{
    const int timeout = 30;
    make_server(1, 4096, 16384, timeout);
    RawPeer peer; // never reads, with a small receive window
    ASSERT_TRUE(peer.connect_to(port, 4096));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    conn_t s = world().accepted[0];
    std::string record(4000, 'w');
    long written = 0;
    int quiet = 0;
    // Fills every buffer between the server and a peer that does not read. Each round writes until
    // the engine refuses, then a heartbeat hands bytes to the kernel. One round without a write
    // proves little, since space may open again, so 200 in a row are needed and any accepted write
    // starts the count anew. The limit of 20000 rounds keeps the loop finite; reaching it first
    // fails the assertion below.
    for (int beat = 0; beat < 20000 && quiet < 200; beat++) {
        bool wrote = false;
        while (qel_protocol_write_bin16(s.conn, s.serial, record.data(), 4000) > 0) {
            written += 4002;
            wrote = true;
        }
        quiet = wrote ? 0 : quiet + 1;
        qel_heartbeat();
    }
    ASSERT_EQ(quiet, 200) << "the kernel buffers never filled";
    qel_conn_close(s.conn, s.serial);
    beats(20);
    EXPECT_TRUE(valid(s)) << "closing, flushing, not timed out yet";
    // The limit must be exceeded, not just met: at 30 the connection survives three more beats, at
    // 31 a single heartbeat frees it.
    advance(timeout); // exactly the time-out: not older yet
    beats(3);
    EXPECT_TRUE(valid(s));
    advance(1);
    qel_heartbeat();
    EXPECT_FALSE(valid(s));
    EXPECT_EQ(world().closed(SERVER, s.serial)->reason, QEL_CLOSE_TIMEOUT);
    EXPECT_TRUE(log_capture::has("tcp.c: absolute close_timeout for ser:"));
    // One frame is 4002 bytes, so passing 4096 means that at least two were accepted and output
    // really was queued before the close.
    EXPECT_GT(written, 4096);
}

// An idle connection ends in two steps, unlike a close that times out with its output stuck. The
// first heartbeat past the limit logs the warning and marks it closing; the next one frees it. The
// notice therefore carries the reason of an ordinary flushed close, and the client sees the end of
// the stream.
TEST_F(EngineIo, IdleTimeoutClosesOnTheInjectedClock)
{
    make_server(2, 4096, 4096, 10);
    tcpcontext *client = make_client();
    conn_t h = connect(client);
    ASSERT_TRUE(pump([&] { return qel_conn_writable(h.conn, h.serial) > 0; }));
    qel_protocol_write_bin16(h.conn, h.serial, "hi", 2);
    ASSERT_TRUE(pump([&] { return world().records.size() == 1; }));
    conn_t s = world().accepted[0];
    advance(10);
    beats(5);
    EXPECT_TRUE(valid(s)) << "idle exactly as long as the time-out";
    // The idle time is now 11 against a limit of 10.
    advance(1);
    qel_heartbeat();
    EXPECT_TRUE(log_capture::has("Warning:4105 connection timeout. fd:"));
    EXPECT_TRUE(valid(s)) << "marked closing, freed by the next poll";
    qel_heartbeat();
    EXPECT_FALSE(valid(s));
    EXPECT_EQ(world().closed(SERVER, s.serial)->reason, QEL_CLOSE_FLUSHED);
    ASSERT_TRUE(pump([&] { return !valid(h); }));
    EXPECT_EQ(world().closed(CLIENT, h.serial)->reason, QEL_CLOSE_EOF);
}

TEST_F(EngineIo, StaleHandlesStayInvalidAfterFreeAndReuse)
{
    make_server();
    // Room for a single connection forces the later connect to take the same record again, which
    // makes the pointer comparison below certain to hold.
    tcpcontext *client = make_client(1);
    conn_t old = connect(client);
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    conn_t s = world().accepted[0];
    // The server side is closed, so the client's handle goes stale without the client having
    // closed it.
    qel_conn_close(s.conn, s.serial);
    ASSERT_TRUE(pump([&] { return !valid(old); }));

    EXPECT_EQ(qel_conn_is_valid(old.conn, old.serial), 0);
    EXPECT_EQ(qel_conn_writable(old.conn, old.serial), QEL_E_INVAL);
    // The raw write has its own code for a serial that does not match, where the framed write and
    // the writable query answer with the general one. Callers that tell the codes apart depend on
    // this.
    EXPECT_EQ(qel_conn_write(old.conn, old.serial, "x", 1), QEL_E_BAD_SERIAL);
    EXPECT_EQ(qel_protocol_write_bin16(old.conn, old.serial, "x", 1), QEL_E_INVAL);
    qel_conn_close(old.conn, old.serial);
    EXPECT_EQ(qel_errno, QEL_E_INVAL);
    int32_t size = 5;
    EXPECT_EQ(qel_conn_get_state_buffer(old.conn, old.serial, &size), nullptr);
    EXPECT_EQ(qel_errno, QEL_E_INVAL);

    conn_t fresh = connect(client);
    EXPECT_EQ(fresh.conn, old.conn); // the freed record is handed out again
    EXPECT_NE(fresh.serial, old.serial);
    // The old pointer now leads to a live connection, and only the serial tells the two apart.
    // Without that check a late write through the old handle would go out on the new connection.
    EXPECT_FALSE(valid(old));
    EXPECT_TRUE(valid(fresh));
    EXPECT_EQ(qel_conn_write(old.conn, old.serial, "x", 1), QEL_E_BAD_SERIAL);
}

TEST_F(EngineIo, DestroyingAServerEndsItsConnections)
{
    tcpcontext *server = make_server();
    tcpcontext *client = make_client();
    conn_t h = connect(client);
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    ASSERT_EQ(qel_tcpcontext_destroy(server), 0);
    // The server was made first, so it is entry 0. Its pointer is taken out because the context is
    // already destroyed and must not be used through the list again.
    contexts.erase(contexts.begin() + 0);
    EXPECT_FALSE(valid(world().accepted[0]));
    // A null result is the expected one: destroying a context frees its connections without
    // calling the close notice, so owners have to drop their handles themselves.
    EXPECT_EQ(world().closed(SERVER, world().accepted[0].serial), nullptr); // no notice
    ASSERT_TRUE(pump([&] { return !valid(h); }));
    EXPECT_EQ(world().closed(CLIENT, h.serial)->reason, QEL_CLOSE_EOF);
}

TEST_F(EngineIo, CallbacksCannotDestroyContextsOrRunAHeartbeat)
{
    tcpcontext *server = make_server();
    // Static, so that the lambda can reach it without a capture.
    static tcpcontext *target;
    target = server;
    world().server_hook = [](qel_conn *, uint32_t, const std::string &) {
        EXPECT_EQ(qel_tcpcontext_destroy(target), QEL_E_INVAL);
        // The hook already runs within a heartbeat. The unchanged count shows that the nested call
        // is turned away before it counts as a beat, not merely that it sets an error.
        uint32_t beats_before = qel_heartbeat_count();
        qel_heartbeat();
        EXPECT_EQ(qel_errno, QEL_E_INVAL);
        EXPECT_EQ(qel_heartbeat_count(), beats_before);
        return 0;
    };
    tcpcontext *client = make_client();
    conn_t h = connect(client);
    ASSERT_TRUE(pump([&] { return qel_conn_writable(h.conn, h.serial) > 0; }));
    qel_protocol_write_bin16(h.conn, h.serial, "x", 1);
    ASSERT_TRUE(pump([&] { return world().records.size() == 1; }));
}

TEST_F(EngineIo, StateBuffersAreZeroedPerConnection)
{
    // Created directly because the test needs a state size, the final 24, and a limit of one
    // connection. Port 0 lets the system choose a free port, which is read back below for the
    // clients to use.
    tcpcontext *server =
        qel_tcpcontext_create(1, "127.0.0.1", 0, 1, 1024, 1024, 60, 0, 0, 1, 0, 24);
    ASSERT_NE(server, nullptr);
    contexts.push_back(server);
    qel_tcpcontext_set_watchers(
        server,
        [](qel_conn *c, uint32_t serial) {
            int32_t size = 0;
            unsigned char *state =
                static_cast<unsigned char *>(qel_conn_get_state_buffer(c, serial, &size));
            EXPECT_EQ(size, 24);
            for (int i = 0; i < size; i++)
                EXPECT_EQ(state[i], 0);
            // Leaves a mark in the buffer. If the next connection were given this memory without
            // clearing it, its loop above would find 0x7f in byte 0.
            state[0] = 0x7f;
            world().accepted.push_back(conn_t{c, serial});
            return 0;
        },
        nullptr);
    port = qel_tcpcontext_local_port(server);
    tcpcontext *client = make_client(2);
    conn_t first = connect(client);
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    conn_t refused = connect(client); // one connection at most: closed at once
    ASSERT_TRUE(pump([&] { return !valid(refused); }));
    qel_conn_close(first.conn, first.serial);
    // Waits on the server's handle, not the client's: the only place is free again once the server
    // has let its side go.
    ASSERT_TRUE(pump([&] { return !valid(world().accepted[0]); }));
    EXPECT_TRUE(log_capture::has("Note:10347 freed state buffer for conn\n"));
    conn_t again = connect(client);
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 2; }));
    EXPECT_TRUE(valid(again));
}

} // namespace
} // namespace fx

namespace fx
{
namespace
{

// With the wipe on, a secret that a peer sent is in no receive buffer of the server once
// its record has been handled, nor in the buffers' pool elements after the free.
TEST_F(EngineIo, WipedReceiveBuffersKeepNoCopyOfWhatWasParsed)
{
    const std::string secret = "hunter2-hunter2-secret";
    // The pass without the wipe is the control: it must find the secret, which proves that the
    // search looks in the right memory before the second pass relies on finding nothing.
    for (int wipe : {0, 1}) {
        SCOPED_TRACE(wipe);
        // Both passes wait for absolute counts of accepted handles and records, so leftovers of
        // the first would end the waits of the second too early.
        world() = World();
        tcpcontext *server = make_server();
        ASSERT_EQ(qel_tcpcontext_set_wipe_received(server, wipe), 0);
        RawPeer peer;
        ASSERT_TRUE(peer.connect_to(port));
        ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
        conn_t s = world().accepted[0];
        ASSERT_TRUE(peer.send_bytes(bin16("login") + bin16(secret)));
        ASSERT_TRUE(pump([&] { return world().records.size() == 2; }));
        // Searches the full capacity and not just the unread part, since handled bytes can stay in
        // storage after the buffer counts as empty.
        auto holds_secret = [&](const linbuf &b) {
            std::string all(reinterpret_cast<char *>(b.storage), (size_t)b.capacity);
            return all.find(secret) != std::string::npos;
        };
        EXPECT_EQ(holds_secret(s.conn->plain_recv), !wipe);
        // A plain stream is read straight into the plain buffer: no copy in the raw one.
        EXPECT_FALSE(holds_secret(s.conn->raw_recv));
        // Copies the buffer descriptions, because the connection's own fields cannot be relied on
        // after the free. The copies still point into the context's pools, so they may be searched
        // only until the context is destroyed at the end of the pass.
        linbuf plain = s.conn->plain_recv, raw = s.conn->raw_recv;
        peer.close_now();
        ASSERT_TRUE(pump([&] { return !valid(s); }));
        EXPECT_EQ(holds_secret(plain), !wipe) << "the freed element";
        EXPECT_FALSE(holds_secret(raw));
        EXPECT_EQ(qel_tcpcontext_destroy(server), 0);
        contexts.clear();
    }
    EXPECT_EQ(qel_tcpcontext_set_wipe_received(nullptr, 1), QEL_E_INVAL);
}

} // namespace
} // namespace fx
