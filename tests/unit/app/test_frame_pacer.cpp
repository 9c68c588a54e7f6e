// The FramePacer on a fake counter: steady frames, waits, and the skip limit.
#include "app/frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// A counter in microseconds; a sleep advances it by one millisecond.
struct FakeClock {
    uint64_t now = 1000000;
    int sleeps = 0;
    PacerClock clock{this, counter, 1000000, sleep_ms, ticks_ms};

    static uint64_t counter(void *u)
    {
        return static_cast<FakeClock *>(u)->now;
    }
    static void sleep_ms(void *u)
    {
        static_cast<FakeClock *>(u)->now += 1000;
        static_cast<FakeClock *>(u)->sleeps++;
    }
    static uint32_t ticks_ms(void *u)
    {
        return static_cast<uint32_t>(static_cast<FakeClock *>(u)->now / 1000);
    }
};

// One pass that spends pass_us before the decision; returns 1 when it drew.
int run_pass(FramePacer *p, LoopCounters *c, FakeClock *f, uint64_t pass_us)
{
    f->now += pass_us;
    frame_pacer_sample_fps(p, c, f->now);
    if (!frame_pacer_decide(p, c, f->now)) return 0;
    frame_pacer_frame_done(p, c, &f->clock);
    return 1;
}

TEST(FramePacer, StartsOnePeriodAhead)
{
    FakeClock f;
    FramePacer p;
    frame_pacer_start(&p, f.clock.frequency, f.now);
    EXPECT_EQ(p.period, 1000000u / 30);
    EXPECT_EQ(p.deadline, f.now + 33333);
    EXPECT_EQ(p.fps_window_start, f.now);
}

TEST(FramePacer, FastPassesDrawEveryPassAndSleepToTheGrid)
{
    FakeClock f;
    FramePacer p;
    LoopCounters c{};
    frame_pacer_start(&p, f.clock.frequency, f.now);
    uint64_t start = f.now;
    for (int i = 0; i < 30; i++)
        EXPECT_EQ(run_pass(&p, &c, &f, 2000), 1);
    // 30 frames take one second of the grid, spent mostly asleep in 1 ms steps.
    EXPECT_GE(f.now - start, 30u * 33333u);
    EXPECT_LT(f.now - start, 30u * 33333u + 1000u);
    EXPECT_GT(f.sleeps, 30 * 25);
    EXPECT_EQ(c.skip_count, 0);
    run_pass(&p, &c, &f, 2000);
    EXPECT_EQ(c.fps, 30); // the first full second
}

TEST(FramePacer, SlowPassesDrawOneFrameInEvery21AndRestartTheGrid)
{
    FakeClock f;
    FramePacer p;
    LoopCounters c{};
    frame_pacer_start(&p, f.clock.frequency, f.now);
    const uint64_t slow = 50000; // 1.5 periods, even without drawing
    std::vector<int> drawn;
    for (int i = 0; i < 63; i++) {
        int frame = run_pass(&p, &c, &f, slow);
        drawn.push_back(frame);
        if (frame) {
            // The grid restarts one period after the moment of the frame.
            EXPECT_EQ(p.deadline, f.now + p.period) << "pass " << i;
            EXPECT_EQ(c.skip_count, 0);
        }
    }
    for (int i = 0; i < 63; i++)
        EXPECT_EQ(drawn[i], i % 21 == 20 ? 1 : 0) << "pass " << i;
    EXPECT_EQ(f.sleeps, 0); // late frames never wait
}

TEST(FramePacer, IsAheadAdvancesTheDeadlineWhenLate)
{
    FramePacer p;
    frame_pacer_start(&p, 3000, 0);
    EXPECT_EQ(frame_pacer_is_ahead(&p, 100), 1);
    EXPECT_EQ(frame_pacer_is_ahead(&p, 100), 1); // a yes changes nothing
    EXPECT_EQ(p.deadline, 100u);
    EXPECT_EQ(frame_pacer_is_ahead(&p, 101), 0);
    EXPECT_EQ(p.deadline, 200u);
}

TEST(FramePacer, WithoutCounterThePeriodIsZeroAndNothingWaits)
{
    FakeClock f;
    f.clock.frequency = 0;
    FramePacer p;
    LoopCounters c{};
    frame_pacer_start(&p, 0, f.now);
    EXPECT_EQ(p.period, 0u);
    for (int i = 0; i < 5; i++)
        run_pass(&p, &c, &f, 10);
    EXPECT_EQ(f.sleeps, 0);
}

TEST(FramePacer, FpsSampleClosesTheSecondWindow)
{
    FramePacer p;
    LoopCounters c{};
    frame_pacer_start(&p, 1000, 0);
    c.frames_this_second = 17;
    frame_pacer_sample_fps(&p, &c, 1000);
    EXPECT_EQ(c.fps, 0); // not passed yet
    frame_pacer_sample_fps(&p, &c, 1001);
    EXPECT_EQ(c.fps, 17);
    EXPECT_EQ(c.frames_this_second, 0);
    EXPECT_EQ(p.fps_window_start, 1001u);
}

} // namespace
