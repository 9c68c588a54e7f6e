// Circ tables (buckets, removal from any place of a chain, refusals), the close notice, and
// the task scheduler's scans on an injected engine clock.
#include "engine/circ.h"
#include "engine/task.h"
#include "tests/unit/engine/engine_test.h"
#include "tests/unit/engine/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using CircTable = EngineTest;

// The two keys are summed as signed 32-bit numbers and the remainder loses its sign; the bucket
// count is not added to it. A remainder of -3 with 5 buckets therefore gives bucket 3, where
// adding 5 would give 2.
TEST_F(CircTable, BucketIsThePositiveRemainderOfTheKeySum)
{
    EXPECT_EQ(circ_bucket_of(1, 5, 7), 6);
    EXPECT_EQ(circ_bucket_of(0xfffffff0u, 3, 5), 3); // (-16 + 3) % 5 = -3, negated
    EXPECT_EQ(circ_bucket_of(10, 0, 5), 0);
}

TEST_F(CircTable, RemovalFindsThePairAnywhereInItsChain)
{
    const int row = 60;
    ASSERT_EQ(circ_table_open(row, 1, 8), 0); // one bucket: every entry in one chain
    int values[4] = {0, 1, 2, 3};
    // Ids start at 1, so values[0] stays out of the table. A new entry goes to the front, so the
    // chain reads 3, 2, 1 after the loop, and that order decides which removal below meets the
    // middle, the head and the last entry.
    for (uint32_t id = 1; id <= 3; id++)
        ASSERT_EQ(circ_table_add(row, id, (uint16_t)id, &values[id]), 0);
    EXPECT_EQ(circ_table_remove(row, 2, 2), 0); // the middle
    // The pair (1, 1) is in the chain and shares the first key. Matching on that key alone would
    // remove it here and make the find below fail.
    EXPECT_EQ(circ_table_remove(row, 1, 2), QEL_E_NOT_FOUND) << "both keys must match";
    EXPECT_EQ(circ_table_remove(row, 3, 3), 0); // the head (added last)
    EXPECT_EQ(circ_table_find(row, 1, 1), &values[1]);
    EXPECT_EQ(circ_table_remove(row, 1, 1), 0); // the last one
    EXPECT_EQ(circ_table_remove(row, 1, 1), QEL_E_NOT_FOUND);
    EXPECT_EQ(circ_table_find(row, 1, 1), nullptr);
    // The find returns a pointer, so a miss shows as null and its reason has to be read from
    // qel_errno.
    EXPECT_EQ(qel_errno, QEL_E_NOT_FOUND);
    EXPECT_EQ(circ_table_close(row), 0);
}

TEST_F(CircTable, BadOrClosedRowsAreInvalid)
{
    EXPECT_EQ(circ_table_remove(-1, 1, 1), QEL_E_INVAL);
    EXPECT_EQ(circ_table_remove(64, 1, 1), QEL_E_INVAL);
    EXPECT_EQ(circ_table_remove(61, 1, 1), QEL_E_INVAL) << "a row not in use";
    // Zero buckets are refused, and the refusal must leave the row closed, because the next open
    // uses the same row and has to succeed.
    EXPECT_EQ(circ_table_open(61, 0, 4), QEL_E_INVAL);
    // The last argument caps the entries, not the buckets: with a cap of 1 the second add is
    // refused although the table has four buckets.
    ASSERT_EQ(circ_table_open(61, 4, 1), 0);
    EXPECT_EQ(circ_table_open(61, 4, 1), QEL_E_INVAL) << "already open";
    ASSERT_EQ(circ_table_add(61, 1, 1, nullptr), 0);
    EXPECT_EQ(circ_table_add(61, 2, 2, nullptr), QEL_E_FULL);
    EXPECT_EQ(circ_table_remove(61, 9, 9), QEL_E_NOT_FOUND) << "an empty bucket";
    // The entry (1, 1) is still stored, so a table need not be emptied before it is closed.
    EXPECT_EQ(circ_table_close(61), 0);
    EXPECT_EQ(circ_table_close(61), QEL_E_INVAL);
}

TEST_F(CircTable, CloseNoticeBytes)
{
    unsigned char notice[CIRC_NOTICE_LEN];
    circ_build_notice(notice, 1, 5);
    const unsigned char want[] = {0x07, 0x75, 0x00, 0x02, 0x00, 0x00, 0x00,
                                  0x01, 0x00, 0x05, 0x00, 0x02, 0x00, 0x00};
    EXPECT_EQ(std::vector<unsigned char>(notice, notice + 14),
              std::vector<unsigned char>(want, want + 14));
    // Every byte of these two keys is different, so a swapped byte order would show. The first key
    // fills bytes 4 to 7 and the second bytes 8 and 9, both with the high byte first.
    circ_build_notice(notice, 0x01020304u, 0xabcd);
    EXPECT_EQ(notice[4], 1);
    EXPECT_EQ(notice[7], 4);
    EXPECT_EQ(notice[8], 0xab);
    EXPECT_EQ(notice[9], 0xcd);
}

// The engine clock in milliseconds since an arbitrary start.
int64_t clock_ms;

// Splits clock_ms into whole seconds and the rest: 1999 gives 1700000001 seconds and 999
// milliseconds.
void test_clock(int64_t *seconds, int *milliseconds)
{
    *seconds = 1700000000 + clock_ms / 1000;
    *milliseconds = (int)(clock_ms % 1000);
}

std::vector<int> runs;

// Returning 0 keeps the task alive. The number recorded is the first of the two passed to
// task_create, not a slot index: the one-slot group "timed" passes 7 and gets 7 back.
int32_t note_run(qel_task *, int32_t slot, int32_t)
{
    runs.push_back(slot);
    return 0;
}

// The negative result ends the task, but this run has been recorded by then.
int32_t run_once(qel_task *, int32_t slot, int32_t)
{
    runs.push_back(slot);
    return -1;
}

struct Tasks : EngineTest {
    std::vector<task_group *> groups;
    void SetUp() override
    {
        EngineTest::SetUp();
        runs.clear();
        clock_ms = 0;
        qel_set_clock_source(test_clock);
    }
    void TearDown() override
    {
        // Groups go before the clock source and the engine are taken down. A test must not delete
        // a group made through group() itself, or the delete here would be the second one.
        for (task_group *g : groups)
            EXPECT_EQ(task_group_delete(g), 0);
        qel_set_clock_source(nullptr);
        EngineTest::TearDown();
    }
    task_group *group(const char *name, double interval, int slots, int visits, int verbose = 0)
    {
        task_group *g = task_group_create(name, interval, slots, visits, verbose);
        EXPECT_NE(g, nullptr);
        if (g != nullptr) groups.push_back(g);
        return g;
    }
    // Moves the clock on and polls, as a heartbeat does.
    void poll_after(int64_t ms)
    {
        // The refresh stands between the step and the poll so that the poll works with the new
        // time.
        clock_ms += ms;
        qel_clock_refresh();
        qel_task_poll();
    }
};

TEST_F(Tasks, EmptyTaskworldPollDoesNothing)
{
    poll_after(5);
    EXPECT_EQ(qel_errno, 0);
    EXPECT_TRUE(runs.empty());
}

// The cursor carries over between scans: the first visits slots 0 and 1, the second 2 and 0, the
// third 1 and 2. The completion line comes as soon as slot 2 has been visited, so the third scan
// logs it too although it stops there.
TEST_F(Tasks, ThreeSlotsTwoVisitsAScanCoverThemAllInTwoScans)
{
    task_group *g = group("three", 0, 3, 2, 1);
    for (int slot = 0; slot < 3; slot++)
        ASSERT_NE(task_create(g, 0, note_run, slot, 0), nullptr);
    std::vector<std::vector<int>> seen;
    std::vector<size_t> wraps;
    for (int scan = 0; scan < 3; scan++) {
        runs.clear();
        log_capture::text().clear();
        // The clock has to move before each scan, since a task with interval 0 does not run twice
        // at the same time.
        poll_after(1);
        seen.push_back(runs);
        size_t count = 0;
        for (size_t at = log_capture::text().find("[task three scan complete]\n");
             at != std::string::npos;
             at = log_capture::text().find("[task three scan complete]", at + 1))
            count++;
        wraps.push_back(count);
    }
    EXPECT_EQ(seen, (std::vector<std::vector<int>>{{0, 1}, {2, 0}, {1, 2}}));
    EXPECT_EQ(wraps, (std::vector<size_t>{0, 1, 1}));
    EXPECT_EQ(g->scans, 3);
    EXPECT_EQ(g->live_visits, 6);
    EXPECT_EQ(g->runs, 6);
}

// A group is due when the time since its last scan is at least its interval, but a task needs more
// than its own. The two-second task is thus passed over at 2000 ms and runs at the next scan, at
// 3000 ms.
TEST_F(Tasks, GroupIsDueAtItsIntervalAndATaskOnlyAfterIt)
{
    task_group *g = group("timed", 1000000, 1, 1); // scanned once a second
    qel_task *t = task_create(g, 2000000, note_run, 7, 0);
    ASSERT_NE(t, nullptr);
    poll_after(0);
    EXPECT_EQ(g->scans, 1) << "a new group is due at once";
    poll_after(999);
    EXPECT_EQ(g->scans, 1);
    poll_after(1); // exactly one interval since the last scan: due
    EXPECT_EQ(g->scans, 2);
    poll_after(1000); // exactly two seconds since the task was made: not yet
    EXPECT_EQ(g->scans, 3);
    EXPECT_TRUE(runs.empty());
    poll_after(1000);
    EXPECT_EQ(runs, (std::vector<int>{7}));
    EXPECT_EQ(t->run_count, 1);
}

TEST_F(Tasks, IntervalZeroRunsAtEveryVisitOnceTheClockHasMoved)
{
    task_group *g = group("fast", 0, 1, 1);
    ASSERT_NE(task_create(g, 0, note_run, 1, 0), nullptr);
    poll_after(0);
    EXPECT_TRUE(runs.empty()) << "the clock has not moved since the task was made";
    EXPECT_EQ(g->scans, 1);
    poll_after(1);
    // This poll scans the group but runs nothing, because no time has passed since the task's last
    // run. Four scans therefore give two runs.
    poll_after(0);
    poll_after(1);
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_EQ(g->scans, 4);
}

// Both slots are visited in each of the three scans. The first scan finds two live tasks and the
// later two find one each, so live_visits is 2 + 1 + 1 = 4, and the cursor is back at 0 after
// every scan.
TEST_F(Tasks, NegativeResultEndsTheTaskButItsSlotIsStillVisited)
{
    task_group *g = group("once", 0, 2, 2);
    qel_task *t = task_create(g, 0, run_once, 3, 0);
    ASSERT_NE(task_create(g, 0, note_run, 4, 0), nullptr);
    for (int i = 0; i < 3; i++)
        poll_after(1);
    EXPECT_EQ(runs, (std::vector<int>{3, 4, 4, 4}));
    EXPECT_EQ(t->live, 0);
    EXPECT_EQ(t->callback, nullptr);
    EXPECT_EQ(t->run_count, 1);
    EXPECT_EQ(g->live_visits, 4);
    EXPECT_EQ(g->cursor, 0);
}

TEST_F(Tasks, SlotThatCannotBeFetchedStopsTheScanWithABugLine)
{
    task_group *g = group("broken", 0, 2, 2);
    int tasks = g->tasks;
    g->tasks = 255; // no such array
    poll_after(1);
    EXPECT_TRUE(log_capture::has("Bug: task.c: qel_task_poll bug 1\n"));
    EXPECT_EQ(g->cursor, 0);
    // The real array number must be back before TearDown deletes the group.
    g->tasks = tasks;
}

TEST_F(Tasks, CreationRefusals)
{
    EXPECT_EQ(task_group_create(nullptr, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(task_group_create("x", 0, 0, 1, 0), nullptr);
    EXPECT_EQ(qel_errno, QEL_E_INVAL);
    task_group *g = group("full", 0, 1, 1);
    ASSERT_NE(task_create(g, 0, note_run, 0, 0), nullptr);
    EXPECT_EQ(task_create(g, 0, note_run, 0, 0), nullptr);
    EXPECT_EQ(qel_errno, QEL_E_FULL);
    // The group is still full here, so QEL_E_INVAL instead of QEL_E_FULL shows that the callback
    // is checked before a free slot is looked for.
    EXPECT_EQ(task_create(g, 0, nullptr, 0, 0), nullptr);
    EXPECT_EQ(qel_errno, QEL_E_INVAL);
}

} // namespace

// Callbacks that reach back into the scheduler or the engine.
task_group *self_deleting;
int32_t delete_own_group(qel_task *, int32_t first, int32_t)
{
    runs.push_back(first);
    EXPECT_EQ(task_group_delete(self_deleting), 0);
    // A new group may take the freed record at once; the scan must still leave it alone.
    self_deleting = task_group_create("after", 0, 1, 1, 0);
    return 0;
}

uint32_t beats_seen;
int32_t call_heartbeat(qel_task *, int32_t, int32_t)
{
    // The count is read inside the callback, so the outer heartbeat drops out of the difference
    // whether or not it has been counted yet.
    uint32_t before = qel_heartbeat_count();
    qel_heartbeat();
    EXPECT_EQ(qel_errno, QEL_E_INVAL);
    beats_seen = qel_heartbeat_count() - before;
    return 0;
}

TEST_F(Tasks, CallbackThatDeletesItsOwnGroupEndsTheScanCleanly)
{
    // Made without group(), because the callback deletes it and TearDown would then delete it
    // again. Three visits a scan would reach the second task if the scan went on after the delete.
    self_deleting = task_group_create("self", 0, 3, 3, 1);
    ASSERT_NE(self_deleting, nullptr);
    ASSERT_NE(task_create(self_deleting, 0, delete_own_group, 7, 0), nullptr);
    ASSERT_NE(task_create(self_deleting, 0, note_run, 8, 0), nullptr);
    poll_after(1);
    EXPECT_EQ(runs, (std::vector<int>{7})); // the second slot went with its group
    ASSERT_NE(self_deleting, nullptr);
    EXPECT_EQ(self_deleting->runs, 0); // nothing of the old scan landed in the new group
    EXPECT_EQ(self_deleting->live_visits, 0);
    EXPECT_EQ(task_group_delete(self_deleting), 0);
}

TEST_F(Tasks, HeartbeatFromATaskCallbackIsRefused)
{
    task_group *g = group("beat", 0, 1, 1);
    ASSERT_NE(task_create(g, 0, call_heartbeat, 0, 0), nullptr);
    // The clock is moved by hand because poll_after would run the task itself, outside a
    // heartbeat.
    clock_ms += 1;
    qel_clock_refresh();
    // The 99 would survive if the callback did not run, so the zero below cannot come from a task
    // that was skipped.
    beats_seen = 99;
    qel_heartbeat(); // the poll runs the task, whose heartbeat must not run a second one
    EXPECT_EQ(beats_seen, 0u);
    EXPECT_EQ(g->runs, 1);
}

TEST_F(Tasks, NextDeadlineIsTheEarliestGroupDue)
{
    task_group *slow = group("slow", 5000000, 1, 1);
    task_group *fast = group("fast", 20000, 1, 1);
    // Both new groups are due at once and are scanned at the same time, so their next due times
    // differ by their intervals alone: 20000 against 5000000 microseconds.
    poll_after(1);
    EXPECT_DOUBLE_EQ(task_next_due_usec(), fast->last_scan + 20000);
    EXPECT_LT(task_next_due_usec(), slow->last_scan + 5000000);
}
