// The world's user list across servers: changes in order, lists, silence, restarts and a
// duplicate node id, with the servers' messages carried by a fake network.
#include "server/cluster_presence.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace
{

struct Sent {
    uint8_t node; // 0: to every server
    ClusterMessage m;
};

std::vector<Sent> network;
void to_world(const ClusterMessage *m)
{
    network.push_back({0, *m});
}
void to_node(uint8_t node, const ClusterMessage *m)
{
    network.push_back({node, *m});
}
const PresenceLink link = {to_world, to_node};

struct Server {
    UserTable users;
    ClusterPresence presence;
    Server(uint8_t node, uint64_t instance)
    {
        user_table_create(&users, 16);
        users.last_id = (uint32_t)node << CLUSTER_NODE_SHIFT;
        presence_create(&presence, &link, &users, node, instance);
    }
    ~Server()
    {
        presence_destroy(&presence);
        user_table_destroy(&users);
    }
    int join(const char *nickname)
    {
        return user_table_add(&users, 0, nickname, (int32_t)strlen(nickname), 1, 2, 3, 4, 5);
    }
    int remote_count(uint8_t node) const
    {
        int n = 0;
        for (int i = 0; i < users.capacity; i++)
            if (users.slots[i].id != 0 && users.slots[i].session == USER_REMOTE &&
                cluster_node_of(users.slots[i].id) == node)
                n++;
        return n;
    }
};

// Hands every message to the servers it is for (never back to its sender), until none is left.
// A message may be dropped on the way: drop(index of the message) says so.
void carry(std::vector<Server *> servers, int64_t now_ms, bool (*drop)(int) = nullptr)
{
    for (int n = 0; !network.empty(); n++) {
        Sent s = network.front();
        network.erase(network.begin());
        if (drop != nullptr && drop(n)) continue;
        for (Server *x : servers) {
            if (x->presence.node == s.m.node && x->presence.instance == s.m.instance) continue;
            if (s.node == 0 || s.node == x->presence.node)
                presence_receive(&x->presence, &s.m, now_ms);
        }
    }
}

class ClusterPresenceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        network.clear();
    }
    // a says hello with its user alice, and b learns of her.
    static void alice_on(Server &a, Server &b)
    {
        presence_hello(&a.presence, 0);
        a.join("alice");
        presence_tick(&a.presence, 0);
        carry({&a, &b}, 0);
    }
};

TEST_F(ClusterPresenceTest, JoinsAndLeavesReachTheOtherServerOnce)
{
    Server a(1, 11), b(2, 22);
    presence_hello(&a.presence, 0);
    presence_hello(&b.presence, 0);
    carry({&a, &b}, 0);
    int slot = a.join("alice");
    a.join("amos");
    presence_tick(&a.presence, 10);
    std::vector<Sent> copy = network; // the same messages once more: duplicates
    carry({&a, &b}, 10);
    ASSERT_EQ(b.remote_count(1), 2);
    uint32_t alice = a.users.slots[slot].id;
    EXPECT_EQ(cluster_node_of(alice), 1);
    EXPECT_GE(user_table_find(&b.users, alice), 0);
    uint64_t changes = b.users.change_count;
    network = copy;
    carry({&a, &b}, 20);
    EXPECT_EQ(b.users.change_count, changes) << "a duplicate was applied";
    user_table_remove(&a.users, slot);
    presence_tick(&a.presence, 30);
    carry({&a, &b}, 30);
    EXPECT_EQ(user_table_find(&b.users, alice), -1);
    EXPECT_EQ(b.remote_count(1), 1);
}

TEST_F(ClusterPresenceTest, ALostChangeBringsTheWholeListAndStayersKeepTheirSlots)
{
    Server a(1, 11), b(2, 22);
    presence_hello(&a.presence, 0);
    carry({&a, &b}, 0);
    a.join("alice");
    presence_tick(&a.presence, 600);
    carry({&a, &b}, 600);
    ASSERT_EQ(b.remote_count(1), 1);
    uint64_t changes = b.users.change_count;
    a.join("bob");
    a.join("carl");
    presence_publish_changes(&a.presence);
    carry({&a, &b}, 700, [](int n) { return n == 0; }); // bob's join is lost
    EXPECT_EQ(b.remote_count(1), 3) << "alice, bob and carl after the asked-for list";
    EXPECT_EQ(b.users.change_count, changes + 2) << "alice was re-added";
}

TEST_F(ClusterPresenceTest, ASilentServerLosesItsUsersUntilItIsHeardAgain)
{
    Server a(1, 11), b(2, 22);
    presence_hello(&a.presence, 0);
    a.join("alice");
    a.join("amos");
    presence_tick(&a.presence, 0);
    carry({&a, &b}, 0);
    ASSERT_EQ(b.remote_count(1), 2);
    presence_tick(&b.presence, CLUSTER_SILENT_MS - 1);
    EXPECT_EQ(b.remote_count(1), 2);
    presence_tick(&b.presence, CLUSTER_SILENT_MS);
    EXPECT_EQ(b.remote_count(1), 0);
    network.clear(); // b's heartbeats, lost on the cut side
    presence_tick(&a.presence, CLUSTER_SILENT_MS + 500);
    carry({&a, &b}, CLUSTER_SILENT_MS + 500);
    EXPECT_EQ(b.remote_count(1), 2);
}

TEST_F(ClusterPresenceTest, ARestartedServerGoesOnAboveItsOldIds)
{
    Server b(2, 22);
    uint32_t last = 0;
    {
        Server a(1, 11);
        presence_hello(&a.presence, 0);
        a.join("alice");
        last = a.users.last_id;
        presence_tick(&a.presence, 0);
        carry({&a, &b}, 0);
    } // a dies without a word
    Server again(1, 12);
    presence_hello(&again.presence, 100);
    carry({&again, &b}, 100);
    EXPECT_EQ(again.presence.seen_self, last);
    EXPECT_FALSE(again.presence.duplicate);
    EXPECT_EQ(b.remote_count(1), 1) << "the old run's user stays until it falls silent";
    presence_tick(&b.presence, CLUSTER_SILENT_MS);
    EXPECT_EQ(b.remote_count(1), 0);
    again.users.last_id = again.presence.seen_self;
    again.join("alice");
    presence_tick(&again.presence, CLUSTER_SILENT_MS + 10);
    carry({&again, &b}, CLUSTER_SILENT_MS + 10);
    ASSERT_EQ(b.remote_count(1), 1);
    EXPECT_GT(again.users.last_id, last);
}

TEST_F(ClusterPresenceTest, ASecondServerWithALiveNodeIdLearnsItIsTaken)
{
    Server a(1, 11), b(2, 22);
    alice_on(a, b);
    Server twin(1, 99);
    presence_hello(&twin.presence, 10);
    carry({&a, &b, &twin}, 10);
    EXPECT_TRUE(twin.presence.duplicate);
    EXPECT_FALSE(a.presence.duplicate);
    EXPECT_EQ(b.remote_count(1), 1) << "the live server's users stay";
}

// A list is taken only as the answer to a request of this server: one nobody asked for, one
// that answers an older request, and a list whose token is guessed leave the table as it was.
TEST_F(ClusterPresenceTest, AListNobodyAskedForIsDropped)
{
    Server a(1, 11), b(2, 22);
    presence_hello(&b.presence, 0);
    alice_on(a, b);
    ASSERT_EQ(b.remote_count(1), 1);
    ASSERT_EQ(b.presence.nodes[1].token, 0u) << "the hello's list has come";
    uint64_t changes = b.users.change_count;
    ClusterMessage ghost;
    memset(&ghost, 0, sizeof ghost);
    ghost.node = 1;
    ghost.instance = 11;
    for (uint64_t token : {(uint64_t)0, (uint64_t)1, a.presence.last_token, b.presence.last_token,
                           b.presence.last_token + 1}) {
        ghost.kind = CLUSTER_LIST_USER;
        ghost.token = token;
        for (uint32_t i = 0; i < 5; i++) {
            ghost.user = {0x01000100 + i, 1, 2, 3, 4, 5, "ghost", 5};
            presence_receive(&b.presence, &ghost, 10);
        }
        ghost.kind = CLUSTER_LIST_END;
        presence_receive(&b.presence, &ghost, 10);
    }
    EXPECT_EQ(b.remote_count(1), 1) << "alice alone";
    EXPECT_EQ(b.users.change_count, changes);
    // Asked for, the same node's list is taken again.
    presence_hello(&b.presence, 20);
    carry({&a, &b}, 20);
    EXPECT_EQ(b.remote_count(1), 1);
    EXPECT_EQ(b.presence.nodes[1].token, 0u);
}

// A new instance of a node shows itself by its hello or heartbeat only: a join, leave or list
// of an instance not known is not followed, and neither makes the node live.
TEST_F(ClusterPresenceTest, OnlyAHelloOrHeartbeatShowsANewInstance)
{
    Server a(1, 11), b(2, 22);
    alice_on(a, b);
    ASSERT_EQ(b.remote_count(1), 1);
    ClusterMessage m;
    memset(&m, 0, sizeof m);
    m.node = 3;
    m.instance = 33;
    m.change = 1;
    m.kind = CLUSTER_JOINED;
    m.user = {0x03000001, 1, 2, 3, 4, 5, "carl", 4};
    presence_receive(&b.presence, &m, 10);
    m.kind = CLUSTER_LIST_END;
    presence_receive(&b.presence, &m, 10);
    EXPECT_EQ(b.remote_count(3), 0);
    EXPECT_FALSE(presence_live_pair(&b.presence, 3, 33));
    // Node 1's other instance, while the known one is silent: its leave of alice is not a
    // restart and not followed.
    m.node = 1;
    m.instance = 12;
    m.kind = CLUSTER_LEFT;
    m.user.id = a.users.slots[0].id;
    presence_receive(&b.presence, &m, CLUSTER_SILENT_MS + 100);
    EXPECT_EQ(b.remote_count(1), 1);
    EXPECT_TRUE(presence_live_pair(&b.presence, 1, 11));
    EXPECT_FALSE(presence_live_pair(&b.presence, 1, 12));
    m.kind = CLUSTER_HEARTBEAT;
    presence_receive(&b.presence, &m, CLUSTER_SILENT_MS + 100);
    EXPECT_TRUE(presence_live_pair(&b.presence, 1, 12)) << "a heartbeat shows the restart";
    EXPECT_EQ(b.remote_count(1), 0) << "the last run's users left";
    // A leave or join that names a user of another node is not the sender's change.
    m.kind = CLUSTER_JOINED;
    m.change = 1;
    m.user = {0x02000001, 1, 2, 3, 4, 5, "bea", 3};
    presence_receive(&b.presence, &m, CLUSTER_SILENT_MS + 110);
    EXPECT_EQ(user_table_find(&b.users, 0x02000001), -1);
}

} // namespace
