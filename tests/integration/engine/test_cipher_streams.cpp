// Encrypted connections on 127.0.0.1: both ciphers both ways, one-way encryption, refused
// negotiations, the wire format against an independent peer, and hostile peers that end
// only their own connection.
#include "tests/integration/engine/cipher_peer.h"

namespace fx
{
namespace
{

// Drives the key exchange and the record ciphers from both ends: engine client against engine
// server for combinations of flags and key lengths, and a raw peer with its own handshake and
// cipher code for the wire-level cases. Results are read from the captured log, from what the
// callbacks left in world() and from the bytes on the peer's socket. Where a test makes a fresh
// server for each case, it destroys the contexts at the end of the case and empties the list, so
// TearDown does not destroy them again.
class Encrypted : public CipherIo
{
};

TEST_F(Encrypted, BothCiphersCarryRecordsBothWays)
{
    // The case with both cipher bits set expects the blowfish notes, so Blowfish is the one used
    // when both are asked for. The texts must follow the engine's log letter by letter.
    struct Case {
        uint32_t flags;
        int32_t key_length;
        const char *decoder_note, *encoder_note;
    } cases[] = {
        {QEL_BLOCK_CIPHER_BLOWFISH, 16, "Note:10010 init blowfish decoder",
         "Note:10011 init blowfish encoder"},
        {QEL_BLOCK_CIPHER_BLOWFISH, 4, "Note:10010", "Note:10011"},
        {QEL_BLOCK_CIPHER_BLOWFISH | QEL_BLOCK_CIPHER_RIJNDAEL, 56, "Note:10010", "Note:10011"},
        {QEL_BLOCK_CIPHER_RIJNDAEL, 16, "Note:10012 init rijindael decoder",
         "Note:10013 init rijndael encoder"},
        {QEL_BLOCK_CIPHER_RIJNDAEL, 32, "Note:10012", "Note:10013"},
    };
    for (const Case &c : cases) {
        // The key lengths stay below 100, so the last two digits of the trace are the key length
        // and the rest are the flags.
        SCOPED_TRACE(c.flags * 100 + c.key_length);
        world() = World();
        world().server_echo = true;
        // Without this, a note logged by an earlier case could satisfy the checks of this one.
        log_capture::text().clear();
        tcpcontext *server = cipher_server(c.flags, c.key_length, 70000, 140000);
        // 65537 is the longest record in the plain stream, a 65535-byte payload and its 2-byte
        // length: the room the server needs to echo it.
        qel_tcpcontext_set_min_send_space(server, 65537);
        tcpcontext *client = cipher_client(c.flags, c.key_length, 70000, 140000);
        conn_t h = connect(client);
        EXPECT_EQ(qel_conn_writable(h.conn, h.serial), 0) << "negotiating";
        // pump returns as soon as the condition holds, with no further heartbeat, which catches
        // the connection between the TCP connect and the end of the key exchange.
        ASSERT_TRUE(pump([&] { return h.conn->connected; }));
        EXPECT_EQ(qel_conn_writable(h.conn, h.serial), 0) << "connected, still negotiating";
        // The byte must be refused rather than queued: a stray "x" ahead of the first record would
        // be read as part of its length.
        EXPECT_EQ(qel_conn_write(h.conn, h.serial, "x", 1), QEL_E_NEGOTIATING);
        // Small, block-sized, several records long, and the longest record there is: a
        // 65535-byte payload spans cipher records whose parts wait in the receive buffer.
        echo(h, {"", "a", pattern(7, 1), pattern(8, 2), pattern(16, 3), pattern(5000, 4),
                 pattern(65535, 5), pattern(65535, 6), "end"});
        EXPECT_TRUE(log_capture::has("Note:10331 key exchange: encryption negotiation is done"));
        EXPECT_TRUE(log_capture::has("Note:10332 key exchange: encryption negotiation is done"));
        EXPECT_TRUE(log_capture::has(c.decoder_note));
        EXPECT_TRUE(log_capture::has(c.encoder_note));
        ASSERT_EQ(world().accepted.size(), 1u) << "the acceptwatcher runs once the keys are set";
        EXPECT_EQ(server->keyex_completed, 1u);
        EXPECT_EQ(client->keyex_completed, 1u);
        // The client's sending key must equal the receiving key of the server's end of the same
        // connection. The lengths differ between cases, so just key_length bytes are compared.
        EXPECT_EQ(
            memcmp(h.conn->send_key, world().accepted[0].conn->recv_key, (size_t)c.key_length), 0);
        EXPECT_EQ(qel_tcpcontext_destroy(client), 0);
        EXPECT_EQ(qel_tcpcontext_destroy(server), 0);
        contexts.clear();
    }
}

TEST_F(Encrypted, OnlySendPairsWithOnlyRecv)
{
    struct Case {
        uint32_t client_flags, server_flags;
        int32_t key_length;
        // Client and server log into the same capture, so the present pair holds one note from
        // each end. 10010 and 10011 are the blowfish decoder and encoder, 10012 and 10013 the
        // rijndael ones.
        const char *present[2], *absent[2];
    } cases[] = {
        {QEL_BLOCK_CIPHER_BLOWFISH | QEL_BLOCK_CIPHER_ONLY_SEND,
         QEL_BLOCK_CIPHER_BLOWFISH | QEL_BLOCK_CIPHER_ONLY_RECV,
         16,
         {"Note:10011", "Note:10010"}, // client enciphers, server deciphers
         {"Note:10012", "Note:10013"}},
        {QEL_BLOCK_CIPHER_RIJNDAEL | QEL_BLOCK_CIPHER_ONLY_RECV,
         QEL_BLOCK_CIPHER_RIJNDAEL | QEL_BLOCK_CIPHER_ONLY_SEND,
         24,
         {"Note:10013", "Note:10012"}, // server enciphers, client deciphers
         {"Note:10010", "Note:10011"}},
        // No cipher bit at all: the keys are negotiated, the stream stays plain.
        {QEL_BLOCK_CIPHER_ONLY_SEND,
         QEL_BLOCK_CIPHER_ONLY_RECV,
         0,
         {"Note:10331", "Note:10332"},
         {"Note:1001", "Note:1001"}}, // none of the four init Notes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.client_flags);
        world() = World();
        world().server_echo = true;
        log_capture::text().clear();
        cipher_server(c.server_flags, c.key_length);
        conn_t h = connect(cipher_client(c.client_flags, c.key_length));
        // The payloads go out in one direction and the echoes return in the other, so one call
        // covers both the enciphered and the plain stream.
        echo(h, {"one way", pattern(3000, 9), "and back"});
        for (const char *line : c.present)
            EXPECT_TRUE(log_capture::has(line)) << line;
        for (const char *line : c.absent)
            EXPECT_FALSE(log_capture::has(line)) << line;
        for (tcpcontext *t : contexts)
            EXPECT_EQ(qel_tcpcontext_destroy(t), 0);
        contexts.clear();
    }
}

TEST_F(Encrypted, KeyLengthMismatchIsRefusedOnTheClientWithoutNotices)
{
    tcpcontext *server = cipher_server(QEL_BLOCK_CIPHER_BLOWFISH, 16);
    // The two ends disagree, 16 bytes against 8, and the note checked below quotes the client's 8.
    conn_t h = connect(cipher_client(QEL_BLOCK_CIPHER_BLOWFISH, 8));
    ASSERT_TRUE(pump([&] { return !valid(h); }));
    EXPECT_TRUE(log_capture::has("Note:10334 key exchange: bad secret key length: 8\n"));
    EXPECT_TRUE(log_capture::has("Note:10323 conn_t detected encryption negotiation error on fd "));
    EXPECT_TRUE(log_capture::has("error code:-19\n"));
    // The server's end goes separately from the client's, so it gets heartbeats of its own to
    // reach zero.
    ASSERT_TRUE(pump([&] { return qel_tcpcontext_connection_count(server) == 0; }));
    EXPECT_TRUE(world().closes.empty()) << "negotiating connections end without notices";
    EXPECT_TRUE(world().accepted.empty());
    EXPECT_EQ(server->keyex_completed, 0u);
}

TEST_F(Encrypted, WireFormatMatchesAnIndependentPeer)
{
    cipher_server(QEL_BLOCK_CIPHER_BLOWFISH, 20);
    world().server_echo = true;
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    std::string key;
    ASSERT_TRUE(peer_negotiate(peer, 20, &key));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    conn_t s = world().accepted[0];
    // The peer worked out its key with its own code, so equality here shows that both sides
    // reached the same secret before any record is sent.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(s.conn->recv_key), 20), key);
    // Two records in one cipher record, then one in two: the engine sees the same records.
    ASSERT_TRUE(peer.send_bytes(blowfish_seal(key, bin16("first") + bin16("second"))));
    // The framed record is 2 + 300 = 302 bytes. Cut after 100, its first part holds the length and
    // 98 payload bytes, so the parser has to wait for the other 202.
    std::string third = bin16(pattern(300, 4));
    ASSERT_TRUE(peer.send_bytes(blowfish_seal(key, third.substr(0, 100)) +
                                blowfish_seal(key, third.substr(100))));
    ASSERT_TRUE(pump([&] { return world().records.size() == 3; }));
    EXPECT_EQ(world().payloads(SERVER),
              (std::vector<std::string>{"first", "second", pattern(300, 4)}));
    // The echoes come back as records the peer opens with its own code.
    std::string in, plain;
    // The total is 5 + 2 for "first", 6 + 2 for "second" and 300 + 2 for the third. Counting plain
    // bytes leaves open how the engine groups the echoes into cipher records.
    while (plain.size() < 7 + 8 + 302) {
        ASSERT_TRUE(read_bytes(peer, in, 8));
        // The 8-byte header travels in clear and starts with the padded length, a multiple of
        // Blowfish's 8-byte block. Seven plain bytes, for example, take 8 padded and 16 with the
        // header.
        int32_t padded = get_be32(in, 0);
        ASSERT_TRUE(read_bytes(peer, in, 8 + (size_t)padded));
        EXPECT_EQ(padded % 8, 0);
        plain += blowfish_open(key, in.substr(0, 8 + (size_t)padded));
        // Just the opened record is removed, because the buffer may already hold the start of the
        // next one.
        in.erase(0, 8 + (size_t)padded);
    }
    EXPECT_EQ(plain, bin16("first") + bin16("second") + third);
}

TEST_F(Encrypted, VersionMismatchGetsStatusThree)
{
    cipher_server(QEL_BLOCK_CIPHER_RIJNDAEL, 16);
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    // A hello is two big-endian words, the version and the key length. The other raw handshakes
    // here send version 0, so the 1 is what gets refused.
    ASSERT_TRUE(peer.send_bytes(be32(1) + be32(16)));
    Params params;
    ASSERT_TRUE(read_params(peer, &params));
    // The refusal still arrives as a complete set of parameters, so a peer can read it with the
    // same code as an acceptance, where the status is 0.
    EXPECT_EQ(params.status, 3);
    EXPECT_EQ(params.generator, "2");
    EXPECT_EQ(params.modulus.size(), 256u);
    EXPECT_FALSE(params.value.empty());
    EXPECT_TRUE(log_capture::has("Note:10333 key exchange: bad encryption version 1\n"));
    peer.close_now();
    ASSERT_TRUE(pump([&] { return qel_tcpcontext_connection_count(contexts[0]) == 0; }));
    EXPECT_TRUE(world().closes.empty());
}

TEST_F(Encrypted, ClientValueLengthOutOfRangeEndsTheConnectionAtOnce)
{
    for (int32_t length : {-1, 1023}) {
        log_capture::text().clear();
        tcpcontext *server = cipher_server(QEL_BLOCK_CIPHER_BLOWFISH, 16);
        RawPeer peer;
        ASSERT_TRUE(peer.connect_to(port));
        ASSERT_TRUE(peer.send_bytes(be32(0) + be32(16)));
        Params params;
        ASSERT_TRUE(read_params(peer, &params));
        ASSERT_TRUE(peer.send_bytes(be32(length))); // and none of its bytes
        // The end of stream has to come from the length alone. A server that waited for 1023 bytes
        // of value would leave the peer hanging here.
        ASSERT_TRUE(read_eof(peer));
        EXPECT_TRUE(log_capture::has("Note:10330 key exchange: bad client public key length: " +
                                     std::to_string(length)));
        EXPECT_TRUE(log_capture::has("error code:-19\n"));
        // Checked without another heartbeat: once the peer has seen the end, the connection is
        // already off the server's count.
        EXPECT_EQ(qel_tcpcontext_connection_count(server), 0);
        EXPECT_EQ(qel_tcpcontext_destroy(server), 0);
        contexts.clear();
    }
}

TEST_F(Encrypted, ServerAnswersAHelloOnlyWith800FreeBytes)
{
    // A Blowfish raw send buffer holds 16 bytes more than the plain one.
    for (int32_t send : {783, 784}) {
        log_capture::text().clear();
        tcpcontext *server = cipher_server(QEL_BLOCK_CIPHER_BLOWFISH, 16, 4096, send);
        RawPeer peer;
        ASSERT_TRUE(peer.connect_to(port));
        ASSERT_TRUE(peer.send_bytes(be32(0) + be32(16)));
        // With the 16 extra bytes, 783 gives 799, one short of the 800 needed, and 784 gives
        // exactly 800. The two sizes pin the limit from both sides.
        if (send == 783) {
            ASSERT_TRUE(read_eof(peer));
            EXPECT_TRUE(log_capture::has("error code:-18\n"));
        } else {
            Params params;
            ASSERT_TRUE(read_params(peer, &params));
            EXPECT_EQ(params.status, 0);
        }
        EXPECT_EQ(qel_tcpcontext_destroy(server), 0);
        contexts.clear();
    }
}

TEST_F(Encrypted, HostileRecordsEndOnlyTheirOwnConnection)
{
    // The two words are the padded length and the plain length. -8 is a multiple of 8, so its sign
    // alone is at fault; 0x7fffffff is not one, yet QEL_E_FULL is expected, so the size is checked
    // before the alignment. A plain length of 9 cannot fit in 8 padded bytes.
    struct Case {
        std::string bytes;
        int code;
    } cases[] = {
        {be32(-8) + be32(0), QEL_E_NEGATIVE_LENGTH},
        {be32(32768) + be32(0), QEL_E_FULL},
        {be32(0x7fffffff) + be32(0), QEL_E_FULL},
        {be32(12) + be32(0) + std::string(12, 'u'), QEL_E_UNALIGNED_LENGTH},
        {be32(8) + be32(9) + std::string(8, 'n'), QEL_E_BAD_PLAIN_LENGTH},
        {be32(8) + be32(-1) + std::string(8, 'n'), QEL_E_BAD_PLAIN_LENGTH},
    };
    cipher_server(QEL_BLOCK_CIPHER_BLOWFISH, 16);
    world().server_echo = true;
    // This connection stays open through all the cases and is used after each of them to show that
    // the server still serves it.
    conn_t good = connect(cipher_client(QEL_BLOCK_CIPHER_BLOWFISH, 16));
    ASSERT_TRUE(pump([&] { return qel_conn_writable(good.conn, good.serial) > 0; }));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        log_capture::text().clear();
        size_t closes = world().closes.size();
        RawPeer peer;
        ASSERT_TRUE(peer.connect_to(port));
        std::string key;
        ASSERT_TRUE(peer_negotiate(peer, 16, &key));
        // Read after the peer's half of the exchange is done. The server accepts in a later
        // heartbeat, so the count does not hold this peer yet.
        size_t accepted = world().accepted.size();
        ASSERT_TRUE(pump([&] { return world().accepted.size() == accepted + 1; }));
        conn_t s = world().accepted.back();
        // The length words are not enciphered, so these bytes can be sent as they stand, without
        // the key.
        ASSERT_TRUE(peer.send_bytes(c.bytes));
        ASSERT_TRUE(read_eof(peer));
        EXPECT_FALSE(valid(s));
        // Exactly one more close means that the good connection was not closed along with the
        // hostile one.
        ASSERT_EQ(world().closes.size(), closes + 1);
        EXPECT_EQ(world().closes.back().reason, QEL_CLOSE_DECODING);
        EXPECT_TRUE(log_capture::has("Note:10324 conn_t detected decoding error on fd"));
        EXPECT_TRUE(log_capture::has("error code: " + std::to_string(c.code) + "\n"))
            << log_capture::text();
        // The other connection of the same server goes on.
        size_t echoes = world().payloads(CLIENT).size();
        ASSERT_GT(qel_protocol_write_bin16(good.conn, good.serial, "still here", 10), 0);
        ASSERT_TRUE(pump([&] { return world().payloads(CLIENT).size() == echoes + 1; }));
    }
}

TEST_F(Encrypted, RecordCutShortByAClosingPeerEndsWithReasonOne)
{
    cipher_server(QEL_BLOCK_CIPHER_BLOWFISH, 16);
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    std::string key;
    ASSERT_TRUE(peer_negotiate(peer, 16, &key));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    conn_t s = world().accepted[0];
    std::string record = blowfish_seal(key, bin16("never whole"));
    // The 13 framed bytes pad to 16, and the header makes 24. Sending 21 leaves the last cipher
    // block three bytes short.
    ASSERT_TRUE(peer.send_bytes(record.substr(0, record.size() - 3)));
    // That nothing is parsed cannot be waited for as a condition, so a fixed number of heartbeats
    // gives the engine its chance to do so.
    beats(50);
    EXPECT_TRUE(world().records.empty());
    peer.close_now();
    ASSERT_TRUE(pump([&] { return !valid(s); }));
    EXPECT_EQ(world().closed(SERVER, s.serial)->reason, QEL_CLOSE_EOF);
}

TEST_F(Encrypted, RecordsReceivedBeforeThePeerClosesAreAllParsedFirst)
{
    cipher_server(QEL_BLOCK_CIPHER_BLOWFISH, 16, 2048, 4096);
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(port));
    std::string key;
    ASSERT_TRUE(peer_negotiate(peer, 16, &key));
    ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
    conn_t s = world().accepted[0];
    // Three records in one cipher record, then one cipher record larger than the whole
    // plain receive buffer: it is handed on in parts as the parser makes room.
    std::vector<std::string> sent = {"a", "bb", pattern(900, 3), pattern(1500, 4),
                                     pattern(1500, 5)};
    // The two framed records make 1502 + 1502 = 3004 plain bytes, against a receive buffer of
    // 2048.
    std::string tail = bin16(sent[3]) + bin16(sent[4]);
    ASSERT_TRUE(
        peer.send_bytes(blowfish_seal(key, bin16(sent[0]) + bin16(sent[1]) + bin16(sent[2])) +
                        blowfish_seal(key, tail)));
    // Closing right after the send lets the engine find the data and the end of stream together.
    // Bytes already sent are still delivered ahead of the end.
    peer.close_now();
    ASSERT_TRUE(pump([&] { return !valid(s); }));
    // Compared once the handle is invalid, so a record dropped in favour of the close would be
    // missing here.
    EXPECT_EQ(world().payloads(SERVER), sent);
    EXPECT_EQ(world().closed(SERVER, s.serial)->reason, QEL_CLOSE_EOF);
}

TEST_F(Encrypted, ContextCreationChecksKeyLengthsPerCipher)
{
    // Blowfish takes lengths up to 56, while Rijndael refuses 17 and takes 24. With no cipher bit
    // set the length is not checked, so even 1000 passes.
    struct Case {
        uint32_t flags;
        int32_t key_length;
        int code;
    } cases[] = {
        {QEL_BLOCK_CIPHER_BLOWFISH, 4, 0},
        {QEL_BLOCK_CIPHER_BLOWFISH, 56, 0},
        {QEL_BLOCK_CIPHER_BLOWFISH, 57, QEL_E_KEYLEN},
        {QEL_BLOCK_CIPHER_RIJNDAEL, 24, 0},
        {QEL_BLOCK_CIPHER_RIJNDAEL, 17, QEL_E_KEYLEN},
        {QEL_BLOCK_CIPHER_ONLY_RECV, 1000, 0},
    };
    for (const Case &c : cases) {
        tcpcontext *t =
            qel_tcpcontext_create(0, nullptr, 0, 1, 1024, 1024, 10, c.flags, c.key_length, 1, 0, 0);
        // Read straight after the call, before another engine call can change it. Success must
        // leave 0 even right after a failed case, as with Rijndael's 24 following Blowfish's 57.
        EXPECT_EQ(qel_errno, c.code) << c.flags << " " << c.key_length;
        EXPECT_EQ(t != nullptr, c.code == 0);
        if (t != nullptr) {
            // This context was made directly and is not in the fixture's list, so it has to be
            // destroyed here.
            EXPECT_EQ(qel_tcpcontext_destroy(t), 0);
        }
    }
}

// A flush sends only what needs no filter: an enciphered direction waits for the pass that
// encodes it, a direction left plain by one-way encryption goes at once.
TEST_F(Encrypted, FlushSendsOnlyADirectionThatIsPlain)
{
    struct Case {
        uint32_t client_flags, server_flags;
        bool client_sends_plain;
    } cases[] = {
        {QEL_BLOCK_CIPHER_BLOWFISH, QEL_BLOCK_CIPHER_BLOWFISH, false},
        {QEL_BLOCK_CIPHER_BLOWFISH | QEL_BLOCK_CIPHER_ONLY_RECV,
         QEL_BLOCK_CIPHER_BLOWFISH | QEL_BLOCK_CIPHER_ONLY_SEND, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.client_flags);
        world() = World();
        tcpcontext *server = cipher_server(c.server_flags, 16);
        tcpcontext *client = cipher_client(c.client_flags, 16);
        conn_t h = connect(client);
        // The server has the client's value: nothing of the exchange waits to be sent.
        ASSERT_TRUE(pump([&] { return world().accepted.size() == 1; }));
        EXPECT_EQ(qel_conn_flush(h.conn, h.serial), 0) << "nothing queued";
        ASSERT_GT(qel_protocol_write_bin16(h.conn, h.serial, "flushed", 7), 0);
        // The framed record is 2 + 7 = 9 bytes. In the enciphered case flush returns 0 and the
        // record stays queued; the heartbeats below encode and deliver it.
        EXPECT_EQ(qel_conn_flush(h.conn, h.serial), c.client_sends_plain ? 9 : 0);
        ASSERT_TRUE(pump([&] { return world().payloads(SERVER).size() == 1; }));
        EXPECT_EQ(world().payloads(SERVER)[0], "flushed");
        EXPECT_EQ(qel_tcpcontext_destroy(client), 0);
        EXPECT_EQ(qel_tcpcontext_destroy(server), 0);
        contexts.clear();
    }
}

} // namespace
} // namespace fx
