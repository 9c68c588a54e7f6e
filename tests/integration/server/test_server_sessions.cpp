// Logins, the user lists, texts and their flights, leaving: the server's everyday work.
#include "tests/integration/server/server_harness.h"

#include "server/server_session.h"

#include <string.h>

namespace
{

using namespace sh;

class ServerSessions : public ServerTest
{
};

// Finds the first UserJoined for this id among all that the client has received, or null. It
// points at the stored message, so callers read it before pumping again.
const UserJoinedMessage *joined(const Client *c, uint32_t id)
{
    for (const ServerMessage *m : c->of(PROTOCOL_ID_USER_JOINED))
        if (m->user_joined.user_id == id) return &m->user_joined;
    return nullptr;
}

TEST_F(ServerSessions, VersionCheckIsAnsweredBeforeLogin)
{
    start_server();
    Client *c = connect_client();
    ASSERT_NE(c, nullptr);
    // The connect may still be in progress when connect_client returns; a record can be sent only
    // once the connection takes bytes.
    ASSERT_TRUE(pump_until([c] { return qel_conn_writable(c->conn.conn, c->conn.serial) > 0; }));
    // 777 is an arbitrary number that must come back in the reply's extra field. No login is sent
    // at all in this test.
    ASSERT_GT(protocol_send_version_check(c->conn, PROTOCOL_VERSION, PROTOCOL_STAMP, 777,
                                          PROTOCOL_PING_CONSTANT),
              0);
    ASSERT_TRUE(pump_until([c] { return c->count(PROTOCOL_ID_VERSION_REPLY) == 1; }));
    const VersionReplyMessage &r = c->of(PROTOCOL_ID_VERSION_REPLY)[0]->version_reply;
    EXPECT_EQ(r.version, PROTOCOL_VERSION);
    EXPECT_EQ(r.stamp, PROTOCOL_STAMP);
    EXPECT_EQ(r.extra, 777);
    EXPECT_TRUE(log_has("connect from 127.0.0.1:"));
}

TEST_F(ServerSessions, TwoClientsSeeEachOther)
{
    start_server([](ServerConfig *c) {
        strcpy(c->options.motd, "hello all");
        // The length is stored apart from the text and has to match it: "hello all" is 9 bytes.
        c->options.motd_length = 9;
    });
    Client *a = login("alice", 2352200, 48856600, 255, 0, 0);
    ASSERT_NE(a, nullptr);
    // Alice is completely served before bob connects. So she learns of him from a later change,
    // while he learns of her from the list sent to a newcomer, and both ways are tested.
    ASSERT_TRUE(pump_until([a] { return a->count(PROTOCOL_ID_SYSTEM_TEXT) == 1; }));
    Client *b = login("bob", -74006000, 40712800, 0, 0, 255);
    ASSERT_NE(b, nullptr);
    // 0 is what a client holds without a successful login, so it must not be given out as an id.
    ASSERT_NE(a->user_id, 0u);
    ASSERT_NE(a->user_id, b->user_id);
    ASSERT_TRUE(pump_until([&] {
        return a->count(PROTOCOL_ID_USER_JOINED) == 2 && b->count(PROTOCOL_ID_USER_JOINED) == 2 &&
               b->count(PROTOCOL_ID_SYSTEM_TEXT) == 1;
    }));
    // Each sees himself and the other, with the other's nickname, position and colour.
    const UserJoinedMessage *bob_at_a = joined(a, b->user_id);
    ASSERT_NE(bob_at_a, nullptr);
    EXPECT_STREQ(bob_at_a->nickname, "bob");
    EXPECT_EQ(bob_at_a->longitude, -74006000);
    EXPECT_EQ(bob_at_a->latitude, 40712800);
    EXPECT_EQ(bob_at_a->blue, 255);
    ASSERT_NE(joined(a, a->user_id), nullptr);
    ASSERT_NE(joined(b, a->user_id), nullptr);
    ASSERT_NE(joined(b, b->user_id), nullptr);
    EXPECT_STREQ(joined(b, a->user_id)->nickname, "alice");
    // The motd comes after the whole list.
    const std::vector<ServerMessage> &bm = b->messages;
    // The wait above ended with both joins and the motd received, so a motd sent ahead of the list
    // would leave a UserJoined in last place.
    EXPECT_EQ(bm.back().id, PROTOCOL_ID_SYSTEM_TEXT);
    EXPECT_STREQ(bm.back().system_text.text, "hello all");
    EXPECT_EQ(a->protocol_errors + b->protocol_errors, 0);
    EXPECT_TRUE(log_has("login user " + std::to_string(b->user_id) + " \"bob\""));
}

// Three clients are the fewest that show all roles: a sends, b gets the text, c only watches. The
// sender is shown his own flight too; the addressee is not.
TEST_F(ServerSessions, TextGoesToTheAddresseeAndItsFlightToEveryoneElse)
{
    start_server();
    Client *a = login("a", 0, 0, 200, 100, 50);
    Client *b = login("b");
    Client *c = login("c");
    ASSERT_TRUE(a && b && c);
    settle();
    ASSERT_GT(protocol_send_text(a->conn, b->user_id, "hello b", 7), 0);
    ASSERT_TRUE(pump_until([&] { return b->count(PROTOCOL_ID_TEXT_FROM) == 1; }));
    // The flights are held for a moment of server time, then go out.
    clock_advance_ms(SERVER_FLIGHT_HOLD_MS);
    ASSERT_TRUE(pump_until([&] {
        return c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) == 1 &&
               a->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) == 1;
    }));
    const TextFromMessage &t = b->of(PROTOCOL_ID_TEXT_FROM)[0]->text_from;
    EXPECT_EQ(t.sender, a->user_id);
    EXPECT_STREQ(t.text, "hello b");
    const ThirdPartyMessage &f = c->of(PROTOCOL_ID_THIRD_PARTY_MESSAGE)[0]->third_party;
    EXPECT_EQ(f.sender, a->user_id);
    EXPECT_EQ(f.addressee, b->user_id);
    EXPECT_EQ(f.red, 200); // the sender's colour
    EXPECT_EQ(f.green, 100);
    EXPECT_EQ(f.blue, 50);
    // Counts of zero prove something only after a wrongly sent record has had time to arrive.
    settle();
    EXPECT_EQ(b->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 0) << "the addressee has his TextFrom";
    EXPECT_EQ(a->count(PROTOCOL_ID_TEXT_FROM) + c->count(PROTOCOL_ID_TEXT_FROM), 0);
    // The text itself is never logged.
    for (const std::string &line : log_lines())
        EXPECT_EQ(line.find("hello b"), std::string::npos);
}

TEST_F(ServerSessions, A128ByteTextArrivesWhole)
{
    start_server();
    Client *a = login("a");
    Client *b = login("b");
    ASSERT_TRUE(a && b);
    // 128 bytes is the longest text that can be sent; with one more, the sending call itself fails
    // with a negative result.
    std::string text(128, 'x');
    text[0] = '\0'; // a zero byte is an ordinary byte on the wire
    ASSERT_GT(protocol_send_text(a->conn, b->user_id, text.data(), 128), 0);
    ASSERT_LT(protocol_send_text(a->conn, b->user_id, (text + "y").data(), 129), 0);
    ASSERT_TRUE(pump_until([&] { return b->count(PROTOCOL_ID_TEXT_FROM) == 1; }));
    const TextFromMessage &t = b->of(PROTOCOL_ID_TEXT_FROM)[0]->text_from;
    EXPECT_EQ(t.text_length, 128);
    // The text begins with a zero byte, so a string comparison would stop at once and prove
    // nothing. The length and the raw bytes are compared instead.
    EXPECT_EQ(memcmp(t.text, text.data(), 128), 0);
    settle();
    // Still one text: the refused call of 129 bytes put nothing on the wire.
    EXPECT_EQ(b->count(PROTOCOL_ID_TEXT_FROM), 1);
}

TEST_F(ServerSessions, UnknownAddresseeIsDropped)
{
    start_server();
    Client *a = login("a");
    Client *b = login("b");
    ASSERT_TRUE(a && b);
    settle();
    ASSERT_GT(protocol_send_text(a->conn, 999999, "anyone?", 7), 0);
    // This serves as a marker. Records of one connection are handled in order, so its reply shows
    // that the text before it has been dealt with. It is the second reply because login already
    // asked for one.
    ASSERT_GT(protocol_send_version_check(a->conn, PROTOCOL_VERSION, PROTOCOL_STAMP, 1, 1000), 0);
    ASSERT_TRUE(pump_until([a] { return a->count(PROTOCOL_ID_VERSION_REPLY) == 2; }));
    clock_advance_ms(SERVER_FLIGHT_HOLD_MS); // past the time a held flight would go out
    settle();
    // An unknown id is no protocol error: the addressee may have left while the text was on its
    // way, so the sender stays connected.
    EXPECT_TRUE(a->open());
    EXPECT_EQ(a->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) + b->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE),
              0);
    EXPECT_EQ(b->count(PROTOCOL_ID_TEXT_FROM), 0);
}

TEST_F(ServerSessions, TextsBeforeLoginAreIgnored)
{
    start_server();
    Client *b = login("b");
    ASSERT_NE(b, nullptr);
    Client *x = connect_client();
    // The record is built by hand: the id, the addressee, then a length byte of 2 and "hi". The
    // explicit sizes here and below count raw bytes; the announcement's last byte is zero and
    // would be lost from a plain C string.
    ASSERT_TRUE(send_raw(x, framed(be32(PROTOCOL_ID_SEND_TEXT) + be32((int32_t)b->user_id) +
                                   std::string("\x02hi", 3))));
    ASSERT_TRUE(
        send_raw(x, framed(be32(PROTOCOL_ID_ANNOUNCE) + std::string("\x01p\x01t\xff\xff\x00", 7))));
    ASSERT_GT(protocol_send_version_check(x->conn, PROTOCOL_VERSION, PROTOCOL_STAMP, 1, 1000), 0);
    // x has never logged in, so this is its first reply, and it shows that both records before it
    // were read and passed over.
    ASSERT_TRUE(pump_until([x] { return x->count(PROTOCOL_ID_VERSION_REPLY) == 1; }));
    clock_advance_ms(SERVER_FLIGHT_HOLD_MS);
    settle();
    EXPECT_TRUE(x->open());
    EXPECT_EQ(b->count(PROTOCOL_ID_TEXT_FROM), 0);
    EXPECT_EQ(b->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 0);
}

TEST_F(ServerSessions, LeavingTellsTheOthersAndIdsAreNotReused)
{
    start_server();
    Client *a = login("a");
    Client *b = login("b");
    ASSERT_TRUE(a && b);
    // Kept for the checks on the USER_LEFT message, the log and the next id, all made after b has
    // gone.
    uint32_t gone = b->user_id;
    qel_conn_close(b->conn.conn, b->conn.serial);
    ASSERT_TRUE(pump_until([a] { return a->count(PROTOCOL_ID_USER_LEFT) == 1; }));
    EXPECT_EQ(a->of(PROTOCOL_ID_USER_LEFT)[0]->user_left.user_id, gone);
    EXPECT_TRUE(log_has("logout user " + std::to_string(gone)));
    EXPECT_EQ(server_user_count(), 1);
    Client *c = login("b");
    ASSERT_NE(c, nullptr);
    // The same nickname returns with a higher id, so a late text to the old id cannot reach the
    // new user.
    EXPECT_GT(c->user_id, gone);
    // Three joins at a: himself, the first b and the second b.
    ASSERT_TRUE(pump_until([a] { return a->count(PROTOCOL_ID_USER_JOINED) == 3; }));
    settle();
    // The newcomer hears nothing of the one who left before him.
    EXPECT_EQ(c->count(PROTOCOL_ID_USER_LEFT), 0);
    // The newcomer's list holds a and himself only.
    EXPECT_EQ(c->count(PROTOCOL_ID_USER_JOINED), 2);
}

TEST_F(ServerSessions, ListsStayExactThroughHeavyChurn)
{
    start_server();
    Client *a = login("a");
    Client *b = login("b");
    ASSERT_TRUE(a && b);
    settle();
    // Users come and go faster than the change ring remembers, all between two heartbeats,
    // so the peers must rescan; then a few more changes that they replay from the ring.
    UserTable *t = &server_state.users;
    // Two of three ghosts leave at once and every third stays, so the final table differs from the
    // one the peers knew. Above 60 users the new ghost goes too. No slot is removed twice: with 60
    // present, an added ghost makes 61 and its removal 60 again, so the second condition is then
    // false.
    for (int i = 0; i < USER_CHANGE_RING * 2; i++) {
        int slot = user_table_add(t, USER_NO_SESSION, "ghost", 5, 0, 0, 1, 1, 1);
        ASSERT_GE(slot, 0);
        if (i % 3 != 0) user_table_remove(t, slot);
        if (t->count > 60) user_table_remove(t, slot);
    }
    settle();
    // Slots 2 to 11, so that a and b, who came first, stay in the table. Ten changes are few
    // enough to be replayed from the ring.
    for (int i = 0; i < 10; i++)
        user_table_remove(t, i + 2);
    settle();
    int faults = 0;
    // Whole lists are compared, which catches a user missing at the peer as well as one who should
    // have been taken off; counting messages would show neither after a rescan.
    EXPECT_EQ(view_of(a, &faults), server_users());
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(view_of(b, &faults), server_users());
    EXPECT_EQ(faults, 0);
    // A client who arrives after the churn gets the list from the table as it is now and must end
    // up with the same view.
    Client *c = login("c");
    ASSERT_NE(c, nullptr);
    settle();
    EXPECT_EQ(view_of(c, &faults), server_users());
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(a->protocol_errors + b->protocol_errors + c->protocol_errors, 0);
}

// Logged-in sessions that hold a copy of the list they were told.
int sessions_with_copies()
{
    int n = 0;
    for (int i = 0; i < server_state.session_capacity; i++) {
        const Session *s = &server_state.sessions[i];
        if (s->in_use && session_logged_in(s) && s->known != nullptr) n++;
    }
    return n;
}

// A peer that knows the whole list holds no copy of it once the list has rested: a few
// changes reach it from the change ring alone, more take a copy rebuilt from the table that
// it keeps while the list goes on changing.
TEST_F(ServerSessions, PeersInStepHoldNoListCopyYetHearEveryChange)
{
    start_server();
    Client *a = login("a");
    Client *b = login("b");
    ASSERT_TRUE(a && b);
    settle();
    clock_advance_ms(SERVER_LIST_COPY_REST_MS);
    settle();
    EXPECT_EQ(sessions_with_copies(), 0);
    UserTable *t = &server_state.users;
    int faults = 0;
    for (int changes : {3, SERVER_CHANGES_WITHOUT_COPY + 1, 500}) {
        for (int i = 0; i < changes; i++) {
            int slot = user_table_add(t, USER_NO_SESSION, "ghost", 5, 0, 0, 1, 1, 1);
            ASSERT_GE(slot, 0);
            if (i % 2 == 1) user_table_remove(t, slot);
            if (t->count > 40) user_table_remove(t, slot);
        }
        settle();
        EXPECT_EQ(view_of(a, &faults), server_users()) << changes << " changes";
        EXPECT_EQ(view_of(b, &faults), server_users()) << changes << " changes";
        EXPECT_EQ(faults, 0);
        if (changes > SERVER_CHANGES_WITHOUT_COPY) {
            EXPECT_EQ(sessions_with_copies(), 2);
        }
        clock_advance_ms(SERVER_LIST_COPY_REST_MS);
        settle();
        EXPECT_EQ(sessions_with_copies(), 0) << changes << " changes";
    }
    EXPECT_EQ(a->protocol_errors + b->protocol_errors, 0);
}

// More changes between two looks than the table keeps the earlier ids of: what such a peer
// knows is lost, so it is closed (its client logs in again and is told the list anew),
// while a newcomer still gets the exact list.
TEST_F(ServerSessions, APeerFurtherBehindThanTheKeptChangesIsClosed)
{
    start_server();
    Client *a = login("a");
    ASSERT_NE(a, nullptr);
    settle();
    clock_advance_ms(SERVER_LIST_COPY_REST_MS); // its copy of the list goes back
    settle();
    ASSERT_EQ(sessions_with_copies(), 0);
    UserTable *t = &server_state.users;
    for (int i = 0; i < USER_UNDO_RING + 2; i++) {
        int slot = user_table_add(t, USER_NO_SESSION, "ghost", 5, 0, 0, 1, 1, 1);
        ASSERT_GE(slot, 0);
        if (i % 3 != 0 || t->count > 20) user_table_remove(t, slot);
    }
    ASSERT_TRUE(pump_until([&] { return !a->open(); }));
    Client *c = login("c");
    ASSERT_NE(c, nullptr);
    settle();
    int faults = 0;
    EXPECT_EQ(view_of(c, &faults), server_users());
    EXPECT_EQ(faults, 0);
}

// One login the server must refuse. name only labels the case in a failure message; the other
// fields are sent.
struct RefusedLogin {
    const char *name;
    std::string nickname;
    int32_t longitude, latitude;
};

TEST_F(ServerSessions, BadLoginsAreRefusedAndClosed)
{
    start_server();
    Client *watcher = login("watcher");
    ASSERT_NE(watcher, nullptr);
    // Positions are in millionths of a degree, so 180000001 and -90000001 lie one step beyond 180
    // degrees east and 90 degrees south. Each case has a single fault, so no other rule can cause
    // its refusal.
    const RefusedLogin cases[] = {
        {"empty nickname", "", 0, 0},
        {"control bytes", "bad\nnick", 0, 0},
        {"longitude", "far", 180000001, 0},
        {"latitude", "far", 0, -90000001},
    };
    for (const RefusedLogin &r : cases) {
        // Every case needs its own connection, because the server closes it after the refusal.
        Client *c = connect_client();
        ASSERT_TRUE(
            pump_until([c] { return qel_conn_writable(c->conn.conn, c->conn.serial) > 0; }));
        protocol_send_login(c->conn, r.nickname.data(), (int)r.nickname.size(), r.longitude,
                            r.latitude, 1, 2, 3);
        // login_result is -1 until an answer arrives. The client must be told the result first and
        // lose the connection after that, not simply be cut off.
        ASSERT_TRUE(pump_until([c] { return c->login_result != -1; })) << r.name;
        EXPECT_NE(c->login_result, 0) << r.name;
        EXPECT_EQ(c->user_id, 0u);
        EXPECT_TRUE(pump_until([c] { return !c->open(); })) << r.name;
    }
    settle();
    // The one join is the watcher's own: nobody hears of a refused login.
    EXPECT_EQ(watcher->count(PROTOCOL_ID_USER_JOINED), 1);
    EXPECT_EQ(server_user_count(), 1);
    // The newline in the nickname is logged as the four characters \x0a, so a nickname cannot
    // break a log entry in two.
    EXPECT_TRUE(log_has("refused login \"bad\\x0anick\""));
}

TEST_F(ServerSessions, DemoUsersAreOnTheGlobeAndAnswer)
{
    // The configuration gets only the address of this list, so it is static and outlives the test
    // body. A static also keeps its contents when the test is repeated in one process, hence the
    // count set back to 0.
    static CityList cities;
    cities.count = 0;
    const char *names[] = {"Lima", "Oslo", "Pune"};
    for (const char *n : names) {
        City *city = &cities.cities[cities.count++];
        strcpy(city->name, n);
        city->name_length = (int32_t)strlen(n);
        // count has already been raised for this city, so the three lie at 1, 2 and 3 degrees
        // east.
        city->longitude = 1000000 * cities.count;
        city->latitude = 0;
    }
    start_server([](ServerConfig *c) {
        c->options.demo_users = 3;
        c->cities = &cities;
    });
    // Demo users count as users although no client has connected yet.
    EXPECT_EQ(server_user_count(), 3);
    Client *a = login("a");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(pump_until([a] { return a->count(PROTOCOL_ID_USER_JOINED) == 4; }));
    uint32_t demo_id = 0;
    // The loop ends with the last demo user in the list; any of the three would do.
    for (const ServerMessage *m : a->of(PROTOCOL_ID_USER_JOINED))
        if (m->user_joined.user_id != a->user_id) demo_id = m->user_joined.user_id;
    // A text to a demo user is answered with a TextFrom; and demo users write to each other
    // every few seconds of server time (both well before any of them leaves).
    ASSERT_GT(protocol_send_text(a->conn, demo_id, "hi there", 8), 0);
    auto answered = [&] {
        for (const ServerMessage *m : a->of(PROTOCOL_ID_TEXT_FROM))
            if (m->text_from.sender == demo_id && strstr(m->text_from.text, "Thanks")) return true;
        return false;
    };
    // At most 60 steps of 100 ms, that is 6 s of server time, ending early once both things have
    // been seen. The clock moves in small steps with pumping between them, so the server can act
    // at each moment instead of jumping over it.
    for (int i = 0; i < 60 && !(answered() && a->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) > 1); i++) {
        clock_advance_ms(100);
        pump(5);
    }
    EXPECT_TRUE(answered());
    // One ThirdPartyMessage is the flight of our own text; the others are the demo users'.
    EXPECT_GT(a->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 1);
    EXPECT_EQ(a->protocol_errors, 0);
}

} // namespace
