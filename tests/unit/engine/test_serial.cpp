// Connection serials of a context: start at 1, never 0, wrap at the limit.
#include "engine/tcp.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace
{

// Serials count up from a zeroed context, where a limit of 0 sets no bound; after UINT32_MAX the
// count would reach 0 and goes to 1 instead.
TEST(ContextSerials, FreshContextStartsAtOneAndSkipsZero)
{
    tcpcontext context;
    memset(&context, 0, sizeof context);
    EXPECT_EQ(tcpcontext_next_serial(&context), 1u);
    EXPECT_EQ(tcpcontext_next_serial(&context), 2u);
    context.last_serial = UINT32_MAX;
    EXPECT_EQ(tcpcontext_next_serial(&context), 1u);
}

TEST(ContextSerials, LimitWrapsToOne)
{
    tcpcontext context;
    memset(&context, 0, sizeof context);
    // The limit itself is not handed out: 3 allows 1 and 2.
    context.serial_limit = 3;
    EXPECT_EQ(tcpcontext_next_serial(&context), 1u);
    EXPECT_EQ(tcpcontext_next_serial(&context), 2u);
    EXPECT_EQ(tcpcontext_next_serial(&context), 1u);
}

// Records are shared by every context: whichever context takes a record, its serial rises
// above every serial the record carried before, so no stale handle matches again.
TEST(ContextSerials, RecordSerialsKeepRisingAcrossContexts)
{
    struct Case {
        const char *what;
        uint32_t context_last, record_last, limit;
        uint32_t serial, context_after;
    };
    const Case cases[] = {
        {"fresh context, fresh record", 0, 0, 0, 1, 1},
        {"context ahead of the record", 7, 3, 0, 8, 8},
        {"context behind the record skips ahead", 1, 3, 0, 4, 4},
        {"the record's last serial is the context's next", 2, 3, 0, 4, 4},
        {"the limit wraps to 1 (stale handles may match again)", 1, 4, 5, 1, 1},
        {"a record last used above the limit", 1, 9, 5, 2, 2},
        {"the 32-bit serial wraps past 0", 1, UINT32_MAX, 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tcpcontext context;
        memset(&context, 0, sizeof context);
        context.last_serial = c.context_last;
        context.serial_limit = c.limit;
        qel_conn record;
        memset(&record, 0, sizeof record);
        record.previous_serial = c.record_last;
        EXPECT_EQ(conn_next_serial(&context, &record), c.serial);
        EXPECT_EQ(context.last_serial, c.context_after);
    }
}

// The fault this guards against: context A used the record as serial 1, context B as 2 and
// 3; A's next serial would have been 2 again, bringing B's stale handle back to life.
TEST(ContextSerials, StaleHandleOfAnotherContextStaysDead)
{
    tcpcontext a;
    tcpcontext b;
    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    qel_conn record;
    memset(&record, 0, sizeof record);
    std::vector<uint32_t> given;
    for (tcpcontext *owner : {&a, &b, &b, &a}) {
        record.previous_serial = conn_next_serial(owner, &record);
        given.push_back(record.previous_serial);
    }
    EXPECT_EQ(given, (std::vector<uint32_t>{1, 2, 3, 4}));
}

} // namespace
