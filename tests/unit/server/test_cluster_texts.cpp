// Texts between servers: kept until acknowledged, sent again when due and after a reconnect,
// shown once however often they come, given up when nobody acknowledges them.
#include "server/cluster_texts.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace
{

struct Sent {
    uint8_t node;
    ClusterMessage m;
};
std::vector<Sent> network;
void to_node(uint8_t node, const ClusterMessage *m)
{
    network.push_back({node, *m});
}
const TextsLink link = {to_node};

struct Texts {
    ClusterTexts t;
    Texts(uint8_t node, uint64_t instance)
    {
        EXPECT_EQ(texts_create(&t, &link, node, instance), 0);
    }
    ~Texts()
    {
        texts_destroy(&t);
    }
};

ClusterMessage text(uint32_t from, uint32_t to)
{
    ClusterMessage m;
    memset(&m, 0, sizeof m);
    m.from = from;
    m.to = to;
    strcpy(m.text, "hello");
    m.text_length = 5;
    return m;
}

class ClusterTextsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        network.clear();
    }
    // What arrived at b from a's messages on the network: 1 for each new text; b's acks go
    // to a. Messages to other nodes are dropped.
    static int carry(Texts &a, Texts &b, bool acks = true)
    {
        int shown = 0;
        std::vector<Sent> now;
        now.swap(network);
        for (const Sent &s : now) {
            if (s.m.kind == CLUSTER_TEXT && s.node == b.t.node) shown += texts_arrived(&b.t, &s.m);
            if (s.m.kind == CLUSTER_ACK && s.node == a.t.node && acks)
                texts_acked(&a.t, &s.m, b.t.node);
        }
        std::vector<Sent> back;
        back.swap(network);
        for (const Sent &s : back)
            if (s.m.kind == CLUSTER_ACK && s.node == a.t.node && acks)
                texts_acked(&a.t, &s.m, b.t.node);
        return shown;
    }
};

TEST_F(ClusterTextsTest, ATextIsKeptUntilAcknowledgedAndShownOnce)
{
    Texts a(1, 11), b(2, 22);
    ClusterMessage m = text(0x01000001, 0x02000001);
    texts_send(&a.t, &m, 2, 0);
    ASSERT_EQ(network.size(), 1u);
    EXPECT_EQ(network[0].m.sequence, 1u);
    EXPECT_EQ(network[0].m.instance, 11u);
    std::vector<Sent> copy = network;
    EXPECT_EQ(carry(a, b), 1);
    EXPECT_EQ(texts_pending(&a.t), 0);
    network = copy; // the same text once more: acknowledged again, not shown
    EXPECT_EQ(carry(a, b), 0);
    EXPECT_EQ(b.t.duplicates, 1u);
    texts_tick(&a.t, CLUSTER_TEXT_KEEP_MS, 1);
    EXPECT_TRUE(network.empty()) << "nothing left to send";
}

TEST_F(ClusterTextsTest, ALostTextGoesAgainWhenDueAndAfterAReconnect)
{
    Texts a(1, 11), b(2, 22);
    ClusterMessage m = text(0x01000001, 0x02000001);
    texts_send(&a.t, &m, 2, 0);
    texts_send(&a.t, &m, 2, 0);
    network.clear(); // a dying NATS node held both
    texts_tick(&a.t, CLUSTER_RESEND_MS - 1, 0);
    EXPECT_TRUE(network.empty());
    texts_tick(&a.t, CLUSTER_RESEND_MS, 0);
    EXPECT_EQ(network.size(), 2u);
    network.erase(network.begin()); // the first is lost again
    EXPECT_EQ(carry(a, b), 1);
    EXPECT_EQ(texts_pending(&a.t), 1);
    texts_tick(&a.t, CLUSTER_RESEND_MS + 1, 1); // reconnected: everything at once
    ASSERT_EQ(network.size(), 1u);
    EXPECT_EQ(network[0].m.sequence, 1u);
    EXPECT_EQ(carry(a, b), 1);
    EXPECT_EQ(texts_pending(&a.t), 0);
    EXPECT_EQ(a.t.resent, 3u);
}

TEST_F(ClusterTextsTest, AcknowledgementsOfOthersFreeNothing)
{
    Texts a(1, 11), b(2, 22);
    ClusterMessage m = text(0x01000001, 0x02000001);
    texts_send(&a.t, &m, 2, 0);
    network.clear();
    ClusterMessage ack;
    memset(&ack, 0, sizeof ack);
    ack.kind = CLUSTER_ACK;
    ack.sequence = 1;
    ack.token = 12; // another instance of a
    texts_acked(&a.t, &ack, 2);
    ack.token = 11;
    texts_acked(&a.t, &ack, 3); // the text was not for node 3
    ack.sequence = 2;           // never sent
    texts_acked(&a.t, &ack, 2);
    EXPECT_EQ(texts_pending(&a.t), 1);
    ack.sequence = 1;
    texts_acked(&a.t, &ack, 2);
    EXPECT_EQ(texts_pending(&a.t), 0);
}

TEST_F(ClusterTextsTest, ATextNobodyAcknowledgesIsGivenUp)
{
    Texts a(1, 11);
    ClusterMessage m = text(0x01000001, 0x02000001);
    texts_send(&a.t, &m, 2, 0);
    texts_tick(&a.t, CLUSTER_TEXT_KEEP_MS - 1, 1);
    EXPECT_EQ(texts_pending(&a.t), 1);
    texts_tick(&a.t, CLUSTER_TEXT_KEEP_MS, 1);
    EXPECT_EQ(texts_pending(&a.t), 0);
    EXPECT_EQ(a.t.expired, 1u);
}

// Texts that arrive in any order, repeated, from a restarted sender (a new instance starts
// its numbers again) or far ahead of the last whole run, are each shown once.
TEST_F(ClusterTextsTest, TheWindowShowsEachSequenceOnce)
{
    Texts b(2, 22);
    ClusterMessage m = text(0x01000001, 0x02000001);
    m.kind = CLUSTER_TEXT;
    m.node = 1;
    m.instance = 11;
    struct Case {
        uint64_t instance, sequence;
        int shown;
    } cases[] = {
        {11, 3, 1},     {11, 1, 1},
        {11, 3, 0},     {11, 2, 1},
        {11, 1, 0},     {11, 0, 0},
        {12, 1, 1},     {12, 1, 0},
        {12, 20000, 1}, {12, 20000 - CLUSTER_TEXT_WINDOW, 0},
        {12, 19999, 1}, {12, 19999, 0},
        {11, 3, 1}, // the old instance starts afresh when it is back
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.instance) + " " + std::to_string(c.sequence));
        m.instance = c.instance;
        m.sequence = c.sequence;
        network.clear();
        EXPECT_EQ(texts_arrived(&b.t, &m), c.shown);
        ASSERT_EQ(network.size(), c.sequence == 0 ? 0u : 1u) << "every text is acknowledged";
        if (c.sequence == 0) continue;
        EXPECT_EQ(network[0].node, 1);
        EXPECT_EQ(network[0].m.kind, CLUSTER_ACK);
        EXPECT_EQ(network[0].m.sequence, c.sequence);
        EXPECT_EQ(network[0].m.token, c.instance);
    }
}

// More texts waiting than the outbox holds: the oldest is given up, the rest still go.
TEST_F(ClusterTextsTest, AFullOutboxGivesUpTheOldest)
{
    Texts a(1, 11), b(2, 22);
    ClusterMessage m = text(0x01000001, 0x02000001);
    for (int i = 0; i < CLUSTER_OUTBOX + 1; i++)
        texts_send(&a.t, &m, 2, 0);
    network.clear();
    EXPECT_EQ(a.t.expired, 1u);
    EXPECT_EQ(texts_pending(&a.t), CLUSTER_OUTBOX);
    texts_tick(&a.t, CLUSTER_RESEND_MS, 0);
    EXPECT_EQ((int)network.size(), CLUSTER_OUTBOX);
    EXPECT_EQ(carry(a, b), CLUSTER_OUTBOX);
    EXPECT_EQ(texts_pending(&a.t), 0);
}

} // namespace
