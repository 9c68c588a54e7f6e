// The IncomingQueue: arrival order, the count beside it, and what one entry can hold.
#include "client/incoming_queue.h"

#include "base/user_notice.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

struct IncomingQueueTest : ::testing::Test {
    void SetUp() override
    {
        incoming_queue_init();
    }
    void TearDown() override
    {
        incoming_free_all();
    }
};

TEST_F(IncomingQueueTest, ThreeMessagesComeOutOldestFirst)
{
    EXPECT_EQ(incoming_count(), 0);
    EXPECT_EQ(incoming_first(), nullptr);
    ASSERT_EQ(incoming_add(11, 1.5f, -2.5f, "first", "ann"), 1);
    ASSERT_EQ(incoming_add(22, 3.0f, 4.0f, "second", "bob"), 1);
    ASSERT_EQ(incoming_add(33, 5.0f, 6.0f, "third", "cy"), 1);
    EXPECT_EQ(incoming_count(), 3);
    EXPECT_EQ(incoming_length(), 3);
    EXPECT_STREQ(incoming_first()->text, "first");

    IncomingMessage m;
    ASSERT_EQ(incoming_pop_first(&m), 1);
    EXPECT_EQ(m.sender_id, 11u);
    EXPECT_EQ(m.longitude, 1.5f);
    EXPECT_EQ(m.latitude, -2.5f);
    EXPECT_STREQ(m.nickname, "ann");
    EXPECT_EQ(m.next, nullptr);
    ASSERT_EQ(incoming_pop_first(&m), 1);
    EXPECT_STREQ(m.text, "second");
    // The count is the Incoming command's to lower.
    EXPECT_EQ(incoming_count(), 3);
    incoming_set_count(incoming_count() - 2);

    // A new arrival joins behind the one still waiting.
    incoming_add(44, 0, 0, "fourth", "dee");
    EXPECT_EQ(incoming_count(), 2);
    ASSERT_EQ(incoming_pop_first(&m), 1);
    EXPECT_STREQ(m.text, "third");
    ASSERT_EQ(incoming_pop_first(&m), 1);
    EXPECT_STREQ(m.text, "fourth");
    EXPECT_EQ(incoming_pop_first(&m), 0);
    EXPECT_EQ(incoming_length(), 0);
}

TEST_F(IncomingQueueTest, TextsAreCutToTheirFields)
{
    std::string text(300, 't'), nickname(50, 'n');
    incoming_add(1, 0, 0, text.c_str(), nickname.c_str());
    incoming_add(2, 0, 0, nullptr, nullptr);
    EXPECT_EQ(std::strlen(incoming_first()->text), 128u);
    EXPECT_EQ(std::strlen(incoming_first()->nickname), 32u);
    incoming_pop_first(nullptr);
    EXPECT_STREQ(incoming_first()->text, "");
}

TEST_F(IncomingQueueTest, FreeAllEmptiesTheQueueAndTheCount)
{
    incoming_add(1, 0, 0, "a", "b");
    incoming_add(2, 0, 0, "c", "d");
    incoming_free_all();
    EXPECT_EQ(incoming_count(), 0);
    EXPECT_EQ(incoming_first(), nullptr);
    incoming_add(3, 0, 0, "e", "f"); // the tail was reset too
    EXPECT_EQ(incoming_length(), 1);
}

} // namespace

namespace
{

void drain_notices(std::vector<std::string> *out)
{
    char notice[USER_NOTICE_SIZE];
    while (user_notice_take(notice, (int)sizeof notice))
        if (out) out->push_back(notice);
}

} // namespace

// Past the bound the oldest logged text leaves (the count follows) and the user is told once;
// texts that could not be logged never leave for it. The headless bound keeps the queue's
// memory flat however many texts arrive.
TEST_F(IncomingQueueTest, LoggedTextsGiveWayPastTheBoundUnloggedOnesStay)
{
    drain_notices(nullptr);
    incoming_set_bound(3, 1);
    ASSERT_EQ(incoming_add_unlogged(1, 0, 0, "not logged", "ann"), 1);
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(incoming_add(2, 0, 0, ("logged " + std::to_string(i)).c_str(), "bob"), 1);
    EXPECT_EQ(incoming_length(), 4);
    EXPECT_EQ(incoming_count(), 4);
    EXPECT_EQ(incoming_unlogged_length(), 1);
    IncomingMessage m;
    const char *expected[] = {"not logged", "logged 7", "logged 8", "logged 9"};
    for (const char *text : expected) {
        ASSERT_EQ(incoming_pop_first(&m), 1);
        EXPECT_STREQ(m.text, text);
    }
    std::vector<std::string> told;
    drain_notices(&told);
    EXPECT_EQ(told, std::vector<std::string>{"The incoming queue keeps the newest 3 texts; older "
                                             "ones leave it unread (they are in the day's log)."});

    // The headless client: silent, and never more than its few.
    incoming_queue_init();
    incoming_set_bound(INCOMING_HEADLESS_BOUND, 0);
    for (int i = 0; i < 2000; i++)
        ASSERT_EQ(incoming_add(3, 0, 0, "hello", "cy"), 1);
    EXPECT_EQ(incoming_length(), INCOMING_HEADLESS_BOUND);
    drain_notices(&told);
    EXPECT_EQ(told.size(), 1u);

    // Unlogged texts have a cap of their own; reaching it is told once.
    incoming_free_all();
    incoming_queue_init();
    for (int i = 0; i < INCOMING_UNLOGGED_CAP; i++)
        ASSERT_EQ(incoming_add_unlogged(4, 0, 0, "kept", "dee"), 1);
    EXPECT_EQ(incoming_add_unlogged(4, 0, 0, "lost", "dee"), 0);
    EXPECT_EQ(incoming_add_unlogged(4, 0, 0, "lost", "dee"), 0);
    drain_notices(&told);
    EXPECT_EQ(told.size(), 2u);
    incoming_set_bound(INCOMING_WINDOWED_BOUND, 1);
}
