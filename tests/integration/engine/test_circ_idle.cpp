// Circuits on a real server connection: the idle-timeout scan on the injected clock, the
// close notice on the wire, the finalizer and the buffers given back, a pair missing from
// its table, a connection that ends under its circs.
#include "engine/circ.h"
#include "tests/integration/engine/cipher_peer.h"

namespace fx
{
namespace
{

// Exercises circs on a plain server connection whose far end is a RawPeer, with idle time moved by
// advance() alone. The close watcher and the finalizer append to one list, so their order can be
// checked, and the use counts of the circ, buffer and state arrays show whether a close gave
// everything back. SetUp has to get the connection accepted before open() can put circs on it;
// heartbeats then run the scan that finds idle ones.
struct CircEvent {
    int32_t serial;
    int reason; // -1: the finalizer
};
std::vector<CircEvent> circ_events;

void circ_closed(qel_circ *, int32_t serial, int reason)
{
    circ_events.push_back({serial, reason});
}

void circ_finalized(qel_circ *, int32_t serial)
{
    circ_events.push_back({serial, -1});
}

class Circuits : public CipherIo
{
  protected:
    static constexpr int ROW = 10;
    tcpcontext *server = nullptr;
    int circ_buffers = -1;
    RawPeer peer;
    conn_t s;

    // A plain server with state buffers and circs, and one accepted connection.
    void SetUp() override
    {
        CipherIo::SetUp();
        // The base SetUp resets world() but not this list, which outlives each test.
        circ_events.clear();
        server = cipher_server(0, 0, 4096, 4096, 16);
        ASSERT_NE(server, nullptr);
        ASSERT_EQ(circ_context_enable(server, 4, ROW, 8, circ_closed, circ_finalized), 0);
        circ_buffers = qel_init_array(64, 4, "circbuf");
        ASSERT_GE(circ_buffers, 0);
        ASSERT_TRUE(peer.connect_to(port));
        ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
        s = world().accepted[0];
        ASSERT_TRUE(pump([&] { return qel_conn_writable(s.conn, s.serial) > 0; }));
    }
    void TearDown() override
    {
        // The contexts go first: a circ left open by a test still holds a buffer from the array
        // that is ended next.
        CipherIo::TearDown();
        qel_end_array(circ_buffers);
    }
    qel_circ *open(uint32_t id, uint16_t key, int32_t serial, int32_t idle)
    {
        qel_circ *c = circ_open(s.conn, id, key, serial, idle, 1, circ_buffers);
        EXPECT_NE(c, nullptr) << qel_errno;
        return c;
    }
};

TEST_F(Circuits, IdleCircIsClosedOneSecondAfterItsTimeoutWithTheNotice)
{
    qel_circ *c = open(1, 5, 77, 10);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(circ_table_find(ROW, 1, 5), c);
    EXPECT_EQ(qel_array_used_count(circ_buffers), 1);
    EXPECT_EQ(qel_array_used_count(server->state_buffer_array), 2); // the conn's and the circ's
    advance(10);
    beats(8); // the scan looks at one of the 4 slots per poll
    EXPECT_EQ(c->in_use, 1) << "idle exactly as long as its timeout: still open";
    EXPECT_TRUE(circ_events.empty());
    // Now 11 seconds idle against a timeout of 10. Eight heartbeats are two rounds of the 4 slots,
    // so the circ's slot is reached wherever the cursor stands.
    advance(1);
    beats(8);
    EXPECT_EQ(c->in_use, 0);
    ASSERT_EQ(circ_events.size(), 2u);
    EXPECT_EQ(circ_events[0].serial, 77);
    EXPECT_EQ(circ_events[0].reason, CIRC_CLOSE_IDLE);
    EXPECT_EQ(circ_events[1].reason, -1) << "then the finalizer";
    std::string notice;
    ASSERT_TRUE(read_bytes(peer, notice, 14));
    // The explicit length is needed because the notice contains zero bytes, which would otherwise
    // end the string early.
    EXPECT_EQ(notice, std::string("\x07\x75\x00\x02\x00\x00\x00\x01\x00\x05\x00\x02\x00\x00", 14));
    EXPECT_TRUE(log_capture::has("qel_circ_close: calling finalizer serial: 77\n"));
    EXPECT_TRUE(log_capture::has("Note:10349"));
    EXPECT_TRUE(log_capture::has("qel_circ_close_internal: sending close notice, 14 bytes\n"));
    EXPECT_EQ(circ_table_find(ROW, 1, 5), nullptr);
    EXPECT_EQ(qel_array_used_count(server->circ_array_id), 0);
    EXPECT_EQ(qel_array_used_count(circ_buffers), 0);
    EXPECT_EQ(qel_array_used_count(server->state_buffer_array), 1);
    EXPECT_TRUE(valid(s)) << "the connection itself goes on";
}

TEST_F(Circuits, ActivityKeepsACircOpenAndTheScanVisitsOneSlotPerPoll)
{
    qel_circ *c = open(2, 2, 1, 5);
    ASSERT_NE(c, nullptr);
    int cursor = server->circ_scan_cursor;
    qel_heartbeat();
    EXPECT_EQ(server->circ_scan_cursor, (cursor + 1) % 4);
    // Five rounds of 3 seconds make 15, three times the timeout. The touch comes before the
    // heartbeats, so the scan never sees more idle time than the circ is allowed.
    for (int i = 0; i < 5; i++) {
        advance(3);
        circ_touch(c);
        beats(8);
    }
    EXPECT_EQ(c->in_use, 1);
    tcpcontext *plain = make_client();
    beats(4);
    EXPECT_EQ(plain->circ_scan_cursor, 0) << "a context without circs is never scanned";
}

TEST_F(Circuits, PairMissingFromItsTableStillFreesEverything)
{
    qel_circ *c = open(3, 9, 5, 100);
    ASSERT_NE(c, nullptr);
    // Taken out of the table without the circ knowing, so the close meets a missing pair: it logs
    // this, yet still returns 0 and frees the rest.
    ASSERT_EQ(circ_table_remove(ROW, 3, 9), 0);
    EXPECT_EQ(qel_circ_close(c, 5), 0);
    EXPECT_TRUE(log_capture::has("Bug:7106"));
    EXPECT_EQ(c->in_use, 0);
    EXPECT_EQ(qel_array_used_count(server->circ_array_id), 0);
    EXPECT_EQ(qel_array_used_count(circ_buffers), 0);
    EXPECT_EQ(qel_array_used_count(server->state_buffer_array), 1);
    EXPECT_EQ(qel_circ_close(c, 5), QEL_E_INVAL) << "closed once only";
    EXPECT_EQ(qel_circ_close_internal(c, 5, 1, 1, 2), QEL_E_INVAL);
}

TEST_F(Circuits, NoticeThatCannotBeWrittenDoesNotStopTheClose)
{
    qel_circ *c = open(4, 4, 8, 100);
    ASSERT_NE(c, nullptr);
    // No heartbeat runs after this, so the circ is still open when it is closed by hand and the
    // notice finds its connection gone.
    qel_conn_close(s.conn, s.serial);
    EXPECT_EQ(qel_circ_close_internal(c, 8, 1, 1, CIRC_CLOSE_REQUESTED), 0);
    EXPECT_TRUE(log_capture::has("qel_circ_close_internal: close notice write failed (-64)\n"));
    EXPECT_EQ(c->in_use, 0);
    ASSERT_EQ(circ_events.size(), 2u);
    EXPECT_EQ(circ_events[0].reason, CIRC_CLOSE_REQUESTED);
}

TEST_F(Circuits, ConnectionThatEndsClosesItsCircsFirst)
{
    qel_circ *a = open(5, 1, 11, 100);
    qel_circ *b = open(6, 1, 12, 100);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    peer.close_now();
    ASSERT_TRUE(pump([&] { return !valid(s); }));
    EXPECT_EQ(a->in_use, 0);
    EXPECT_EQ(b->in_use, 0);
    int watched = 0;
    // Each circ leaves a finalizer event as well, with reason -1, so filtering by reason counts
    // the watcher calls alone.
    for (const CircEvent &e : circ_events)
        if (e.reason == CIRC_CLOSE_CONNECTION) watched++;
    EXPECT_EQ(watched, 2);
    EXPECT_EQ(qel_array_used_count(server->circ_array_id), 0);
    // Zero rather than one: the connection's own state buffer has gone back too.
    EXPECT_EQ(qel_array_used_count(server->state_buffer_array), 0);
    EXPECT_FALSE(log_capture::has("sending close notice")) << "no notice on a dead connection";
}

} // namespace
} // namespace fx
