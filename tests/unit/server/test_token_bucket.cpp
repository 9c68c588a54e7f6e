// The per-connection rate limit: burst, steady refill, long pauses, a clock that steps back.
#include "server/token_bucket.h"

#include <gtest/gtest.h>

namespace
{

// Empties the bucket at a fixed moment and counts what it gave, which is how these tests read its
// contents. Time is passed in as a number, so no test waits. With a rate of 5 and a burst of 20,
// the bucket starts with 20 tokens and gains one each 200 ms.
int take_all(TokenBucket *b, int64_t now_ms)
{
    int taken = 0;
    // The cap ends the loop if a bucket never runs dry.
    while (taken < 100000 && token_bucket_take(b, now_ms))
        taken++;
    return taken;
}

TEST(TokenBucket, AFullBucketGivesItsBurstThenNothing)
{
    TokenBucket b;
    token_bucket_init(&b, 5, 20, 1000);
    EXPECT_EQ(take_all(&b, 1000), 20);
    EXPECT_EQ(token_bucket_take(&b, 1000), 0);
}

TEST(TokenBucket, RefillsAtItsRate)
{
    TokenBucket b;
    token_bucket_init(&b, 5, 20, 0);
    take_all(&b, 0);
    EXPECT_EQ(token_bucket_take(&b, 199), 0); // 0.995 tokens
    EXPECT_EQ(token_bucket_take(&b, 200), 1);
    EXPECT_EQ(token_bucket_take(&b, 200), 0);
    EXPECT_EQ(take_all(&b, 1200), 5); // one second later: five more
}

TEST(TokenBucket, SteadySendingAtTheRateIsNeverDropped)
{
    TokenBucket b;
    token_bucket_init(&b, 5, 20, 0);
    take_all(&b, 0);
    // Each step earns exactly the one token it spends, so a rounding loss would show within these
    // 300 takes.
    for (int64_t t = 200; t <= 60000; t += 200)
        ASSERT_EQ(token_bucket_take(&b, t), 1) << t;
}

TEST(TokenBucket, ALongPauseRefillsOnlyToTheBurst)
{
    TokenBucket b;
    token_bucket_init(&b, 5, 20, 0);
    take_all(&b, 0);
    // A year in milliseconds does not fit 32 bits, so this also tests the width of the arithmetic.
    EXPECT_EQ(take_all(&b, 86400000LL * 365), 20);
}

TEST(TokenBucket, AClockThatStepsBackGivesNothingExtra)
{
    TokenBucket b;
    token_bucket_init(&b, 5, 20, 10000);
    take_all(&b, 10000);
    EXPECT_EQ(token_bucket_take(&b, 5000), 0);
    // Had the step back to 5000 become the new start, 5199 ms would have refilled the bucket.
    // Counting from 10000 gives just 0.995 tokens.
    EXPECT_EQ(token_bucket_take(&b, 10199), 0);
    EXPECT_EQ(token_bucket_take(&b, 10200), 1);
}

TEST(TokenBucket, NonsenseSettingsStillLimit)
{
    TokenBucket b;
    token_bucket_init(&b, 0, -3, 0);
    // A rate of 0 and a burst of -3 behave like 1 and 1.
    EXPECT_EQ(take_all(&b, 0), 1);
    EXPECT_EQ(take_all(&b, 1000), 1);
}

} // namespace
