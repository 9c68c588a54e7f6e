// Linear buffers: append with compaction, consume, peek and space.
#include "engine/conn.h"
#include "engine/util.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{

// Each test gets one ten-byte buffer whose storage is the single element of an array. Unread bytes
// lie between start and end; appending writes at end, consuming moves start forward, and the
// unread bytes are moved to the front when the tail is too short. TearDown releases the buffer
// before it ends the array that owns the storage.
struct LinearBuffer : ::testing::Test {
    int array = -1;
    linbuf buffer;
    void SetUp() override
    {
        array = qel_init_array(10, 1, "lb");
        ASSERT_GE(array, 0);
        ASSERT_EQ(linbuf_init(&buffer, array), 0);
    }
    void TearDown() override
    {
        linbuf_release(&buffer);
        qel_end_array(array);
    }
    std::string unread()
    {
        int32_t n = 0;
        unsigned char *p = linbuf_peek(&buffer, &n);
        return std::string(reinterpret_cast<char *>(p), (size_t)n);
    }
};

TEST_F(LinearBuffer, AppendCompactsOnlyWhenTheTailIsTooSmall)
{
    ASSERT_EQ(linbuf_append(&buffer, "abcdefgh", 8), 8);
    ASSERT_EQ(linbuf_consume(&buffer, nullptr, 6), 6);
    EXPECT_EQ(buffer.start, 6);
    // Space counts the consumed front as well: 10 - 2 unread = 8, though just 2 bytes are free
    // behind end.
    EXPECT_EQ(linbuf_space(&buffer), 8);
    EXPECT_EQ(linbuf_append(&buffer, "12", 2), 2); // fits the tail: no move
    EXPECT_EQ(buffer.start, 6);
    linbuf_consume(&buffer, nullptr, 2);
    ASSERT_EQ(buffer.start, 8); // "gh"... consumed up to offset 8: unread "12"
    EXPECT_EQ(unread(), "12");
}

// Six bytes do not fit the two-byte tail but do fit the total space of 8, so "gh" moves to offset
// 0 first.
TEST_F(LinearBuffer, SixBytesAfterTwoUnreadAtTheEndMoveThemToTheFront)
{
    linbuf_append(&buffer, "abcdefgh", 8);
    linbuf_consume(&buffer, nullptr, 6);
    ASSERT_EQ(linbuf_append(&buffer, "123456", 6), 6);
    EXPECT_EQ(buffer.start, 0);
    EXPECT_EQ(buffer.end, 8);
    EXPECT_EQ(unread(), "gh123456");
}

TEST_F(LinearBuffer, TooLongAppendAddsNothing)
{
    linbuf_append(&buffer, "abcdefgh", 8);
    linbuf_consume(&buffer, nullptr, 6);
    // Nine bytes exceed the space of 8, and the append is all or nothing.
    EXPECT_EQ(linbuf_append(&buffer, "123456789", 9), QEL_E_FULL);
    EXPECT_EQ(unread(), "gh");
    EXPECT_EQ(linbuf_append(&buffer, "x", -1), QEL_E_INVAL);
}

TEST_F(LinearBuffer, ConsumeCopiesAndResetsWhenEmpty)
{
    linbuf_append(&buffer, "hello", 5);
    char out[8] = {};
    EXPECT_EQ(linbuf_consume(&buffer, out, 3), 3);
    EXPECT_STREQ(out, "hel");
    EXPECT_EQ(linbuf_used(&buffer), 2);
    // Asking for more than is there returns what is left, and emptying the buffer sets both
    // offsets back to 0.
    EXPECT_EQ(linbuf_consume(&buffer, out, 99), 2);
    EXPECT_EQ(buffer.start, 0);
    EXPECT_EQ(buffer.end, 0);
    EXPECT_EQ(linbuf_consume(&buffer, out, 1), 0);
    EXPECT_EQ(linbuf_space(&buffer), 10);
}

TEST_F(LinearBuffer, TailReservesRoomForADirectRead)
{
    linbuf_append(&buffer, "abcdef", 6);
    linbuf_consume(&buffer, nullptr, 5);
    // One unread byte sits at offset 5 with 4 free behind it, so reserving 8 has to move it to the
    // front. After the commit 9 bytes are used and a request for 2 fails.
    unsigned char *tail = linbuf_tail(&buffer, 8);
    ASSERT_NE(tail, nullptr);
    memcpy(tail, "12345678", 8);
    linbuf_commit(&buffer, 8);
    EXPECT_EQ(unread(), "f12345678");
    EXPECT_EQ(linbuf_tail(&buffer, 2), nullptr);
}

TEST_F(LinearBuffer, ReleaseReturnsTheElementAndInitReportsShortage)
{
    linbuf other;
    // The array's one element belongs to buffer, so a second init finds none. The unset buffer
    // then acts as one without space.
    EXPECT_EQ(linbuf_init(&other, array), QEL_E_FULL);
    EXPECT_EQ(other.storage, nullptr);
    EXPECT_EQ(linbuf_space(&other), 0);
    EXPECT_EQ(linbuf_append(&other, "x", 1), QEL_E_FULL);
    linbuf_release(&buffer);
    EXPECT_EQ(qel_array_used_count(array), 0);
    EXPECT_EQ(linbuf_init(&other, array), 0);
    linbuf_release(&other);
    linbuf_release(&other); // releasing an unset buffer does nothing
}

// Room for direct reads and moves: the unread bytes move only when that pays (capacity 40).
struct LinearRoom : ::testing::Test {
    int array = -1;
    linbuf buffer;
    void SetUp() override
    {
        array = qel_init_array(40, 1, "lroom");
        ASSERT_GE(array, 0);
        ASSERT_EQ(linbuf_init(&buffer, array), 0);
    }
    void TearDown() override
    {
        linbuf_release(&buffer);
        qel_end_array(array);
    }
    void fill(int fill, int consume)
    {
        std::string bytes(fill, 'x');
        ASSERT_EQ(linbuf_append(&buffer, bytes.data(), fill), fill);
        linbuf_consume(&buffer, nullptr, consume);
    }
    int32_t room(int32_t want)
    {
        int32_t n = -1;
        linbuf_room(&buffer, want, &n);
        return n;
    }
};

TEST_F(LinearRoom, MovesOnlyWhenTheEndIsShortAndTheMovePays)
{
    struct Case {
        const char *what;
        int fill, consume, want;
        int room, start_after;
    };
    const Case cases[] = {
        {"the end has room: nothing moves", 30, 10, 10, 10, 10},
        {"the move is no larger than the free space it leaves", 30, 10, 15, 15, 0},
        {"a move larger than the free space waits", 32, 10, 15, 8, 10},
        {"the move is smaller than what it frees", 40, 25, 10, 10, 0},
        {"nearly full, reader busy: the bytes wait", 40, 5, 5, 0, 5},
        {"nearly full: only the end is filled", 36, 5, 8, 4, 5},
        {"more than the free space is asked for", 20, 0, 30, 20, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        buffer.start = buffer.end = 0;
        buffer.short_start = -1;
        fill(c.fill, c.consume);
        EXPECT_EQ(room(c.want), c.room);
        EXPECT_EQ(buffer.start, c.start_after);
    }
}

// A record that nearly fills the buffer: its head waits at the front for the last bytes,
// which fit only after a move. The reader takes nothing while it waits, so the move comes
// in the next heartbeat, not never.
TEST_F(LinearRoom, RecordThatNearlyFillsTheBufferGetsItsLastBytesInTheNextHeartbeat)
{
    fill(40, 5);
    EXPECT_EQ(room(5), 0);
    EXPECT_EQ(room(5), 0); // the same heartbeat: the reader has not had its turn yet
    util_count_heartbeat();
    EXPECT_EQ(room(5), 5);
    EXPECT_EQ(buffer.start, 0);
    EXPECT_EQ(buffer.end, 35);
}

TEST_F(LinearRoom, AReaderThatKeepsTakingKeepsTheBytesWaiting)
{
    fill(40, 5);
    EXPECT_EQ(room(6), 0);
    linbuf_consume(&buffer, nullptr, 1);
    util_count_heartbeat();
    EXPECT_EQ(room(6), 0);
    EXPECT_EQ(buffer.start, 6);
}

} // namespace

namespace
{

// A wiping buffer keeps no byte that was consumed: not where it was read, not where a
// compaction moved it from, not what was still unread when the buffer was released.
TEST_F(LinearBuffer, WipingBufferKeepsNoConsumedByte)
{
    buffer.wipe = 1;
    std::string storage;
    auto whole = [&] { return std::string(reinterpret_cast<char *>(buffer.storage), 10); };
    ASSERT_EQ(linbuf_append(&buffer, "secretXYZ", 9), 9);
    char out[6];
    ASSERT_EQ(linbuf_consume(&buffer, out, 6), 6);
    EXPECT_EQ(whole().substr(0, 6), std::string(6, '\0'));
    EXPECT_EQ(unread(), "XYZ");
    ASSERT_EQ(linbuf_append(&buffer, "abcdef", 6), 6); // compacts: XYZ moves to the front
    EXPECT_EQ(whole(), std::string("XYZabcdef") + '\0') << "the old XYZ is gone";
    ASSERT_EQ(linbuf_consume(&buffer, nullptr, 9), 9);
    EXPECT_EQ(whole(), std::string(10, '\0'));
    ASSERT_EQ(linbuf_append(&buffer, "left", 4), 4);
    unsigned char *storage_before = buffer.storage;
    linbuf_release(&buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(storage_before), 10), std::string(10, '\0'));
    ASSERT_EQ(linbuf_init(&buffer, array), 0);
    EXPECT_EQ(buffer.wipe, 0) << "a buffer wipes only when its owner asks";
}

} // namespace

namespace
{

// A ring (the plain send buffer) never moves its bytes: appends wrap to the front, peek
// shows the bytes up to the wrap, consume takes them across it.
TEST_F(LinearBuffer, RingWrapsInsteadOfMovingBytes)
{
    buffer.ring = 1;
    ASSERT_EQ(linbuf_append(&buffer, "abcdefgh", 8), 8);
    ASSERT_EQ(linbuf_consume(&buffer, nullptr, 6), 6);
    ASSERT_EQ(linbuf_append(&buffer, "123456", 6), 6); // 2 at the end, 4 at the front
    EXPECT_EQ(buffer.start, 6) << "nothing moved";
    EXPECT_EQ(linbuf_used(&buffer), 8);
    EXPECT_EQ(linbuf_space(&buffer), 2);
    EXPECT_EQ(unread(), "gh12") << "peek stops at the wrap";
    EXPECT_EQ(linbuf_append(&buffer, "xyz", 3), QEL_E_FULL);
    char out[8] = {};
    ASSERT_EQ(linbuf_consume(&buffer, out, 5), 5);
    EXPECT_EQ(std::string(out, 5), "gh123");
    EXPECT_EQ(buffer.start, 1);
    EXPECT_EQ(unread(), "456");
    ASSERT_EQ(linbuf_append(&buffer, "ABCDEFG", 7), 7); // fills it exactly
    EXPECT_EQ(linbuf_space(&buffer), 0);
    EXPECT_EQ(unread(), "456ABCDEF");
    ASSERT_EQ(linbuf_consume(&buffer, out, 8), 8);
    EXPECT_EQ(unread(), "F") << "and again at the next wrap";
    EXPECT_EQ(linbuf_used(&buffer), 2);
    int32_t room = -1;
    EXPECT_EQ(linbuf_tail(&buffer, 1), nullptr) << "a ring has no linear tail";
    EXPECT_EQ(linbuf_room(&buffer, 1, &room), nullptr);
    EXPECT_EQ(room, 0);
    ASSERT_EQ(linbuf_consume(&buffer, nullptr, 2), 2);
    EXPECT_EQ(buffer.start, 0) << "an empty ring starts again at the front";
    EXPECT_EQ(buffer.end, 0);
}

// A record's header and payload go in as one: whole across a ring's wrap or a linear
// buffer's move, or not at all (capacity 10; 6 bytes read of "abcdefgh" before each).
TEST_F(LinearBuffer, PairAppendsBothPartsOrNothing)
{
    struct Case {
        const char *what;
        int ring;
        const char *first, *second;
        int result;
        const char *unread_after; // the whole queue, across a wrap
    };
    const Case cases[] = {
        {"ring, both before the end", 1, "1", "2", 2, "gh12"},
        {"ring, the header before the wrap, the payload after", 1, "12", "3456", 6, "gh123456"},
        {"ring, the wrap inside the payload", 1, "1", "23456", 6, "gh123456"},
        {"ring, one byte too many: nothing", 1, "12", "3456789", QEL_E_FULL, "gh"},
        {"linear, moved to the front first", 0, "12", "3456", 6, "gh123456"},
        {"linear, one byte too many: nothing", 0, "123", "456789", QEL_E_FULL, "gh"},
        {"an empty second part", 1, "12", "", 2, "gh12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        buffer.start = buffer.end = 0;
        buffer.ring = c.ring;
        ASSERT_EQ(linbuf_append(&buffer, "abcdefgh", 8), 8);
        linbuf_consume(&buffer, nullptr, 6);
        EXPECT_EQ(linbuf_append_pair(&buffer, c.first, (int32_t)strlen(c.first), c.second,
                                     (int32_t)strlen(c.second)),
                  c.result);
        char out[10] = {};
        int32_t n = linbuf_consume(&buffer, out, 10);
        EXPECT_EQ(std::string(out, (size_t)n), c.unread_after);
    }
    EXPECT_EQ(linbuf_append_pair(&buffer, nullptr, 1, "x", 1), QEL_E_INVAL);
    EXPECT_EQ(linbuf_append_pair(&buffer, "x", -1, "x", 1), QEL_E_INVAL);
}

TEST_F(LinearBuffer, WipingRingKeepsNoConsumedByteAcrossTheWrap)
{
    buffer.ring = 1;
    buffer.wipe = 1;
    auto whole = [&] { return std::string(reinterpret_cast<char *>(buffer.storage), 10); };
    ASSERT_EQ(linbuf_append(&buffer, "........", 8), 8);
    ASSERT_EQ(linbuf_consume(&buffer, nullptr, 6), 6);
    ASSERT_EQ(linbuf_append(&buffer, "secretXY", 8), 8); // wraps after "se"
    char out[10];
    ASSERT_EQ(linbuf_consume(&buffer, out, 10), 10);
    EXPECT_EQ(std::string(out, 10), "..secretXY");
    EXPECT_EQ(whole(), std::string(10, '\0'));
    ASSERT_EQ(linbuf_append(&buffer, "........", 8), 8);
    ASSERT_EQ(linbuf_consume(&buffer, nullptr, 5), 5);
    ASSERT_EQ(linbuf_append(&buffer, "secret", 6), 6); // wraps after "se"
    unsigned char *storage_before = buffer.storage;
    linbuf_release(&buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(storage_before), 10), std::string(10, '\0'))
        << "what was still unread on both sides of the wrap";
    ASSERT_EQ(linbuf_init(&buffer, array), 0);
    EXPECT_EQ(buffer.ring, 0) << "a buffer is a ring only when its owner asks";
}

// Pages of [start, start + length) that the process holds.
int resident_pages(const unsigned char *start, size_t length)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> flags((length + page - 1) / page);
    if (mincore(const_cast<unsigned char *>(start), length, flags.data()) != 0) return -1;
    int n = 0;
    for (unsigned char f : flags)
        n += f & 1;
    return n;
}

// A large pool takes pages only as its buffers write them; a buffer found empty by two trim
// walks with nothing written between them gives its pages back, a released one at once, and
// what a neighbour holds stays.
TEST(LinearBufferPages, AQuietBufferGivesItsPagesBackAndABusyOneKeepsThem)
{
    const int32_t size = 8192;
    int array = qel_init_array(size, 64, "pages");
    ASSERT_GE(array, 0);
    linbuf b, neighbour;
    ASSERT_EQ(linbuf_init(&b, array), 0);
    ASSERT_EQ(linbuf_init(&neighbour, array), 0);
    ASSERT_EQ(linbuf_append(&neighbour, "kept", 4), 4);
    EXPECT_EQ(resident_pages(b.storage, size), 0) << "nothing written yet";
    std::string bytes(6000, 'x');
    ASSERT_EQ(linbuf_append(&b, bytes.data(), 6000), 6000);
    EXPECT_EQ(resident_pages(b.storage, size), 2);
    linbuf_trim(&b);
    linbuf_trim(&b);
    EXPECT_EQ(resident_pages(b.storage, size), 2) << "bytes in flight stay";
    ASSERT_EQ(linbuf_consume(&b, nullptr, 6000), 6000);
    linbuf_trim(&b);
    ASSERT_EQ(linbuf_append(&b, "ab", 2), 2); // busy between two walks
    ASSERT_EQ(linbuf_consume(&b, nullptr, 2), 2);
    linbuf_trim(&b);
    EXPECT_EQ(resident_pages(b.storage, size), 2) << "written since the last walk";
    linbuf_trim(&b);
    EXPECT_EQ(resident_pages(b.storage, size), 0) << "quiet through two walks";
    ASSERT_EQ(linbuf_append(&b, "abc", 3), 3);
    int32_t n = 0;
    unsigned char *p = linbuf_peek(&b, &n);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(p), (size_t)n), "abc");
    ASSERT_EQ(linbuf_append(&b, bytes.data(), 5000), 5000);
    unsigned char *storage = b.storage;
    linbuf_release(&b);
    EXPECT_EQ(resident_pages(storage, size), 0) << "the next user starts with nothing";
    p = linbuf_peek(&neighbour, &n);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(p), (size_t)n), "kept");
    linbuf_release(&neighbour);
    qel_end_array(array);
}

} // namespace
