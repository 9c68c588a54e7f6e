// The main loop's pass over recording seams and a fake clock: the order of its calls, the
// times it measures, the pacer's skips and their limit, and the end on the quit request.
#include "app/application.h"
#include "app/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// What the seams record, and how long each one takes on the fake clock.
struct Script {
    std::vector<std::string> calls;
    uint64_t now_us = 5000000; // the counter, in microseconds
    uint64_t update_us = 0;
    uint64_t draw_us = 0;
    int quit_after_pumps = 0; // the pump sets the quit request on this pass (0: never)
    int pumps = 0;
    RenderDevice *drawn_on = nullptr;
};
Script *s;

void note(const char *what)
{
    s->calls.push_back(what);
}

uint64_t counter(void *)
{
    return s->now_us;
}
void sleep_ms(void *)
{
    s->now_us += 1000;
}
uint32_t ticks_ms(void *)
{
    return static_cast<uint32_t>(s->now_us / 1000);
}
const PacerClock fake_clock = {nullptr, counter, 1000000, sleep_ms, ticks_ms};

const LoopScene scene = {
    [] { note("clear_overlays"); },
    [] { note("read_input"); },
    [] {
        note("update");
        s->now_us += s->update_us;
    },
    [](RenderDevice *d) {
        note("draw");
        s->drawn_on = d;
        s->now_us += s->draw_us;
    },
};

const ShellPlatform platform = {
    [] {
        note("pump");
        if (++s->pumps == s->quit_after_pumps) application_request_quit();
    },
    [] { note("skip_frame"); },
};

// The phase work: StartLoader refreshes the menu and starts the loader, which then never
// ends, so every later pass is a Loading pass that queues the loading text.
const PhaseSteps steps = {
    [] { note("phase:menu"); },
    [] { return 0; },
    [] {
        note("phase:loader");
        return 1;
    },
    [] { return 0; },
    [](const char *, int, int, uint32_t) { note("phase:loading_text"); },
    [] {},
    [] { return 1; },
    [] { return 1; },
    [] { return 1; },
    [] { return 1; },
    [] { return 1; },
    [] { return 0; },
    [] {},
    [] {},
    [](const char *) {},
};

class MainLoopPass : public testing::Test
{
  protected:
    void SetUp() override
    {
        s = &script;
        application()->quit_request = 0;
        main_loop_start(&loop, device, &platform, &scene, &steps, &fake_clock);
    }
    void TearDown() override
    {
        application()->quit_request = 0;
    }
    std::vector<std::string> pass()
    {
        script.calls.clear();
        main_loop_pass(&loop);
        return script.calls;
    }
    Script script;
    // The loop only hands the device on: any address serves.
    alignas(8) char device_bytes[8] = {};
    RenderDevice *device = reinterpret_cast<RenderDevice *>(device_bytes);
    MainLoop loop{};
};

using Calls = std::vector<std::string>;

TEST_F(MainLoopPass, RunsItsStepsInOrderAndDrawsWhenAheadOfTheDeadline)
{
    script.update_us = 4000;
    script.draw_us = 7000;
    EXPECT_EQ(pass(), (Calls{"clear_overlays", "read_input", "pump", "phase:menu", "phase:loader",
                             "update", "draw"}));
    EXPECT_EQ(app_phase_get(&loop.phase), PHASE_LOADING);
    EXPECT_EQ(script.drawn_on, device);
    // The processing time ends before the drawing, which is timed on its own.
    EXPECT_EQ(loop.counters.processing_ms, 4u);
    EXPECT_EQ(loop.counters.draw_ms, 7u);
    // The frame waited for its deadline, a thirtieth of a second after the start.
    EXPECT_GE(script.now_us, 5000000u + 1000000u / FRAMES_PER_SECOND);
    EXPECT_EQ(pass(), (Calls{"clear_overlays", "read_input", "pump", "phase:loading_text", "update",
                             "draw"}));
}

TEST_F(MainLoopPass, SkipsTheFrameBehindTheDeadlineUntilTheSkipLimit)
{
    script.update_us = 40000; // every pass overruns its thirtieth of a second
    for (int i = 0; i < MAX_SKIPPED_PASSES; i++) {
        Calls calls = pass();
        ASSERT_EQ(calls.back(), "skip_frame") << "pass " << i;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "draw"), 0);
        EXPECT_EQ(calls[calls.size() - 2], "update");
    }
    EXPECT_EQ(loop.counters.skip_count, MAX_SKIPPED_PASSES);
    EXPECT_EQ(pass().back(), "draw");
    EXPECT_EQ(loop.counters.skip_count, 0);
}

TEST_F(MainLoopPass, RunEndsAfterThePassThatSetTheQuitRequest)
{
    script.quit_after_pumps = 3;
    main_loop_run(&loop);
    EXPECT_EQ(script.pumps, 3);
    // The third pass still ran to its end.
    EXPECT_EQ(script.calls.back(), "draw");
}

} // namespace
