// Users in slots: fresh ids, lookups and the change ring.
#include "server/user_table.h"

#include <gtest/gtest.h>

#include <string>

#include <string.h>

namespace
{

// Adds users to small tables, removes them, and checks ids, slots and the record of changes. A
// slot is a place that gets reused, while an id belongs to one user for good, so the two must not
// be mixed up. The helper fills in fixed positions and colours, for tests where only the nickname
// matters.
int add(UserTable *t, const char *nick)
{
    return user_table_add(t, 0, nick, (int32_t)strlen(nick), 1, 2, 3, 4, 5);
}

TEST(UserTable, IdsAreNeverHandedOutTwice)
{
    UserTable t;
    ASSERT_EQ(user_table_create(&t, 2), 0);
    int a = add(&t, "a");
    int b = add(&t, "b");
    EXPECT_EQ(add(&t, "c"), -1); // full
    uint32_t id_a = t.slots[a].id, id_b = t.slots[b].id;
    EXPECT_EQ(id_a, 1u);
    EXPECT_EQ(id_b, 2u);
    user_table_remove(&t, a);
    int c = add(&t, "c");
    EXPECT_EQ(c, a);              // the slot comes back ...
    // The refused add above used up no id, so the next one is 3.
    EXPECT_EQ(t.slots[c].id, 3u); // ... with a new id
    EXPECT_EQ(user_table_find(&t, id_a), -1);
    EXPECT_EQ(user_table_find(&t, 3), c);
    // 0 is no user's id, so it must not match a free slot.
    EXPECT_EQ(user_table_find(&t, 0), -1);
    EXPECT_EQ(t.count, 2);
    user_table_destroy(&t);
}

// A cluster node's ids stay in its own range, and remote users keep the ids their server gave.
TEST(UserTable, IdsStayBelowTheLimitAndRemoteUsersKeepTheirs)
{
    UserTable t;
    ASSERT_EQ(user_table_create(&t, 4), 0);
    t.last_id = 0x01fffffe;
    t.id_limit = 0x01ffffff;
    int a = add(&t, "a");
    EXPECT_EQ(t.slots[a].id, 0x01ffffffu);
    EXPECT_EQ(add(&t, "b"), -1) << "an id of the next node was given";
    int r = user_table_add_remote(&t, 0x02000005, "r", 1, 1, 2, 3, 4, 5);
    ASSERT_GE(r, 0);
    EXPECT_EQ(t.slots[r].id, 0x02000005u);
    EXPECT_EQ(t.slots[r].session, USER_REMOTE);
    EXPECT_EQ(t.last_id, 0x01ffffffu) << "a remote id moved the own counter";
    EXPECT_EQ(user_table_add_remote(&t, 0, "z", 1, 1, 2, 3, 4, 5), -1);
    user_table_destroy(&t);
}

TEST(UserTable, EveryChangeIsRecordedOnce)
{
    UserTable t;
    ASSERT_EQ(user_table_create(&t, 4), 0);
    int a = add(&t, "a");
    int b = add(&t, "b");
    user_table_remove(&t, a);
    user_table_remove(&t, a); // already free: no change
    // A slot beyond the table's four is ignored and leaves no change.
    user_table_remove(&t, 99);
    // The ring stores slots, not ids: a stands there twice, once for joining and once for leaving.
    ASSERT_EQ(t.change_count, 3u);
    EXPECT_EQ(t.ring[0], a);
    EXPECT_EQ(t.ring[1], b);
    EXPECT_EQ(t.ring[2], a);
    user_table_destroy(&t);
}

TEST(UserTable, JoinedMessageCarriesTheUser)
{
    UserTable t;
    ASSERT_EQ(user_table_create(&t, 1), 0);
    // A user without a session still gets an id and a joined message like the others.
    int slot = user_table_add(&t, USER_NO_SESSION, "Lima", 4, -77042800, -12046400, 9, 8, 7);
    UserJoinedMessage m;
    user_table_joined_message(&t, slot, &m);
    EXPECT_EQ(m.user_id, 1u);
    EXPECT_STREQ(m.nickname, "Lima");
    EXPECT_EQ(m.nickname_length, 4);
    EXPECT_EQ(m.longitude, -77042800);
    EXPECT_EQ(m.latitude, -12046400);
    EXPECT_EQ(m.red, 9);
    EXPECT_EQ(m.blue, 7);
    EXPECT_EQ(add(&t, "x"), -1);
    EXPECT_EQ(user_table_add(&t, 0, "n", 33, 0, 0, 0, 0, 0), -1);
    user_table_destroy(&t);
}

// The packed UserJoined every peer is sent decodes to the user, for the longest nickname too,
// and a slot taken again carries its new user's bytes.
TEST(UserTable, PackedJoinedRecordDecodesToTheUser)
{
    UserTable t;
    ASSERT_EQ(user_table_create(&t, 1), 0);
    const std::string longest(PROTOCOL_NICKNAME_MAX, 'n');
    for (const std::string &nick : {longest, std::string("Lima")}) {
        int slot = user_table_add(&t, USER_NO_SESSION, nick.data(), (int32_t)nick.size(), -77042800,
                                  -12046400, 9, 8, 7);
        ASSERT_EQ(slot, 0);
        const User *u = &t.slots[slot];
        ASSERT_GT(u->joined_length, 0);
        UserJoinedMessage m;
        ASSERT_EQ(protocol_unpack_user_joined(u->joined, u->joined_length, &m), PROTOCOL_DECODE_OK);
        EXPECT_EQ(m.user_id, u->id);
        EXPECT_EQ(std::string(m.nickname, (size_t)m.nickname_length), nick);
        EXPECT_EQ(m.longitude, -77042800);
        EXPECT_EQ(m.latitude, -12046400);
        EXPECT_EQ(m.green, 8);
        user_table_remove(&t, slot);
    }
    user_table_destroy(&t);
}

// Lookups by id stay right through a churn of logins and logouts that reuses slots in every
// order (the index moves entries up when one before them leaves), and a login takes the
// lowest free slot.
TEST(UserTable, LookupsAndFreeSlotsStayRightThroughChurn)
{
    UserTable t;
    const int capacity = 300;
    ASSERT_EQ(user_table_create(&t, capacity), 0);
    for (int i = 0; i < capacity; i++)
        ASSERT_EQ(add(&t, "u"), i);
    uint64_t rng = 12345;
    for (int round = 0; round < 20000; round++) {
        rng = rng * 6364136223846793005ull + 1442695040888963407ull;
        int slot = (int)((rng >> 33) % capacity);
        if (t.slots[slot].id != 0) {
            uint32_t id = t.slots[slot].id;
            user_table_remove(&t, slot);
            ASSERT_EQ(user_table_find(&t, id), -1);
        } else {
            int lowest = 0;
            while (t.slots[lowest].id != 0)
                lowest++;
            ASSERT_EQ(add(&t, "u"), lowest);
        }
    }
    int found = 0;
    for (int slot = 0; slot < capacity; slot++) {
        if (t.slots[slot].id == 0) continue;
        ASSERT_EQ(user_table_find(&t, t.slots[slot].id), slot);
        found++;
    }
    EXPECT_EQ(found, t.count);
    EXPECT_EQ(user_table_find(&t, t.last_id + 1), -1);
    user_table_destroy(&t);
}

} // namespace
