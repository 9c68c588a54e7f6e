// Binary packing: prefix forms, big-endian integers, and the codes for running short.
#include "engine/include/qel.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// Packs a payload of the given length and returns only the prefix, by cutting the payload's length
// off the end position. For 253 the end is 258, so five bytes remain. The 16 spare bytes leave
// room for the longest prefix, which is nine; a failed push yields an empty result.
Bytes pushed_bytes(int length)
{
    Bytes area(length + 16, 0xee);
    Bytes payload(length, 'x');
    int end = qel_binary_push_bytes(area.data(), 0, (int)area.size(), payload.data(), length);
    EXPECT_GT(end, 0);
    area.resize(end > 0 ? end - length : 0); // keep only the prefix
    return area;
}

TEST(BinaryPacking, ByteStringPrefixTakesTheShortestForm)
{
    // Up to 252 the length is its own single byte. From 253 on that byte value is a marker,
    // followed by four big-endian bytes: 70000 is 0x00011170.
    EXPECT_EQ(pushed_bytes(0), (Bytes{0x00}));
    EXPECT_EQ(pushed_bytes(252), (Bytes{0xfc}));
    EXPECT_EQ(pushed_bytes(253), (Bytes{0xfd, 0, 0, 0, 0xfd}));
    EXPECT_EQ(pushed_bytes(255), (Bytes{0xfd, 0, 0, 0, 0xff}));
    EXPECT_EQ(pushed_bytes(70000), (Bytes{0xfd, 0, 0x01, 0x11, 0x70}));
}

TEST(BinaryPacking, EncodeLengthSizesAndRoom)
{
    // With a null area and no room the call only reports the size: 5 bytes for 300, and 9 as soon
    // as the high word is not zero.
    EXPECT_EQ(qel_binary_encode_length(nullptr, 0, 0, 300), 5);
    EXPECT_EQ(qel_binary_encode_length(nullptr, 0, 1, 0), 9);
    unsigned char out[9] = {};
    // Five bytes are needed and four are there; the refusal must come before the first write,
    // hence the check of out[0].
    EXPECT_EQ(qel_binary_encode_length(out, 4, 0, 300), QEL_E_FULL);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(qel_binary_encode_length(out, 9, 0x01020304, 0x05060708), 9);
    EXPECT_EQ(Bytes(out, out + 9), (Bytes{0xfe, 1, 2, 3, 4, 5, 6, 7, 8}));
    uint32_t high = 0, low = 0;
    EXPECT_EQ(qel_binary_decode_length(out, 9, &high, &low), 9);
    EXPECT_EQ(high, 0x01020304u);
    EXPECT_EQ(low, 0x05060708u);
}

TEST(BinaryPacking, DecodeLengthRefusesShortAndReservedPrefixes)
{
    // Both start at 7, so the zeros expected at the end show that a refused decode still sets its
    // results.
    uint32_t high = 7, low = 7;
    const unsigned char fd_short[] = {0xfd, 0, 0};
    EXPECT_EQ(qel_binary_decode_length(fd_short, 3, &high, &low), QEL_E_SHORT);
    const unsigned char fe_short[] = {0xfe, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(qel_binary_decode_length(fe_short, 8, &high, &low), QEL_E_SHORT);
    EXPECT_EQ(qel_binary_decode_length(fd_short, 0, &high, &low), QEL_E_SHORT);
    const unsigned char ff[] = {0xff};
    EXPECT_EQ(qel_binary_decode_length(ff, 1, &high, &low), QEL_E_UNSUPPORTED);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 0u);
}

TEST(BinaryPacking, IntegersAreBigEndianAndBounded)
{
    unsigned char area[8] = {};
    EXPECT_EQ(qel_binary_push_i4(area, 0, 8, 258), 4);
    EXPECT_EQ(qel_binary_push_i4(area, 4, 8, -1), 8);
    EXPECT_EQ(Bytes(area, area + 8), (Bytes{0, 0, 1, 2, 0xff, 0xff, 0xff, 0xff}));
    // Positions 5 to 8 would be needed and the area ends at 7. Byte 5 still holds 0xff from the
    // -1, so nothing was written in part.
    EXPECT_EQ(qel_binary_push_i4(area, 5, 8, 1), QEL_E_FULL);
    EXPECT_EQ(area[5], 0xff);
    EXPECT_EQ(qel_binary_push_i1(area, 8, 8, 1), QEL_E_FULL);
    // Only the low byte of the value is stored: 0x1ab becomes 0xab.
    EXPECT_EQ(qel_binary_push_i1(area, 7, 8, 0x1ab), 8);
    EXPECT_EQ(area[7], 0xab);

    int32_t v = 0;
    // The pop calls take the size before the position, the reverse of the push calls: here 8
    // bytes, read from position 6. Integers that run over the end give QEL_E_FULL, not
    // QEL_E_SHORT.
    EXPECT_EQ(qel_binary_pop_i4(area, 8, 6, &v), QEL_E_FULL);
    EXPECT_EQ(qel_binary_pop_i4(area, 8, 4, &v), 8);
    EXPECT_EQ(v, (int32_t)0xffffffab);
    EXPECT_EQ(qel_binary_pop_i4(area, 8, 0, &v), 4);
    EXPECT_EQ(v, 258);
    uint8_t b = 0;
    EXPECT_EQ(qel_binary_pop_i1(area, 8, 8, &b), QEL_E_FULL);
    EXPECT_EQ(qel_binary_pop_i1(area, 8, 3, &b), 4);
    EXPECT_EQ(b, 2);
}

const unsigned char *forty_area()
{
    // Announces 40 bytes, but the test passes it with a size of 0, so this byte must not be taken
    // as a length.
    static const unsigned char area[1] = {40};
    return area;
}

TEST(BinaryPacking, PopBytesCodes)
{
    char out[64];
    // In order: five bytes announced and two present, the reserved prefix 0xff, a length with a
    // nonzero high word, a length near the 32-bit limit, and three bytes for room of two.
    struct Case {
        Bytes input;
        int capacity;
        int result;
    } cases[] = {
        {{0x05, 'a', 'b'}, 64, QEL_E_SHORT},
        {{0xff}, 64, QEL_E_UNSUPPORTED},
        {{0xfe, 0, 0, 0, 1, 0, 0, 0, 0}, 64, QEL_E_UNSUPPORTED},
        {{0xfd, 0xff, 0xff, 0xff, 0xff}, 64, QEL_E_SHORT}, // length near 4 GiB, no overflow
        {{0x03, 'a', 'b', 'c'}, 2, QEL_E_FULL},
    };
    for (const Case &c : cases) {
        int capacity = c.capacity;
        EXPECT_EQ(qel_binary_pop_bytes(c.input.data(), (int)c.input.size(), 0, out, &capacity),
                  c.result);
        // The capacity is also the result length, and a failed call must leave it as the caller
        // set it.
        EXPECT_EQ(capacity, c.capacity);
    }
    int none = 8;
    EXPECT_EQ(qel_binary_pop_bytes(forty_area(), 0, 0, out, &none), QEL_E_SHORT);
    Bytes forty(41, 'z');
    forty[0] = 40;
    int capacity = 32;
    memset(out, 0, sizeof out);
    // The record is whole, but 40 bytes do not fit in 32: nothing is copied, and the same call
    // succeeds once 64 are offered.
    EXPECT_EQ(qel_binary_pop_bytes(forty.data(), 41, 0, out, &capacity), QEL_E_FULL);
    EXPECT_EQ(out[0], 0);
    capacity = 64;
    EXPECT_EQ(qel_binary_pop_bytes(forty.data(), 41, 0, out, &capacity), 41);
    EXPECT_EQ(capacity, 40);
    EXPECT_EQ(out[39], 'z');
}

TEST(BinaryPacking, MessageRoundTripByChaining)
{
    unsigned char area[64];
    // Each call returns the position after what it wrote, which is the start for the next. "alice"
    // takes six bytes, one of prefix and five of text.
    int p = qel_binary_push_i1(area, 0, sizeof area, 7);
    p = qel_binary_push_i4(area, p, sizeof area, -123456);
    p = qel_binary_push_bytes(area, p, sizeof area, "alice", 5);
    ASSERT_EQ(p, 1 + 4 + 6);
    EXPECT_EQ(qel_binary_push_bytes(area, p, p + 5, "toolong", 7), QEL_E_FULL);

    uint8_t kind = 0;
    int32_t number = 0;
    char name[32];
    // Goes in as the room in name and comes back as the length of the string, which has no
    // terminating zero.
    int name_length = sizeof name;
    int q = qel_binary_pop_i1(area, p, 0, &kind);
    q = qel_binary_pop_i4(area, p, q, &number);
    q = qel_binary_pop_bytes(area, p, q, name, &name_length);
    EXPECT_EQ(q, p);
    EXPECT_EQ(kind, 7);
    EXPECT_EQ(number, -123456);
    EXPECT_EQ(std::string(name, name_length), "alice");
}

TEST(BinaryPacking, CallerMistakesAreInvalidNotOutOfBounds)
{
    unsigned char area[8] = {};
    uint8_t b;
    int32_t v;
    int capacity = 4;
    EXPECT_EQ(qel_binary_push_bytes(area, 0, 8, "x", -1), QEL_E_INVAL);
    EXPECT_EQ(qel_binary_push_bytes(area, 0, 8, nullptr, 3), QEL_E_INVAL);
    EXPECT_EQ(qel_binary_push_i1(area, -1, 8, 0), QEL_E_INVAL);
    EXPECT_EQ(qel_binary_pop_i1(area, 8, -1, &b), QEL_E_INVAL);
    EXPECT_EQ(qel_binary_pop_i4(area, 8, -3, &v), QEL_E_INVAL);
    EXPECT_EQ(qel_binary_pop_bytes(area, 8, 9, area, &capacity), QEL_E_SHORT);
    EXPECT_EQ(qel_binary_pop_i4(nullptr, 8, 0, &v), QEL_E_INVAL);
    // Adding 4 to this position would overflow an int. Just one byte remains before the stated
    // end, so the call must refuse without touching the area, which is really 8 bytes long.
    EXPECT_EQ(qel_binary_push_i4(area, 0x7ffffffe, 0x7fffffff, 0), QEL_E_FULL);
}

} // namespace
