// The server's side of a cluster, with the cluster link replaced by a recording hook table:
// users of other servers are on every list, a text to one of them and every flight and
// announcement go to the hooks, and what other servers pass on reaches the peers here by the
// server's own delivery rules.
#include "tests/integration/server/server_harness.h"

#include "server/cluster_deliver.h"
#include "server/cluster_hooks.h"
#include "server/server_session.h"

#include <string.h>
#include <string>

namespace
{

using namespace sh;

// Plays the cluster link for a server that believes it is node 1. The fake hooks write what the
// server hands out into the global recorded, and the tests feed in what another node would send by
// calling the cluster_deliver functions or by changing the user table directly. The fixture
// installs the hooks before the server starts and clears them after it has stopped. User ids carry
// the node in their top byte, so 0x02000007 is number 7 on node 2.
const uint32_t remote_id = 0x02000007; // a user of node 2
struct Recorded {
    int starts = 0, ticks = 0, stops = 0;
    std::vector<std::string> texts; // "from to text"
    std::vector<std::pair<uint32_t, uint32_t>> flights;
    std::vector<std::string> announcements;
} recorded;

// Does two things the tests depend on: it moves the last id to the start of node 1's range, so
// that users who log in here get ids with 1 in the top byte, and it puts one remote user in the
// table before any client arrives. It reports failure with -1 if the table does not take him.
int fake_start(char *, int)
{
    recorded.starts++;
    server_state.users.last_id = 0x01000000; // node 1
    return user_table_add_remote(&server_state.users, remote_id, "remote", 6, 5, 6, 7, 8, 9) >= 0
               ? 0
               : -1;
}
void fake_tick(int64_t)
{
    recorded.ticks++;
}
void fake_stop(void)
{
    recorded.stops++;
}
void fake_text(uint32_t from, uint32_t to, const char *text, int length)
{
    // The string is built from the given length, so the hook does not rely on a terminator.
    recorded.texts.push_back(std::to_string(from) + " " + std::to_string(to) + " " +
                             std::string(text, (size_t)length));
}
void fake_flight(const ThirdPartyMessage *m)
{
    recorded.flights.push_back({m->sender, m->addressee});
}
void fake_announce(const SystemTextMessage *m)
{
    recorded.announcements.push_back(std::string(m->text, (size_t)m->text_length));
}

// Builds a message as node 2 would send it. The text is copied without its terminator and without
// a length check, so it must be shorter than m.text; the memset leaves a zero byte behind it.
ClusterMessage from_node_2(uint8_t kind, uint32_t from, uint32_t to, const char *text)
{
    ClusterMessage m;
    memset(&m, 0, sizeof m);
    m.kind = kind;
    m.node = 2;
    m.instance = 1;
    m.from = from;
    m.to = to;
    m.text_length = (int32_t)strlen(text);
    memcpy(m.text, text, (size_t)m.text_length);
    return m;
}

class ServerCluster : public ServerTest
{
  protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // recorded is shared by all tests in this file, so counts from the test before have to be
        // cleared.
        recorded = Recorded();
        // The table must be filled before start_server(), because the start hook runs during the
        // start. The entries are positional and have to follow the order of the members.
        cluster_hooks = {fake_start,  fake_tick,     fake_stop, fake_text,
                         fake_flight, fake_announce, nullptr};
        start_server([](ServerConfig *c) {
            snprintf(c->options.cluster_urls, sizeof c->options.cluster_urls, "nats://test");
            c->options.node_id = 1;
            c->options.world_users = 8;
            c->options.verbose = 1;
        });
    }
    void TearDown() override
    {
        // The server stops in here and calls the stop hook, so the count can be checked only
        // afterwards, and the table may be cleared only after that.
        ServerTest::TearDown();
        EXPECT_EQ(recorded.stops, 1);
        cluster_hooks = {};
    }
};

TEST_F(ServerCluster, UsersOfOtherServersAreListedAndTextsToThemGoToTheirServer)
{
    EXPECT_EQ(recorded.starts, 1);
    Client *a = login("alice");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->user_id >> 24, 1u) << "the id carries the node id";
    // The two entries are alice herself and the remote user added by fake_start().
    ASSERT_TRUE(pump_until([&] {
        int faults = 0;
        return view_of(a, &faults).size() == 2;
    }));
    ASSERT_GT(protocol_send_text(a->conn, remote_id, "hi there", 8), 0);
    ASSERT_TRUE(pump_until([&] { return recorded.texts.size() == 1; }));
    EXPECT_EQ(recorded.texts[0],
              std::to_string(a->user_id) + " " + std::to_string(remote_id) + " hi there");
    // There is no separate wait for the flight: it must have been handed over by the time the wait
    // for the text ends.
    ASSERT_EQ(recorded.flights.size(), 1u);
    EXPECT_EQ(recorded.flights[0], std::make_pair(a->user_id, remote_id));
    clock_advance_ms(SERVER_FLIGHT_HOLD_MS); // flights are held that long
    ASSERT_TRUE(pump_until([&] { return a->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) == 1; }))
        << "the sender sees his text fly, as on one server";
    EXPECT_GT(recorded.ticks, 0);
    // The remote user leaves (his server said so): UserLeft here.
    user_table_remove(&server_state.users, user_table_find(&server_state.users, remote_id));
    ASSERT_TRUE(pump_until([&] { return a->count(PROTOCOL_ID_USER_LEFT) == 1; }));
}

TEST_F(ServerCluster, WhatOtherServersPassOnReachesThePeersHere)
{
    Client *a = login("alice");
    Client *b = login("bob");
    ASSERT_NE(b, nullptr);
    settle();
    ClusterMessage text = from_node_2(CLUSTER_TEXT, remote_id, a->user_id, "from afar");
    cluster_deliver_text(&text);
    // The id has node 1 in its top byte, so it belongs to this server, but nobody logged in holds
    // it.
    ClusterMessage gone = from_node_2(CLUSTER_TEXT, remote_id, 0x01000999, "to nobody");
    cluster_deliver_text(&gone); // a user who left: dropped
    // A flight only names its two ends, so its text is empty.
    ClusterMessage flight = from_node_2(CLUSTER_FLIGHT, remote_id, a->user_id, "");
    cluster_deliver_flight(&flight);
    ClusterMessage announce = from_node_2(CLUSTER_ANNOUNCE, 0, 0, "maintenance at noon");
    cluster_deliver_announce(&announce);
    clock_advance_ms(SERVER_FLIGHT_HOLD_MS);
    ASSERT_TRUE(pump_until([&] {
        return a->count(PROTOCOL_ID_TEXT_FROM) == 1 &&
               b->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE) == 1 &&
               a->count(PROTOCOL_ID_SYSTEM_TEXT) >= 1 && b->count(PROTOCOL_ID_SYSTEM_TEXT) >= 1;
    }));
    // Gives anything delivered by mistake time to arrive before the checks for zero below.
    settle();
    const ServerMessage *got = a->of(PROTOCOL_ID_TEXT_FROM)[0];
    EXPECT_EQ(got->text_from.sender, remote_id);
    EXPECT_STREQ(got->text_from.text, "from afar");
    EXPECT_EQ(a->count(PROTOCOL_ID_THIRD_PARTY_MESSAGE), 0) << "the addressee got the text itself";
    EXPECT_EQ(b->count(PROTOCOL_ID_TEXT_FROM), 0);
    // The log prints ids in decimal: 33554439 is 0x02000007, the remote sender, and 16779673 is
    // 0x01000999, the missing addressee.
    EXPECT_TRUE(log_has("dropped a text from user 33554439: no user 16779673 here"));
    EXPECT_TRUE(recorded.texts.empty() && recorded.announcements.empty())
        << "nothing from elsewhere is passed on again";
}

} // namespace
