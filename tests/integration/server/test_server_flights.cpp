// Flights held per peer: many go out in one write within the hold time of server time, in
// front of any other record to that peer, at once when the buffer is full, and never to a
// peer that is gone or closing. The injected clock stands still unless a test moves it.
#include "tests/integration/server/server_harness.h"

#include "server/server_session.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{

using namespace sh;

class ServerFlights : public ServerTest
{
  protected:
    // The server's session of a logged-in user, or null.
    static Session *session_of_user(uint32_t id)
    {
        for (int i = 0; i < server_state.session_capacity; i++) {
            Session *s = &server_state.sessions[i];
            if (s->in_use && s->user_id == id) return s;
        }
        return nullptr;
    }
    // Bytes of one ThirdPartyMessage record with its length.
    static int flight_bytes()
    {
        ThirdPartyMessage m = {1, 2, 3, 4, 5};
        unsigned char area[PROTOCOL_LARGEST_PAYLOAD];
        return protocol_pack_third_party_message(area, (int)sizeof area, &m) + 2;
    }
    // The addressees of the flights c was shown, in order.
    static std::vector<uint32_t> flights_to(const Client *c)
    {
        std::vector<uint32_t> out;
        for (const ServerMessage *m : c->of(PROTOCOL_ID_THIRD_PARTY_MESSAGE))
            out.push_back(m->third_party.addressee);
        return out;
    }
    // When the flights held for this peer fall due.
    static int64_t c_due(const Session *s)
    {
        return flight_hold_due_in_slot(&s->flights, s->flush_slot_ms);
    }
    static int index_of(const Client *c, int32_t id, int nth = 0)
    {
        for (size_t i = 0; i < c->messages.size(); i++)
            if (c->messages[i].id == id && nth-- == 0) return (int)i;
        return -1;
    }
    // a, b and c logged in on a server that shows 20 flight records a second (two saved up
    // at most: one flight to the two others), the clock at the start of a window of the
    // flights' hold time. False when a login failed.
    bool three_at_flight_rate_20(Client **a, Client **b, Client **c)
    {
        start_server([](ServerConfig *config) {
            config->options.rate_burst = 1000;
            config->options.rate_per_second = 1000;
            config->options.flight_rate = 20;
        });
        *a = login("a");
        *b = login("b");
        *c = login("c");
        if (!*a || !*b || !*c) return false;
        settle();
        clock_advance_ms(SERVER_FLIGHT_HOLD_MS - server_now_ms() % SERVER_FLIGHT_HOLD_MS);
        return true;
    }
    void start_unlimited()
    {
        start_server([](ServerConfig *c) {
            c->options.rate_burst = 1000;
            c->options.rate_per_second = 1000;
            c->options.verbose = 1; // the count of dropped messages is logged
        });
    }
};

TEST_F(ServerFlights, FlightsToOnePeerLeaveTogetherWithinTheHoldTime)
{
    start_server();
    Client *a = login("a");
    Client *b = login("b");
    Client *c = login("c"); // only watches
    Client *d = login("d");
    ASSERT_TRUE(a && b && c && d);
    settle();
    for (int i = 0; i < 3; i++) {
        ASSERT_GT(protocol_send_text(a->conn, b->user_id, "to b", 4), 0);
        ASSERT_GT(protocol_send_text(a->conn, d->user_id, "to d", 4), 0);
    }
    ASSERT_TRUE(pump_until([&] {
        return b->count(PROTOCOL_ID_TEXT_FROM) == 3 && d->count(PROTOCOL_ID_TEXT_FROM) == 3;
    }));
    pump(50);
    // All six wait in c's buffer while no server time passes.
    const Session *sc = session_of_user(c->user_id);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->flights.count, 6);
    EXPECT_EQ(sc->flights.used, 6 * flight_bytes());
    EXPECT_EQ(c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 0);
    // They fall due at c's own slot of the hold time: within it, never later; the loop may
    // wait no longer than the earliest peer's.
    const int wait = (int)(c_due(sc) - server_now_ms());
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, SERVER_FLIGHT_HOLD_MS);
    EXPECT_LE(server_rest_ms(SERVER_FLIGHT_HOLD_MS + 5), wait);
    clock_advance_ms(wait - 1);
    pump(50);
    EXPECT_EQ(c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 0);
    EXPECT_EQ(server_rest_ms(5), 1) << "the loop must not wait past the due time";
    clock_advance_ms(1);
    ASSERT_TRUE(pump_until([&] { return c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) == 6; }));
    const std::vector<uint32_t> order = {b->user_id, d->user_id, b->user_id,
                                         d->user_id, b->user_id, d->user_id};
    EXPECT_EQ(flights_to(c), order);
    EXPECT_EQ(sc->flights.used, 0);
    clock_advance_ms(SERVER_FLIGHT_HOLD_MS); // every other peer's slot has passed too
    ASSERT_TRUE(pump_until([&] { return a->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) == 6; }))
        << "the sender sees his own";

    // The window counts from the oldest flight held, not from the newest.
    ASSERT_GT(protocol_send_text(a->conn, b->user_id, "later", 5), 0);
    ASSERT_TRUE(pump_until([&] { return b->count(PROTOCOL_ID_TEXT_FROM) == 4; }));
    const int later_wait = (int)(c_due(sc) - server_now_ms());
    EXPECT_LE(later_wait, SERVER_FLIGHT_HOLD_MS);
    clock_advance_ms(later_wait / 2);
    ASSERT_GT(protocol_send_text(a->conn, d->user_id, "later", 5), 0);
    ASSERT_TRUE(pump_until([&] { return d->count(PROTOCOL_ID_TEXT_FROM) == 4; }));
    pump(50);
    EXPECT_EQ(c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 6);
    EXPECT_EQ(c_due(sc) - server_now_ms(), later_wait - later_wait / 2);
    clock_advance_ms(later_wait - later_wait / 2);
    ASSERT_TRUE(pump_until([&] { return c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) == 8; }));
    EXPECT_EQ(server_rest_ms(5), 5) << "nothing is held any more";
    EXPECT_EQ(a->protocol_errors + b->protocol_errors + c->protocol_errors + d->protocol_errors, 0);
}

TEST_F(ServerFlights, AnyOtherRecordTakesTheHeldFlightsOutFirst)
{
    start_server();
    Client *a = login("a");
    Client *b = login("b");
    Client *c = login("c");
    ASSERT_TRUE(a && b && c);
    settle();
    // a's flight to b waits for c; then b writes to c: the flight comes first, at once.
    ASSERT_GT(protocol_send_text(a->conn, b->user_id, "one", 3), 0);
    ASSERT_TRUE(pump_until([&] { return b->count(PROTOCOL_ID_TEXT_FROM) == 1; }));
    pump(20);
    ASSERT_EQ(c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 0);
    ASSERT_GT(protocol_send_text(b->conn, c->user_id, "two", 3), 0);
    ASSERT_TRUE(pump_until([&] { return c->count(PROTOCOL_ID_TEXT_FROM) == 1; }));
    ASSERT_EQ(c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 1);
    EXPECT_LT(index_of(c, PROTOCOL_ID_THIRD_PARTY_MESSAGE), index_of(c, PROTOCOL_ID_TEXT_FROM));
    EXPECT_EQ(c->of(PROTOCOL_ID_THIRD_PARTY_MESSAGE)[0]->third_party.sender, a->user_id);

    // So does a direct reply, and the user list: a's next flight is in front of c's
    // VersionReply, and the flights held for a in front of a newcomer's UserJoined.
    ASSERT_GT(protocol_send_text(a->conn, b->user_id, "three", 5), 0);
    ASSERT_TRUE(pump_until([&] { return b->count(PROTOCOL_ID_TEXT_FROM) == 2; }));
    int replies = c->count(PROTOCOL_ID_VERSION_REPLY);
    ASSERT_GT(protocol_send_version_check(c->conn, PROTOCOL_VERSION, PROTOCOL_STAMP, 9, 1000), 0);
    ASSERT_TRUE(pump_until([&] { return c->count(PROTOCOL_ID_VERSION_REPLY) == replies + 1; }));
    ASSERT_EQ(c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 2);
    EXPECT_LT(index_of(c, PROTOCOL_ID_THIRD_PARTY_MESSAGE, 1),
              index_of(c, PROTOCOL_ID_VERSION_REPLY, replies));
    int joined = a->count(PROTOCOL_ID_USER_JOINED);
    int held = session_of_user(a->user_id)->flights.count;
    ASSERT_EQ(held, 3); // "one", "two" and "three"
    ASSERT_EQ(a->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 0);
    Client *e = login("e");
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(pump_until([&] { return a->count(PROTOCOL_ID_USER_JOINED) == joined + 1; }));
    ASSERT_EQ(a->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), held);
    EXPECT_LT(index_of(a, PROTOCOL_ID_THIRD_PARTY_MESSAGE, held - 1),
              index_of(a, PROTOCOL_ID_USER_JOINED, joined));
    EXPECT_EQ(a->protocol_errors + b->protocol_errors + c->protocol_errors, 0);
}

TEST_F(ServerFlights, ListChangesRestTogetherAndNoLongerThanTheWindow)
{
    start_server();
    Client *a = login("a");
    ASSERT_NE(a, nullptr);
    settle();
    const Session *sa = session_of_user(a->user_id);
    ASSERT_NE(sa, nullptr);
    // pump() leaves the rest to the clock, which only this test moves.
    auto pump_while_short = [&](int joined) {
        for (int i = 0; i < 20000 && a->count(PROTOCOL_ID_USER_JOINED) < joined; i++)
            pump(1);
        return a->count(PROTOCOL_ID_USER_JOINED) == joined;
    };
    UserTable *t = &server_state.users;
    const int before = a->count(PROTOCOL_ID_USER_JOINED);
    ASSERT_GE(user_table_add(t, USER_NO_SESSION, "one", 3, 0, 0, 1, 1, 1), 0);
    pump(50);
    EXPECT_EQ(sa->held_list, 1);
    // A second change within the rest starts it again: both wait for the quiet.
    clock_advance_ms(SERVER_LIST_REST_MS - 1);
    ASSERT_GE(user_table_add(t, USER_NO_SESSION, "two", 3, 0, 0, 1, 1, 1), 0);
    pump(50);
    clock_advance_ms(SERVER_LIST_REST_MS - 1);
    pump(50);
    EXPECT_EQ(a->count(PROTOCOL_ID_USER_JOINED), before);
    EXPECT_EQ(sa->held_list, 2);
    EXPECT_EQ(server_rest_ms(SERVER_FLIGHT_HOLD_MS), 1) << "the loop must not wait past the rest";
    clock_advance_ms(1);
    ASSERT_TRUE(pump_while_short(before + 2)) << "they leave together once the list rests";
    EXPECT_EQ(sa->held_list, 0);

    // Changes that never rest still leave within the peer's window of the oldest one.
    const int streamed = a->count(PROTOCOL_ID_USER_JOINED);
    int64_t first = server_now_ms();
    int added = 0;
    while (a->count(PROTOCOL_ID_USER_JOINED) == streamed &&
           server_now_ms() - first <= SERVER_FLIGHT_HOLD_MS) {
        ASSERT_GE(user_table_add(t, USER_NO_SESSION, "crowd", 5, 0, 0, 1, 1, 1), 0);
        added++;
        pump(50);
        clock_advance_ms(SERVER_LIST_REST_MS - 1);
    }
    EXPECT_GT(a->count(PROTOCOL_ID_USER_JOINED), streamed) << "held past the window";
    EXPECT_GT(added, 2) << "a crowd shares one write";
    EXPECT_EQ(a->protocol_errors, 0);
}

TEST_F(ServerFlights, AFullBufferGoesOutWithoutWaiting)
{
    start_unlimited();
    Client *a = login("a");
    Client *b = login("b");
    Client *c = login("c");
    ASSERT_TRUE(a && b && c);
    settle();
    const int fit = SERVER_FLIGHT_BUFFER / flight_bytes();
    ASSERT_GT(fit, 1);
    // `fit` flights fill c's buffer: they leave at once, with no server time passing.
    for (int i = 0; i < fit; i++)
        ASSERT_GT(protocol_send_text(a->conn, b->user_id, "x", 1), 0);
    ASSERT_TRUE(pump_until([&] { return c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) == fit; }));
    EXPECT_EQ(b->count(PROTOCOL_ID_TEXT_FROM), fit);
    EXPECT_EQ(session_of_user(c->user_id)->flights.used, 0);
    // The next one waits for the hold time again.
    ASSERT_GT(protocol_send_text(a->conn, b->user_id, "x", 1), 0);
    ASSERT_TRUE(pump_until([&] { return b->count(PROTOCOL_ID_TEXT_FROM) == fit + 1; }));
    pump(50);
    EXPECT_EQ(c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), fit);
    EXPECT_EQ(session_of_user(c->user_id)->flights.count, 1);
    clock_advance_ms(SERVER_FLIGHT_HOLD_MS);
    ASSERT_TRUE(pump_until([&] { return c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) == fit + 1; }));
    EXPECT_EQ(c->protocol_errors, 0);
}

// Whether the page of a session's held-flight buffer is resident.
bool flight_page_resident(const Session *s)
{
    uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    void *start = reinterpret_cast<void *>((uintptr_t)s->flights.bytes & ~(page - 1));
    unsigned char state = 0;
    EXPECT_EQ(mincore(start, page, &state), 0);
    return (state & 1) != 0;
}

TEST_F(ServerFlights, AQuietPeersBufferGoesBackAndServesItsNextFlights)
{
    start_unlimited();
    Client *a = login("a");
    Client *b = login("b");
    Client *c = login("c");
    ASSERT_TRUE(a && b && c);
    settle();
    auto flights_shown = [&](int n) {
        int texts = b->count(PROTOCOL_ID_TEXT_FROM);
        int seen = c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE);
        for (int i = 0; i < n; i++)
            EXPECT_GT(protocol_send_text(a->conn, b->user_id, "x", 1), 0);
        if (!pump_until([&] { return b->count(PROTOCOL_ID_TEXT_FROM) == texts + n; })) return false;
        clock_advance_ms(SERVER_FLIGHT_HOLD_MS);
        return pump_until([&] { return c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) == seen + n; });
    };
    ASSERT_TRUE(flights_shown(2));
    const Session *sc = session_of_user(c->user_id);
    ASSERT_NE(sc, nullptr);
    EXPECT_TRUE(flight_page_resident(sc));
    // A peer with flights every second keeps its buffer...
    clock_advance_ms(SERVER_FLIGHT_REST_MS / 2);
    pump(20);
    EXPECT_TRUE(sc->flights.touched);
    ASSERT_TRUE(flights_shown(1));
    clock_advance_ms(SERVER_FLIGHT_REST_MS - SERVER_FLIGHT_HOLD_MS - 1);
    pump(20);
    EXPECT_TRUE(sc->flights.touched);
    // ...a quiet one gives its pages back, and the next flights still arrive whole.
    clock_advance_ms(SERVER_FLIGHT_HOLD_MS + 1);
    pump(20);
    EXPECT_FALSE(sc->flights.touched);
    EXPECT_FALSE(flight_page_resident(sc));
    ASSERT_TRUE(flights_shown(3));
    EXPECT_EQ(flights_to(c), std::vector<uint32_t>(6, b->user_id));
    EXPECT_EQ(c->protocol_errors, 0);
}

TEST_F(ServerFlights, AGonePeersHeldFlightsAreDroppedNotPassedOn)
{
    start_unlimited();
    Client *a = login("a");
    Client *b = login("b");
    Client *c = login("c");
    ASSERT_TRUE(a && b && c);
    settle();
    for (int i = 0; i < 3; i++)
        ASSERT_GT(protocol_send_text(a->conn, b->user_id, "x", 1), 0);
    ASSERT_TRUE(pump_until([&] { return b->count(PROTOCOL_ID_TEXT_FROM) == 3; }));
    Session *sc = session_of_user(c->user_id);
    ASSERT_NE(sc, nullptr);
    ASSERT_EQ(sc->flights.count, 3);
    // c leaves; the newcomer gets c's session record and must not inherit its flights.
    qel_conn_close(c->conn.conn, c->conn.serial);
    ASSERT_TRUE(pump_until([] { return server_user_count() == 2; }));
    EXPECT_EQ(sc->flights.used, 0);
    EXPECT_TRUE(log_has("3 optional messages were dropped"));
    Client *d = login("d");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(session_of_user(d->user_id), sc);
    clock_advance_ms(SERVER_FLIGHT_HOLD_MS);
    settle();
    EXPECT_EQ(d->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 0);
    EXPECT_EQ(a->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 3) << "the others' flights went out";
    EXPECT_EQ(d->protocol_errors, 0);
}

TEST_F(ServerFlights, APeerTheServerClosesGetsNoHeldFlight)
{
    start_server([](ServerConfig *c) {
        ASSERT_EQ(password_hash_make(&c->announce, "right", 5, PASSWORD_MIN_ITERATIONS), 0);
    });
    Client *a = login("a");
    Client *b = login("b");
    Client *c = login("c");
    ASSERT_TRUE(a && b && c);
    settle();
    int texts = c->count(PROTOCOL_ID_SYSTEM_TEXT); // the motd
    for (int i = 1; i < SERVER_WRONG_PASSWORDS_MAX; i++)
        ASSERT_GT(protocol_send_announce(c->conn, "wrong", 5, "no", 2, 1, 2, 3), 0);
    ASSERT_TRUE(pump_until([&] {
        return c->count(PROTOCOL_ID_SYSTEM_TEXT) == texts + SERVER_WRONG_PASSWORDS_MAX - 1;
    }));
    clock_advance_ms(8000); // the address's back-off after four wrong passwords
    // A flight waits for c; then c's last wrong password closes it without a reply. Its
    // connection still flushes what was written, but the held flight is not among it.
    ASSERT_GT(protocol_send_text(a->conn, b->user_id, "x", 1), 0);
    ASSERT_TRUE(pump_until([&] { return b->count(PROTOCOL_ID_TEXT_FROM) == 1; }));
    ASSERT_EQ(session_of_user(c->user_id)->flights.count, 1);
    ASSERT_GT(protocol_send_announce(c->conn, "wrong", 5, "no", 2, 1, 2, 3), 0);
    ASSERT_TRUE(pump_until([c] { return !c->open(); }));
    clock_advance_ms(SERVER_FLIGHT_HOLD_MS);
    ASSERT_TRUE(pump_until([&] { return a->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) == 1; }));
    EXPECT_EQ(c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 0);
    EXPECT_TRUE(log_has("five wrong announce passwords"));
}

// Past the flight rate whole flights are left out until the allowance has grown again, and
// the texts still reach their addressees.
TEST_F(ServerFlights, PastTheFlightRateWholeFlightsAreLeftOutAndTextsStillGo)
{
    Client *a, *b, *c;
    ASSERT_TRUE(three_at_flight_rate_20(&a, &b, &c));
    for (int i = 0; i < 3; i++)
        ASSERT_GT(protocol_send_text(a->conn, b->user_id, "in one window", 13), 0);
    ASSERT_TRUE(pump_until([&] { return b->count(PROTOCOL_ID_TEXT_FROM) == 3; }));
    clock_advance_ms(SERVER_FLIGHT_HOLD_MS); // the next window, and the held flights are due
    ASSERT_GT(protocol_send_text(a->conn, b->user_id, "in the next", 11), 0);
    ASSERT_TRUE(pump_until([&] { return b->count(PROTOCOL_ID_TEXT_FROM) == 4; }));
    clock_advance_ms(SERVER_FLIGHT_HOLD_MS);
    ASSERT_TRUE(pump_until([&] { return c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) >= 2; }));
    pump(50);
    EXPECT_EQ(c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 2) << "one flight in each window";
    EXPECT_EQ(a->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 2);
    EXPECT_EQ(b->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 0) << "the addressee sees the text";
    EXPECT_EQ(server_state.flights_left_out, 2u);
    EXPECT_TRUE(log_has("note: more flights than --flight-rate 20 a second"));
}

// The allowance grows every millisecond, so the flights shown under overload spread over time
// rather than all coming at the start of a window of the hold time.
TEST_F(ServerFlights, TheFlightAllowanceGrowsEveryMillisecond)
{
    Client *a, *b, *c;
    ASSERT_TRUE(three_at_flight_rate_20(&a, &b, &c)); // 0.02 records a millisecond
    for (int i = 0; i < 2; i++)
        ASSERT_GT(protocol_send_text(a->conn, b->user_id, "spent", 5), 0);
    ASSERT_TRUE(pump_until([&] { return b->count(PROTOCOL_ID_TEXT_FROM) == 2; }));
    EXPECT_EQ(server_state.flights_left_out, 1u);
    clock_advance_ms(SERVER_FLIGHT_HOLD_MS / 2); // half the hold time: one record's worth
    ASSERT_GT(protocol_send_text(a->conn, b->user_id, "grown", 5), 0);
    ASSERT_TRUE(pump_until([&] { return b->count(PROTOCOL_ID_TEXT_FROM) == 3; }));
    clock_advance_ms(SERVER_FLIGHT_HOLD_MS);
    ASSERT_TRUE(pump_until([&] { return c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) >= 2; }));
    pump(50);
    EXPECT_EQ(c->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 2);
    EXPECT_EQ(server_state.flights_left_out, 1u);
}

} // namespace
