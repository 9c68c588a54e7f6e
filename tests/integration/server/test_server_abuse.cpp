// Clients that misbehave: broken records, floods, silence, not reading, crowds. The server
// stays up and keeps serving the well-behaved clients throughout.
#include "tests/integration/server/server_harness.h"

#include "server/server_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using namespace sh;

// The tests set a misbehaving peer on a running server and check both its fate and the service the
// others still get. That service is probed by expect_served, which sends a VersionCheck and waits
// for its reply, so a pass means the server still reads, decodes and answers. Bucket refills and
// timeouts are reached by moving the injected clock, and the server has to be pumped after each
// move to act on the new time. Malformed input comes from the table in bad_records, or from a
// plain socket where a peer must not read at all.
class ServerAbuse : public ServerTest
{
  protected:
    // A logged-in client that checks the server still answers.
    void expect_served(Client *c)
    {
        // Earlier replies, such as the one to the login's own VersionCheck, are already counted,
        // so exactly one more is expected.
        int before = c->count(PROTOCOL_ID_VERSION_REPLY);
        ASSERT_GT(protocol_send_version_check(c->conn, PROTOCOL_VERSION, PROTOCOL_STAMP, 5, 1000),
                  0);
        EXPECT_TRUE(pump_until([&] { return c->count(PROTOCOL_ID_VERSION_REPLY) == before + 1; }));
    }
};

// One row of the table: closes says whether the server must drop the connection or has to ignore
// the record and keep it.
struct BadRecord {
    const char *name;
    bool log_in_first;
    std::string bytes; // framed records as sent
    bool closes;
};

// The caller supplies the nickname together with its length prefix, so a row can give a prefix
// that is reserved or too large. Two zero coordinates and three colour bytes follow.
std::string login_payload(const std::string &nick_field)
{
    return be32(PROTOCOL_ID_LOGIN) + nick_field + be32(0) + be32(0) +
           std::string("\x01\x02\x03", 3);
}

std::vector<BadRecord> bad_records()
{
    const std::string text_id = be32(PROTOCOL_ID_SEND_TEXT) + be32(1);
    // Strings with zero bytes carry explicit sizes, as a plain literal would end at the first
    // zero. CutInsideColour keeps 4 + 4 + 8 + 1 = 17 bytes: the id, the prefixed "abc", both
    // coordinates and one colour byte of three. CutInsideText announces 0x40 = 64 bytes but brings
    // 5, and TrailingBytes adds 5 bytes to a complete VersionCheck; both must leave the connection
    // open.
    return {
        {"UnknownId", false, framed(be32(12) + be32(0)), true},
        {"ServerMessageId", true, framed(be32(PROTOCOL_ID_USER_LEFT) + be32(1)), true},
        {"NicknameOf33", false, framed(login_payload(std::string(1, 33) + std::string(33, 'n'))),
         true},
        {"ReservedPrefix", false, framed(login_payload(std::string("\xff", 1) + "abc")), true},
        {"SixtyFourBitPrefix", false,
         framed(login_payload(std::string("\xfe\x00\x00\x00\x01\x00\x00\x00\x03", 9) + "abc")),
         true},
        {"TextOf129", true, framed(text_id + std::string(1, (char)129) + std::string(129, 't')),
         true},
        {"CutInsideAnI4", true, framed(be32(PROTOCOL_ID_SEND_TEXT) + std::string("\x00\x00", 2)),
         true},
        {"CutInsideColour", false,
         framed(login_payload("\x03"
                              "abc")
                    .substr(0, 4 + 4 + 8 + 1)),
         true},
        {"RecordLargerThanTheBuffer", false,
         framed(be32(PROTOCOL_ID_LOGIN) + std::string(3000, 'z')), true},
        {"CutInsideText", true, framed(text_id + std::string("\x40", 1) + "short"), false},
        {"ThreeBytes", true, framed("\x00\x00\x00"), false},
        {"EmptyRecord", true, framed(""), false},
        {"TrailingBytes", true,
         framed(be32(PROTOCOL_ID_VERSION_CHECK) + be32(PROTOCOL_VERSION) + be32(PROTOCOL_STAMP) +
                be32(1) + be32(1000) + "extra"),
         false},
    };
}

TEST_F(ServerAbuse, BrokenRecords)
{
    start_server();
    Client *good = login("good");
    ASSERT_NE(good, nullptr);
    for (const BadRecord &r : bad_records()) {
        SCOPED_TRACE(r.name);
        // Rows sent after a login use their own name as nickname, which also identifies them in
        // the server log.
        Client *c = r.log_in_first ? login(r.name) : connect_client();
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(send_raw(c, r.bytes));
        if (r.closes) {
            EXPECT_TRUE(pump_until([c] { return !c->open(); }));
        } else {
            // Settling first gives a wrong close time to arrive before open() is checked.
            settle();
            EXPECT_TRUE(c->open());
            if (r.log_in_first) expect_served(c);
        }
        // Checked after each row, so damage to another client is reported under the row that
        // caused it.
        expect_served(good);
    }
    EXPECT_EQ(good->protocol_errors, 0);
    EXPECT_TRUE(log_has("protocol error"));
}

TEST_F(ServerAbuse, TextFloodIsCutToTheBucketWithOneWarning)
{
    start_server();
    Client *a = login("flooder");
    Client *b = login("victim");
    ASSERT_TRUE(a && b);
    settle();
    // Taken after settling, so system texts sent around the login don't count as warnings.
    int warnings_before = a->count(PROTOCOL_ID_SYSTEM_TEXT);
    for (int i = 0; i < 100; i++)
        ASSERT_GT(protocol_send_text(a->conn, b->user_id, "x", 1), 0);
    settle();
    // The clock stands still: exactly the burst gets through.
    EXPECT_EQ(b->count(PROTOCOL_ID_TEXT_FROM), SERVER_DEFAULT_BURST);
    EXPECT_EQ(a->count(PROTOCOL_ID_SYSTEM_TEXT) - warnings_before, 1);
    EXPECT_TRUE(a->open());
    // Four seconds refill the bucket, but the next warning waits for ten.
    clock_advance_ms(4000);
    for (int i = 0; i < 30; i++)
        ASSERT_GT(protocol_send_text(a->conn, b->user_id, "y", 1), 0);
    settle();
    EXPECT_EQ(b->count(PROTOCOL_ID_TEXT_FROM), 2 * SERVER_DEFAULT_BURST);
    EXPECT_EQ(a->count(PROTOCOL_ID_SYSTEM_TEXT) - warnings_before, 1);
    // 4000 + 6000 ms makes ten seconds since the first warning, so a second one is due, and the
    // bucket has refilled for a third burst.
    clock_advance_ms(6000);
    for (int i = 0; i < 30; i++)
        ASSERT_GT(protocol_send_text(a->conn, b->user_id, "z", 1), 0);
    settle();
    EXPECT_EQ(a->count(PROTOCOL_ID_SYSTEM_TEXT) - warnings_before, 2);
    EXPECT_EQ(b->count(PROTOCOL_ID_TEXT_FROM), 3 * SERVER_DEFAULT_BURST);
}

TEST_F(ServerAbuse, AClientThatNeverLogsInIsClosedAfterTenSeconds)
{
    start_server();
    Client *good = login("good");
    Client *silent = connect_client();
    ASSERT_TRUE(good && silent);
    // The silent connection must be known to the server before the clock moves, or its ten seconds
    // would start later than the test assumes.
    ASSERT_TRUE(pump_until([&] { return server_connection_count() == 2; }));
    // Stops one second short of the limit to show that the close doesn't come early; the next 1000
    // ms reaches it exactly.
    clock_advance_ms(SERVER_LOGIN_TIMEOUT_MS - 1000);
    pump(50);
    EXPECT_TRUE(silent->open());
    clock_advance_ms(1000);
    ASSERT_TRUE(pump_until([silent] { return !silent->open(); }));
    EXPECT_TRUE(log_has("no login within 10 s"));
    EXPECT_TRUE(good->open());
    expect_served(good);
}

TEST_F(ServerAbuse, IdleConnectionsCloseAfterFiveMinutesPingingOnesStay)
{
    start_server();
    Client *pinging = login("pinging");
    Client *idle = login("idle");
    Client *trickle = login("trickle"); // bytes, but never a whole record
    ASSERT_TRUE(pinging && idle && trickle);
    settle();
    std::string record = framed(be32(PROTOCOL_ID_VERSION_CHECK) + be32(PROTOCOL_VERSION));
    for (int minute = 1; minute <= 6; minute++) {
        clock_advance_ms(60000);
        if (minute % 2 == 0) expect_served(pinging); // a VersionCheck every 120 s, as clients do
        // Sends the single byte at index minute. The first is 8, the low length byte of the 8-byte
        // payload; standing first in the stream it is read as the high byte and announces at least
        // 2048 bytes, so a few single bytes never complete a record. Bytes alone must not count as
        // activity.
        if (trickle->open()) send_raw(trickle, record.substr(minute, 1));
        pump(20);
        // Up to minute 4 just 240 s have passed, so both must still be open. From minute 5 the 300
        // s limit is reached and the close is awaited after the loop.
        if (minute < 5) {
            EXPECT_TRUE(idle->open() && trickle->open()) << minute;
        }
    }
    ASSERT_TRUE(pump_until([&] { return !idle->open() && !trickle->open(); }));
    EXPECT_TRUE(pinging->open());
    // One UserLeft each for the idle and the trickling client.
    ASSERT_TRUE(pump_until([&] { return pinging->count(PROTOCOL_ID_USER_LEFT) == 2; }));
    EXPECT_TRUE(log_has("logout user " + std::to_string(idle->user_id) + " \"idle\" from"));
    EXPECT_TRUE(log_has("(idle for 300 s)"));
}

// A peer that logs in and then never reads, on a plain socket with a small receive buffer.
int stuck_peer(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int small = 2048;
    // Set before connect, because the receive window is settled while the connection is being
    // made.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr *)&a, sizeof a) != 0) return -1;
    // 5 is the length of "stuck". The login goes out without a VersionCheck before it.
    std::string login = framed(login_payload("\x05stuck"));
    if (send(fd, login.data(), login.size(), 0) != (ssize_t)login.size()) return -1;
    // The caller owns the descriptor and closes it; -1 reports a failed connect or send.
    return fd;
}

TEST_F(ServerAbuse, APeerThatStopsReadingIsClosedAndOthersAreServed)
{
    start_server([](ServerConfig *c) {
        c->options.rate_burst = 1000; // the senders must be able to fill its buffers
        c->options.rate_per_second = 1000;
    });
    Client *a = login("a");
    Client *b = login("b");
    ASSERT_TRUE(a && b);
    int fd = stuck_peer(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(pump_until([] { return server_user_count() == 3; }));
    settle();
    // The clients a and b logged in first and took the ids 1 and 2.
    uint32_t stuck_id = 3;
    std::string text(PROTOCOL_TEXT_MAX, 's');
    // Far more than its socket, the kernel and the server's buffers can hold.
    int sent = 0;
    // At most 40 * 50 = 2000 texts. Refused sends are simply not counted, and the loop ends early
    // if the server has already dropped the peer.
    for (int round = 0; round < 40 && server_user_count() == 3; round++) {
        for (int i = 0; i < 50; i++)
            if (protocol_send_text(a->conn, stuck_id, text.data(), (int)text.size()) > 0) sent++;
        pump(20);
    }
    EXPECT_GT(sent, 0);
    // Held texts make no progress: ten seconds later it is closed as stuck.
    for (int i = 0; i < 12 && server_user_count() == 3; i++) {
        // Moves in steps of one second with ticks between them, so the server sees the lack of
        // progress build up; 12 steps go past the ten-second limit.
        clock_advance_ms(1000);
        pump(20);
    }
    EXPECT_EQ(server_user_count(), 2);
    EXPECT_TRUE(pump_until([&] { return b->count(PROTOCOL_ID_USER_LEFT) == 1; }));
    EXPECT_TRUE(log_has("logout user 3 \"stuck\""));
    expect_served(a);
    expect_served(b);
    // Its last bytes are never read either: the connection is freed after the grace time.
    clock_advance_ms(SERVER_CLOSE_GRACE_MS);
    // The logout lowers the user count at once, while the connection is still held until the grace
    // time is over, so the two counts are checked separately.
    EXPECT_TRUE(pump_until([] { return server_connection_count() == 2; }));
    // Kept open until now, so the server can't have freed the connection because the peer hung up.
    close(fd);
}

// The TextFrom records in a stream of framed records from the server (ids are 4 bytes).
int texts_in(const std::string &stream)
{
    int texts = 0;
    for (size_t at = 0; at + 2 <= stream.size();) {
        size_t length = (unsigned char)stream[at] << 8 | (unsigned char)stream[at + 1];
        if (at + 2 + length > stream.size()) break;
        ServerMessage m;
        if (protocol_decode_server_message((const unsigned char *)stream.data() + at + 2,
                                           (int)length, &m) == 0 &&
            m.id == PROTOCOL_ID_TEXT_FROM)
            texts++;
        at += 2 + length;
    }
    return texts;
}

// A peer that stopped reading until its buffers were full and texts to it were held, then
// reads again: every text reaches it, in the heartbeats after it made room.
TEST_F(ServerAbuse, APeerThatReadsAgainGetsEveryTextHeldForIt)
{
    start_server([](ServerConfig *c) {
        c->options.rate_burst = 100000;
        c->options.rate_per_second = 100000;
    });
    Client *a = login("a");
    ASSERT_TRUE(a);
    int fd = stuck_peer(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(pump_until([] { return server_user_count() == 2; }));
    settle();
    auto held = [] {
        for (int i = 0; i < server_state.session_capacity; i++)
            if (server_state.sessions[i].in_use && server_state.sessions[i].user_id == 2)
                return server_state.sessions[i].pending_count;
        return -1;
    };
    std::string text(PROTOCOL_TEXT_MAX, 't');
    int sent = 0;
    // A few at a time, so that it stops while some are held, well before more are held than
    // the server keeps (which would close it).
    for (int round = 0; round < 4000 && held() == 0; round++) {
        for (int i = 0; i < 3; i++)
            if (protocol_send_text(a->conn, 2, text.data(), (int)text.size()) > 0) sent++;
        pump(20);
    }
    ASSERT_GT(held(), 0) << "its buffers never filled";
    ASSERT_EQ(server_user_count(), 2) << "held for less than the stuck time, not closed";
    std::string got;
    auto drain = [&] {
        char chunk[65536];
        ssize_t n;
        while ((n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
            got.append(chunk, (size_t)n);
        return texts_in(got) == sent;
    };
    EXPECT_TRUE(pump_until(drain)) << texts_in(got) << " of " << sent << " texts arrived";
    EXPECT_EQ(server_user_count(), 2);
    close(fd);
}

} // namespace
