// The IncomingQueue: arrival order, the count beside it, and what one entry can hold.
#include "incoming_queue.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{

// The queue is global state, so it is set up before and emptied after each test.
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
    // incoming_count is a stored number, while incoming_length follows the entries. They agree
    // here because nothing has been popped yet.
    EXPECT_EQ(incoming_length(), 3);
    EXPECT_STREQ(incoming_first()->text, "first");

    IncomingMessage m;
    ASSERT_EQ(incoming_pop_first(&m), 1);
    EXPECT_EQ(m.sender_id, 11u);
    EXPECT_EQ(m.longitude, 1.5f);
    EXPECT_EQ(m.latitude, -2.5f);
    EXPECT_STREQ(m.nickname, "ann");
    // The copy handed out is cut loose, so a caller cannot walk from it into the live queue.
    EXPECT_EQ(m.next, nullptr);
    ASSERT_EQ(incoming_pop_first(&m), 1);
    EXPECT_STREQ(m.text, "second");
    // The count is the Incoming command's to lower.
    EXPECT_EQ(incoming_count(), 3);
    // Two pops lowered nothing, so 3 - 2 = 1 makes the count match the one entry left. The next
    // add raises it to 2.
    incoming_set_count(incoming_count() - 2);

    // A new arrival joins behind the one still waiting.
    incoming_add(44, 0, 0, "fourth", "dee");
    EXPECT_EQ(incoming_count(), 2);
    ASSERT_EQ(incoming_pop_first(&m), 1);
    EXPECT_STREQ(m.text, "third");
    ASSERT_EQ(incoming_pop_first(&m), 1);
    EXPECT_STREQ(m.text, "fourth");
    // An empty queue answers 0, which is how a caller knows that m was not filled.
    EXPECT_EQ(incoming_pop_first(&m), 0);
    EXPECT_EQ(incoming_length(), 0);
}

TEST_F(IncomingQueueTest, TextsAreCutToTheirFields)
{
    // 300 and 50 characters are more than the fields hold: 128 of the text and 32 of the nickname
    // are kept.
    std::string text(300, 't'), nickname(50, 'n');
    incoming_add(1, 0, 0, text.c_str(), nickname.c_str());
    // Null strings are accepted and stored as empty ones.
    incoming_add(2, 0, 0, nullptr, nullptr);
    EXPECT_EQ(std::strlen(incoming_first()->text), 128u);
    EXPECT_EQ(std::strlen(incoming_first()->nickname), 32u);
    // A null destination drops the oldest entry without copying it.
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
    // With a stale tail the new entry would be linked behind a freed one, and the length from the
    // head would stay 0.
    EXPECT_EQ(incoming_length(), 1);
}

} // namespace
