// Connection serials of a context: start at 1, never 0, wrap at the limit.
#include "tcp.h"

#include <cstring>
#include <gtest/gtest.h>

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

} // namespace
