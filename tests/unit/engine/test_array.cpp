// Element arrays: hand-out order, the newest-first walk, release checks, the table limit.
#include "engine/include/qel.h"
#include "tests/unit/engine/log_capture.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{

// Gives each test its own pool of three 16-byte elements, reached through the descriptor in index.
// Capture starts before the pool is made and stops after it is ended, so the lines of both steps
// land in the text. The tests lean on the layout: slots lie at byte offsets 0, 16 and 32 from the
// first element, and offset 48 is already outside.
struct ArrayTest : ::testing::Test {
    int index = -1;
    void SetUp() override
    {
        log_capture::start();
        index = qel_init_array(16, 3, "trio");
        ASSERT_GE(index, 0);
    }
    void TearDown() override
    {
        // A failed creation leaves index negative, and a test that ends the array itself sets it
        // to -1; either way there is nothing left to end here.
        if (index >= 0) qel_end_array(index);
        log_capture::stop();
    }
    // Follows the links from the newest element until null, so the result holds the elements in
    // use, latest allocation first.
    std::vector<void *> walk()
    {
        std::vector<void *> seen;
        for (void *e = qel_array_first(index); e != nullptr; e = qel_array_next(index, e))
            seen.push_back(e);
        return seen;
    }
};

TEST_F(ArrayTest, HandsOutElementsInOrderUntilFull)
{
    for (int i = 0; i < 3; i++) {
        void *e = qel_alloc_array_object(index);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(qel_array_index_of(index, e), i);
        EXPECT_EQ(qel_get_last_error(), 0);
    }
    // The fourth request meets a pool of three: it yields null and a fatal line, and the used
    // count stays at 3.
    EXPECT_EQ(qel_alloc_array_object(index), nullptr);
    EXPECT_EQ(qel_errno, QEL_E_FULL);
    EXPECT_TRUE(log_capture::has("Fatal:1020 array full in trio\n"));
    EXPECT_EQ(qel_array_used_count(index), 3);
}

TEST_F(ArrayTest, ElementFreedLastIsHandedOutNext)
{
    void *e0 = qel_alloc_array_object(index);
    void *e1 = qel_alloc_array_object(index);
    qel_alloc_array_object(index);
    // All three slots are out at this point, so the released e1 is the one slot the next request
    // can get.
    ASSERT_EQ(qel_free_array_object(index, e1), 0);
    EXPECT_EQ(qel_alloc_array_object(index), e1);
    EXPECT_NE(e0, e1);
}

TEST_F(ArrayTest, WalkRunsNewestFirstAndSurvivesFreeingTheCurrentElement)
{
    void *e1 = qel_alloc_array_object(index);
    void *e2 = qel_alloc_array_object(index);
    void *e3 = qel_alloc_array_object(index);
    EXPECT_EQ(walk(), (std::vector<void *>{e3, e2, e1}));

    ASSERT_EQ(qel_free_array_object(index, e2), 0);
    EXPECT_EQ(walk(), (std::vector<void *>{e3, e1}));

    // The walk follows the time of allocation, not the address: the reused middle slot moves to
    // the front.
    e2 = qel_alloc_array_object(index); // now the newest: e2, e3, e1
    void *at = qel_array_next(index, qel_array_first(index));
    ASSERT_EQ(at, e3);
    // The walk stands on e3 when it is freed, and stepping on from it must still reach e1. Loops
    // that free the current element depend on this.
    ASSERT_EQ(qel_free_array_object(index, e3), 0);
    EXPECT_EQ(qel_array_next(index, e3), e1);
}

TEST_F(ArrayTest, FreeingTheNewestWhileStandingOnItStepsToTheNextOlder)
{
    qel_alloc_array_object(index);
    void *e2 = qel_alloc_array_object(index);
    void *e3 = qel_alloc_array_object(index);
    ASSERT_EQ(qel_array_first(index), e3);
    ASSERT_EQ(qel_free_array_object(index, e3), 0);
    EXPECT_EQ(qel_array_next(index, e3), e2);
}

TEST_F(ArrayTest, WalkSkipsANeighbourFreedWhileStandingOnAFreedElement)
{
    void *e1 = qel_alloc_array_object(index);
    void *e2 = qel_alloc_array_object(index);
    void *e3 = qel_alloc_array_object(index);
    // The order matters: e3 goes first, then its older neighbour e2. A link frozen when e3 was
    // freed would still lead to e2, which is no longer in use.
    ASSERT_EQ(qel_free_array_object(index, e3), 0);
    ASSERT_EQ(qel_free_array_object(index, e2), 0);
    EXPECT_EQ(qel_array_next(index, e3), e1);
}

TEST_F(ArrayTest, DoubleFreeIsABugAndChangesNothing)
{
    void *e = qel_alloc_array_object(index);
    // This second element stays in use, so the blank list is not yet full when e is freed again.
    // That selects warning 4214; with nothing in use the same mistake is reported as 7000.
    qel_alloc_array_object(index);
    ASSERT_EQ(qel_free_array_object(index, e), 0);
    EXPECT_EQ(qel_free_array_object(index, e), QEL_E_BUG);
    EXPECT_TRUE(log_capture::has("Warning:4214 re-freeing an element in trio"));
    EXPECT_EQ(qel_array_used_count(index), 1);
}

TEST_F(ArrayTest, ReleaseChecksRefuseForeignPointers)
{
    unsigned char *e = static_cast<unsigned char *>(qel_alloc_array_object(index));
    // With e in slot 0, e - 16 lies before the pool, e + 1 is inside it but off a 16-byte
    // boundary, and e + 48 (3 * 16) is the first byte after it. Each has its own warning number.
    struct Case {
        void *pointer;
        int code;
        const char *line;
    } cases[] = {
        {nullptr, QEL_E_INVAL, "Warning:4000 freeing null pointer in trio"},
        {e - 16, QEL_E_INVAL, "Warning:4001 freeing an out-of-bound element in trio"},
        {e + 1, QEL_E_INVAL, "Warning:4002 freeing an oddly-aligned element in trio"},
        {e + 48, QEL_E_INVAL, "Warning:4003 freeing an out-of-bound element in trio"},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so that a line left by an earlier one cannot satisfy the check.
        log_capture::text().clear();
        EXPECT_EQ(qel_free_array_object(index, c.pointer), c.code) << c.line;
        EXPECT_TRUE(log_capture::has(c.line)) << log_capture::text();
    }
    EXPECT_EQ(qel_array_used_count(index), 1);
    ASSERT_EQ(qel_free_array_object(index, e), 0);
    // Now all three slots are blank, and one more release would need a fourth place on the blank
    // list.
    EXPECT_EQ(qel_free_array_object(index, e), QEL_E_BUG);
    EXPECT_TRUE(log_capture::has("Bug:7000 blank-list stack overflow: trio"));
}

TEST_F(ArrayTest, LookupsCheckTheirArguments)
{
    unsigned char *e = static_cast<unsigned char *>(qel_alloc_array_object(index));
    EXPECT_EQ(qel_array_index_of(index, e + 3), QEL_E_MISALIGNED);
    EXPECT_EQ(qel_array_index_of(index, e + 48), QEL_E_INVAL);
    EXPECT_EQ(qel_array_next(index, e + 3), nullptr);
    EXPECT_EQ(qel_errno, QEL_E_MISALIGNED);
    // Slot 2 was never handed out. The plain lookup still gives its address, while the used lookup
    // gives null with qel_errno 0, which tells an unused slot from a bad index.
    EXPECT_EQ(qel_array_object_at(index, 2), e + 32);
    EXPECT_EQ(qel_array_used_object_at(index, 2), nullptr);
    EXPECT_EQ(qel_errno, 0);
    EXPECT_EQ(qel_array_used_object_at(index, 0), e);
    EXPECT_EQ(qel_array_object_at(index, 3), nullptr);
    EXPECT_EQ(qel_errno, QEL_E_INVAL);
    EXPECT_EQ(qel_array_object_at(index, -1), nullptr);
    EXPECT_EQ(qel_array_element_size(index), 16);
}

TEST_F(ArrayTest, BadIndexesAreRefusedWithoutALogLine)
{
    log_capture::text().clear();
    // -1 and 256 lie on either side of the table, and 255 is its last place, which holds no array
    // here.
    for (int bad : {-1, 256, 255}) {
        EXPECT_EQ(qel_alloc_array_object(bad), nullptr);
        EXPECT_EQ(qel_errno, QEL_E_INVAL);
        EXPECT_EQ(qel_free_array_object(bad, nullptr), QEL_E_INVAL);
        EXPECT_EQ(qel_array_first(bad), nullptr);
        EXPECT_EQ(qel_array_element_size(bad), QEL_E_INVAL);
    }
    EXPECT_EQ(log_capture::text(), "");
    ASSERT_EQ(qel_end_array(index), 0);
    EXPECT_EQ(qel_alloc_array_object(index), nullptr);
    EXPECT_EQ(qel_errno, QEL_E_INVAL);
    EXPECT_EQ(qel_end_array(index), QEL_E_INVAL);
    // Keeps TearDown from ending the array a third time.
    index = -1;
}

TEST_F(ArrayTest, LongNamesAreCutTo31Characters)
{
    std::string name(40, 'n');
    int other = qel_init_array(8, 1, name.c_str());
    ASSERT_GE(other, 0);
    qel_alloc_array_object(other);
    // The first request took the only slot, so the next one writes the full-array line; clearing
    // here lets the whole text be compared.
    log_capture::text().clear();
    qel_alloc_array_object(other);
    EXPECT_EQ(log_capture::text(), "Fatal:1020 array full in " + std::string(31, 'n') + "\n");
    qel_end_array(other);
}

TEST_F(ArrayTest, TableHoldsAtMost256LiveArrays)
{
    std::vector<int> made;
    int rc = 0;
    while ((rc = qel_init_array(4, 1, "filler")) >= 0)
        made.push_back(rc);
    EXPECT_EQ(rc, QEL_E_FULL);
    EXPECT_TRUE(log_capture::has("Fatal:1003 array table scarcity (init_array)\n"));
    // The fixture's own array takes one of the 256 places, which leaves at most 255.
    EXPECT_LE(made.size(), 255u);
    EXPECT_EQ(made.back(), 255);
    // The table outlives the test, so the fillers must be ended or later tests could not create
    // arrays.
    for (int i : made)
        EXPECT_EQ(qel_end_array(i), 0);
    int again = qel_init_array(4, 1, "again");
    EXPECT_EQ(again, made.front()); // the lowest free descriptor is taken first
    qel_end_array(again);
}

TEST(ArrayCreation, RefusesEmptyOrHugePools)
{
    EXPECT_EQ(qel_init_array(0, 4, "zero"), QEL_E_FULL);
    EXPECT_EQ(qel_init_array(4, 0, "none"), QEL_E_FULL);
    // The product is 2 to the 32nd, which would wrap to 0 in 32-bit arithmetic and pass for a tiny
    // pool.
    EXPECT_EQ(qel_init_array(0x10000, 0x10000, "huge"), QEL_E_FULL);
}

TEST(ArrayCreation, NewElementsAreZeroedOnceAndNotClearedOnReuse)
{
    int index = qel_init_array(8, 1, "reuse");
    ASSERT_GE(index, 0);
    unsigned char *e = static_cast<unsigned char *>(qel_alloc_array_object(index));
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(e[i], 0);
    // Leaves a mark that must survive release and reuse: whoever takes an element again has to
    // clear it.
    e[0] = 0x5a;
    qel_free_array_object(index, e);
    e = static_cast<unsigned char *>(qel_alloc_array_object(index));
    EXPECT_EQ(e[0], 0x5a);
    qel_end_array(index);
}

} // namespace
