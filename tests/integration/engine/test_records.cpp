// Records on the plain stream: both directions, split reads, two records in one read,
// the payload bounds, a long echo run, and handlers that fail or free their connection.
#include "tests/integration/engine/engine_fixture.h"

#include <chrono>
#include <random>
#include <thread>

namespace fx
{
namespace
{

// These tests send records, each a two-byte big-endian length and then the payload, and check what
// reaches the handlers and in which heartbeat. An engine client is used where both ends matter, a
// RawPeer where the test must choose the exact bytes and how they are split. The server hook's
// result steers the parser: a negative value closes the connection as a protocol error, 0 ends its
// turn for this heartbeat, and 1 asks for the next record up to the parse iteration setting. Since
// pump stops once its condition holds, a check right after it sees the state of that heartbeat.
TEST_F(EngineIo, RecordsTravelBothWays)
{
    make_server();
    world().server_echo = true;
    tcpcontext *client = make_client();
    conn_t h = connect(client);
    ASSERT_TRUE(pump([&] { return qel_conn_writable(h.conn, h.serial) > 0; }));
    // The result counts the length bytes too: 3 + 2 = 5 here, and 0 + 2 = 2 for the empty payload,
    // which is a record like any other.
    EXPECT_EQ(qel_protocol_write_bin16(h.conn, h.serial, "abc", 3), 5);
    EXPECT_EQ(qel_protocol_write_bin16(h.conn, h.serial, "", 0), 2);
    ASSERT_TRUE(pump([&] { return world().payloads(CLIENT).size() == 2; }));
    EXPECT_EQ(world().payloads(SERVER), (std::vector<std::string>{"abc", ""}));
    EXPECT_EQ(world().payloads(CLIENT), (std::vector<std::string>{"abc", ""}));
    EXPECT_EQ(world().records.back().serial, h.serial);
}

TEST_F(EngineIo, LargestPayloadCrossesWithLengthFFFF)
{
    // The buffers must hold the whole record at once, 65535 + 2 = 65537 bytes.
    make_server(1, 70000, 70000);
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    conn_t s = world().accepted[0];
    ASSERT_TRUE(pump([&] { return qel_conn_writable(s.conn, s.serial) > 0; }));
    std::string big(65535, 'q');
    // Different first and last bytes make a shifted or cut payload show up in the comparison.
    big[0] = 'a';
    big[65534] = 'z';
    EXPECT_EQ(qel_protocol_write_bin16(s.conn, s.serial, big.data(), 65535), 65537);
    std::string got;
    ASSERT_TRUE(pump([&] {
        // Takes what has arrived and goes back to the heartbeats, which have to keep running for
        // the server to send the rest.
        got += peer.receive(0);
        return got.size() >= 65537;
    }));
    EXPECT_EQ((unsigned char)got[0], 0xff);
    EXPECT_EQ((unsigned char)got[1], 0xff);
    EXPECT_EQ(got.substr(2), big);
    // 65536 does not fit in a 16-bit length, so the write is refused whatever room the buffer has.
    EXPECT_EQ(qel_protocol_write_bin16(s.conn, s.serial, big.data(), 65536), QEL_E_TOO_LONG);
}

TEST_F(EngineIo, RecordSplitOverReadsArrivesAfterItsLastByte)
{
    make_server();
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    // The first piece is half of the length field, the second its other half and two of the five
    // payload bytes. The literal is split because "\x05ab" would be read as one long hex escape.
    for (const std::string &piece : {std::string(1, '\0'), std::string("\x05"
                                                                       "ab",
                                                                       3)}) {
        ASSERT_TRUE(peer.send_bytes(piece));
        // Many passes over the unfinished record, none of which may hand it over early.
        beats(30);
        EXPECT_TRUE(world().records.empty());
    }
    ASSERT_TRUE(peer.send_bytes("cde"));
    ASSERT_TRUE(pump([&] { return world().records.size() == 1; }));
    EXPECT_EQ(world().records[0].payload, "abcde");
}

TEST_F(EngineIo, TwoRecordsInOneReadReachTheHandlerInTwoHeartbeats)
{
    make_server();
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    ASSERT_TRUE(peer.send_bytes(bin16("first") + bin16("second")));
    ASSERT_TRUE(pump([&] { return !world().records.empty(); }));
    EXPECT_EQ(world().payloads(SERVER), (std::vector<std::string>{"first"}));
    // No new bytes are needed: the second record already sits in the receive buffer and was
    // waiting for its turn.
    qel_heartbeat();
    EXPECT_EQ(world().payloads(SERVER), (std::vector<std::string>{"first", "second"}));
}

// A handler that frees its own connection and opens a new one (a client told to go
// elsewhere) hands the new connection the freed record, newest in the pool: the rest of the
// heartbeat still serves every other connection once, so none gets two records in it.
TEST_F(EngineIo, HandlerThatReconnectsLeavesOthersOneRecordPerHeartbeat)
{
    make_server(8);
    tcpcontext *client = make_client();
    struct Seen {
        uint32_t serial;
        uint32_t beat;
    };
    std::vector<Seen> seen;
    world().server_hook = [&](qel_conn *c, uint32_t serial, const std::string &p) {
        // The serial and not the pointer identifies a connection here, because a freed record is
        // used again for the new one.
        seen.push_back({serial, qel_heartbeat_count()});
        if (p != "move") return 0;
        // The free has to come before the connect, or the new connection could not be given this
        // record.
        EXPECT_EQ(qel_conn_free(c, 1, QEL_CLOSE_FLUSHED), 0);
        EXPECT_NE(qel_tcpcontext_connect(client, "127.0.0.1", port).conn, nullptr);
        return 0;
    };
    RawPeer peers[3];
    for (RawPeer &p : peers)
        ASSERT_TRUE(p.connect_to(port));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 3; }));
    beats(5);
    // The middle one in the walk moves; the ones before and after it have a second record.
    ASSERT_TRUE(peers[0].send_bytes(bin16("a") + bin16("b")));
    // "lost" sits behind "move" on the connection that gets freed, so it must not arrive: six
    // records are sent and five are expected.
    ASSERT_TRUE(peers[1].send_bytes(bin16("move") + bin16("lost")));
    ASSERT_TRUE(peers[2].send_bytes(bin16("a") + bin16("b")));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // all there for one heartbeat
    ASSERT_TRUE(pump([&] { return world().records.size() == 5; }));
    // Extra heartbeats give a stray sixth record the chance to show itself.
    beats(5);
    EXPECT_EQ(world().records.size(), 5u);
    // Compares every pair: the same serial in the same heartbeat means that one connection was
    // served twice.
    for (size_t i = 0; i < seen.size(); i++)
        for (size_t j = i + 1; j < seen.size(); j++)
            EXPECT_FALSE(seen[i].serial == seen[j].serial && seen[i].beat == seen[j].beat)
                << "serial " << seen[i].serial << " got two records in heartbeat " << seen[i].beat;
    EXPECT_EQ(qel_tcpcontext_connection_count(client), 1);
    EXPECT_TRUE(pump([&] { return world().accepted.size() == 4; })) << "the move is accepted";
}

TEST_F(EngineIo, ManyRecordsOfMixedSizesComeBackInOrder)
{
    tcpcontext *server = make_server(2, 8192, 8192);
    qel_tcpcontext_set_min_send_space(server, 2048 + 2); // the echo always finds room
    world().server_echo = true;
    tcpcontext *client = make_client(1, 8192, 8192);
    conn_t h = connect(client);
    // A fixed seed gives the same sizes and bytes in each run.
    std::mt19937 random(7);
    std::vector<std::string> sent;
    const size_t total = 300;
    ASSERT_TRUE(pump(
        [&] {
            while (sent.size() < total) {
                // Sizes run from 0 to 2048, so the largest record takes 2050 bytes, just the send
                // space set on the server above.
                std::string p(random() % 2049, '\0');
                for (char &ch : p)
                    ch = (char)random();
                // A record that is refused is dropped and a new one drawn on the next call. It
                // joins the sent list only after a successful write, which keeps that list equal
                // to what went out.
                if (qel_protocol_write_bin16(h.conn, h.serial, p.data(), (int)p.size()) < 0) break;
                sent.push_back(p);
            }
            return world().payloads(CLIENT).size() == total;
        },
        100000, 20));
    EXPECT_TRUE(world().payloads(CLIENT) == sent);
}

TEST_F(EngineIo, HandlerProtocolErrorFreesWithReasonSix)
{
    make_server();
    world().server_hook = [](qel_conn *, uint32_t, const std::string &p) {
        return p == "bad" ? -1 : 0;
    };
    tcpcontext *client = make_client();
    conn_t h = connect(client);
    ASSERT_TRUE(pump([&] { return qel_conn_writable(h.conn, h.serial) > 0; }));
    qel_protocol_write_bin16(h.conn, h.serial, "good", 4);
    // "bad" is recorded before the hook judges it, so it appears among the payloads. "never" is
    // queued behind it and goes down with the connection.
    qel_protocol_write_bin16(h.conn, h.serial, "bad", 3);
    qel_protocol_write_bin16(h.conn, h.serial, "never", 5);
    ASSERT_TRUE(pump([&] { return !valid(h); }));
    ASSERT_EQ(world().accepted.size(), 1u);
    const Closed *s = world().closed(SERVER, world().accepted[0].serial);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->reason, QEL_CLOSE_PROTOCOL);
    EXPECT_TRUE(log_capture::has("Note:10326 conn_t detected protocol error on fd"));
    EXPECT_EQ(world().payloads(SERVER), (std::vector<std::string>{"good", "bad"}));
    // The reason stays on the server's side; the client just sees the stream end.
    EXPECT_EQ(world().closed(CLIENT, h.serial)->reason, QEL_CLOSE_EOF);
}

TEST_F(EngineIo, RecordThatCanNeverFitIsAProtocolError)
{
    make_server(1, 1024, 1024);
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    conn_t s = world().accepted[0];
    // The length 0x0400 is 1024, which makes a record of 1026 bytes for a buffer of 1024. With
    // just 500 payload bytes sent, the refusal has to come from the length alone, as waiting for
    // the rest would never end.
    ASSERT_TRUE(peer.send_bytes(std::string("\x04\x00", 2) + std::string(500, 'x')));
    ASSERT_TRUE(pump([&] { return !valid(s); }));
    EXPECT_EQ(world().closed(SERVER, s.serial)->reason, QEL_CLOSE_PROTOCOL);
    EXPECT_TRUE(log_capture::has("Warning:4301 qel_protocol_parser_bin16: record of 1026 bytes"));
    EXPECT_TRUE(world().records.empty());
}

TEST_F(EngineIo, HandlerMayFreeItsOwnConnection)
{
    make_server();
    world().server_hook = [](qel_conn *c, uint32_t, const std::string &) {
        EXPECT_EQ(qel_conn_free(c, 1, QEL_CLOSE_PROTOCOL), 0);
        return 1; // "go on" on a freed connection must not touch it again
    };
    tcpcontext *server = contexts[0];
    // With more than one iteration allowed, the hook's 1 really does ask for "two" in the same
    // heartbeat, and the parser has to notice that the connection is gone.
    qel_tcpcontext_set_parse_iterations(server, 4);
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    conn_t s = world().accepted[0];
    ASSERT_TRUE(peer.send_bytes(bin16("one") + bin16("two")));
    ASSERT_TRUE(pump([&] { return !valid(s); }));
    EXPECT_EQ(world().payloads(SERVER), (std::vector<std::string>{"one"}));
    bool eof = false;
    // No heartbeat runs in this loop, so the end of the stream shows that the socket was already
    // closed. It waits about 5 s at most, 50 times 100 ms.
    for (int i = 0; i < 50 && !eof; i++)
        peer.receive(100, &eof);
    EXPECT_TRUE(eof);
}

TEST_F(EngineIo, MoreParseIterationsHandMoreRecordsPerHeartbeat)
{
    tcpcontext *server = make_server();
    qel_tcpcontext_set_parse_iterations(server, 8);
    // Returning 1 matters as much as the setting: with 0 the connection's turn would end after
    // "a".
    world().server_hook = [](qel_conn *, uint32_t, const std::string &) { return 1; };
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    ASSERT_TRUE(peer.send_bytes(bin16("a") + bin16("b") + bin16("c")));
    ASSERT_TRUE(pump([&] { return !world().records.empty(); }));
    // All three came in the heartbeat that ended the pump, within the eight allowed.
    EXPECT_EQ(world().records.size(), 3u);
}

// The plain receive buffer holds 1024 bytes: a record of up to 1022 payload bytes behind a
// small one has to wait for the small one's bytes to be moved out of its way.
TEST_F(EngineIo, RecordThatNearlyFillsTheReceiveBufferArrivesBehindASmallOne)
{
    make_server(1, 1024, 1024);
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    struct Case {
        int small, big;
    };
    // Each pair is larger than the buffer with its four length bytes: {1, 1022} takes 3 + 1024 =
    // 1027 bytes and {0, 1022} takes 1026. The big record itself fits, at the limit with 1022 + 2
    // = 1024.
    const Case cases[] = {{1, 1022}, {2, 1022}, {40, 1021}, {600, 1000}, {0, 1022}};
    std::vector<std::string> sent;
    for (const Case &c : cases) {
        std::string small(c.small, 's');
        std::string big(c.big, 'b');
        big.back() = 'z';
        ASSERT_TRUE(peer.send_bytes(bin16(small) + bin16(big)));
        sent.push_back(small);
        sent.push_back(big);
        // Waiting for both records before the next case starts each pair with the earlier ones
        // consumed, and lets a failure name its sizes.
        ASSERT_TRUE(pump([&] { return world().records.size() == sent.size(); }, 2000, 5))
            << "small " << c.small << " big " << c.big;
    }
    EXPECT_EQ(world().payloads(SERVER), sent);
}

} // namespace
} // namespace fx
