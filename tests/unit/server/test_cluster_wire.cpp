// The messages between the servers of a cluster.
#include "server/cluster_wire.h"

#include <gtest/gtest.h>

#include <string.h>

namespace
{

// Sends cluster messages through pack and unpack and checks both what survives and what is
// refused. sample() supplies a zeroed message with the header fields filled in, node 3 among them,
// and each test adds the fields its kind needs. The first test takes nine kinds through pack,
// unpack and pack again; the second damages one good text body a step at a time and then gives the
// packer bad input.
ClusterMessage sample(uint8_t kind)
{
    ClusterMessage m;
    memset(&m, 0, sizeof m);
    m.kind = kind;
    m.node = 3;
    m.instance = 0x0102030405060708ULL;
    return m;
}

TEST(ClusterWire, EveryKindComesBackAsItWent)
{
    ClusterMessage joined = sample(CLUSTER_JOINED);
    joined.change = 41;
    joined.user = {0x03000009, -70250000, -33500000, 1, 2, 3, "Santiago", 8};
    ClusterMessage text = sample(CLUSTER_TEXT);
    text.from = 0x03000001;
    text.to = 0x01000002;
    text.sequence = 0x0a0b0c0d0e0f1011ULL;
    strcpy(text.text, "hello \xc3\xa9");
    // The length counts bytes, not characters: six for "hello " and two for the accented letter
    // make 8.
    text.text_length = (int32_t)strlen(text.text);
    ClusterMessage end = sample(CLUSTER_LIST_END);
    end.change = 7;
    end.last_id = 0x03000010;
    end.to = 0x01000005;
    end.token = 77;
    ClusterMessage hello = sample(CLUSTER_HELLO);
    hello.token = 1ULL << 63;
    hello.change = 3;
    ClusterMessage ack = sample(CLUSTER_ACK);
    ack.sequence = 12;
    ack.token = 0x1112131415161718ULL;
    ClusterMessage listed = sample(CLUSTER_LIST_USER);
    listed.token = 5;
    listed.user = {0x03000002, 1, 2, 3, 4, 5, "Lima", 4};
    ClusterMessage announce = sample(CLUSTER_ANNOUNCE);
    announce.red = 255;
    strcpy(announce.text, "down at noon");
    announce.text_length = 12;
    ClusterMessage flight = sample(CLUSTER_FLIGHT);
    flight.from = 1;
    flight.to = 2;
    flight.blue = 9;
    ClusterMessage heartbeat = sample(CLUSTER_HEARTBEAT);
    // Bit 40 lies beyond 32 bits, so a change number cut to 32 bits on the way would come back as
    // 0.
    heartbeat.change = 1ULL << 40;
    heartbeat.last_id = 0x030000ff;
    const ClusterMessage cases[] = {joined,    text,  end, announce, flight,
                                    heartbeat, hello, ack, listed};
    for (const ClusterMessage &m : cases) {
        unsigned char body[CLUSTER_WIRE_MAX];
        int length = cluster_wire_pack(&m, body, (int)sizeof body);
        ASSERT_GT(length, 0) << (int)m.kind;
        ClusterMessage back;
        ASSERT_EQ(cluster_wire_unpack(body, length, &back), 0) << (int)m.kind;
        unsigned char again[CLUSTER_WIRE_MAX];
        // Packing the result again covers every byte on the wire, so fields without a check of
        // their own below, such as red and blue, are compared too.
        ASSERT_EQ(cluster_wire_pack(&back, again, (int)sizeof again), length);
        EXPECT_EQ(memcmp(again, body, (size_t)length), 0) << (int)m.kind;
        // These checks run for every kind, so a field the case leaves unset must come back as the
        // zero from sample().
        EXPECT_EQ(back.instance, m.instance);
        EXPECT_EQ(back.change, m.change);
        EXPECT_EQ(back.last_id, m.last_id);
        EXPECT_EQ(back.user.id, m.user.id);
        EXPECT_EQ(back.user.latitude, m.user.latitude);
        EXPECT_STREQ(back.user.nickname, m.user.nickname);
        EXPECT_EQ(back.to, m.to);
        EXPECT_EQ(back.token, m.token);
        EXPECT_EQ(back.sequence, m.sequence);
        EXPECT_STREQ(back.text, m.text);
    }
}

TEST(ClusterWire, RefusesWhatIsNotWhole)
{
    ClusterMessage m = sample(CLUSTER_TEXT);
    strcpy(m.text, "abc");
    m.text_length = 3;
    unsigned char body[CLUSTER_WIRE_MAX];
    int length = cluster_wire_pack(&m, body, (int)sizeof body);
    ClusterMessage back;
    // Every shorter length is tried, from an empty body to one byte short.
    for (int cut = 0; cut < length; cut++)
        EXPECT_EQ(cluster_wire_unpack(body, cut, &back), -1) << cut;
    body[length] = 0;
    EXPECT_EQ(cluster_wire_unpack(body, length + 1, &back), -1); // a byte too many
    body[0] = CLUSTER_WIRE_VERSION + 1;
    EXPECT_EQ(cluster_wire_unpack(body, length, &back), -1); // another version
    // The right version goes back first, so that the node byte is the only thing wrong.
    body[0] = CLUSTER_WIRE_VERSION;
    body[2] = 0;
    EXPECT_EQ(cluster_wire_unpack(body, length, &back), -1); // node 0 is nobody
    m.text_length = PROTOCOL_TEXT_MAX + 1;
    EXPECT_EQ(cluster_wire_pack(&m, body, (int)sizeof body), -1);
    m.kind = 0;
    EXPECT_EQ(cluster_wire_pack(&m, body, (int)sizeof body), -1);
}

} // namespace
