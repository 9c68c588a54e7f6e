// The AppPhase machine with recording steps.
#include "app/app_phase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// Drives the phase machine with scripted steps in place of real subsystems and checks which steps
// run, in what order and in which phase the machine ends. The lambdas in the step table append
// names, colours and error texts to the script of the running test and return the results that
// script prescribes. A test sets those results, advances the machine one pass at a time and then
// compares the record. The last test checks the colour arithmetic of the loading text separately,
// with fixed numbers in place of random ones.
struct Script {
    std::vector<std::string> calls;
    std::vector<std::string> boxes;
    std::vector<uint32_t> colours;
    int loader_start = 1;
    int poll = 0;
    const char *failing = nullptr; // the one Initialise step that fails
    int autologin = 1;
    int next_random = 0;
};
// The step lambdas capture nothing, so they reach the current test's script through this pointer.
// SetUp must aim it before the machine is advanced, because it outlives each fixture's script.
Script *s;

void note(const char *what)
{
    s->calls.push_back(what);
}
int step(const char *what)
{
    note(what);
    // Null is tested first because a std::string cannot be built from a null pointer. With failing
    // set to "route", planets returns 1 and route returns 0.
    return !(s->failing && std::string(s->failing) == what);
}

// The entries are positional and must stay in the member order of PhaseSteps.
const PhaseSteps steps = {
    [] { note("menu"); },
    [] { return s->next_random++; },
    [] {
        note("loader");
        return s->loader_start;
    },
    [] { return s->poll; },
    [](const char *text, int x, int y, uint32_t argb) {
        EXPECT_STREQ(text, "Now Loding...");
        EXPECT_EQ(x, 10);
        EXPECT_EQ(y, 10);
        s->colours.push_back(argb);
    },
    [] { note("prepare"); },
    [] { return step("planets"); },
    [] { return step("route"); },
    [] { return step("network"); },
    [] { return step("lines"); },
    [] { return step("space"); },
    [] { return s->autologin; },
    [] { note("login"); },
    [] { note("running"); },
    [](const char *text) { s->boxes.push_back(text); },
};

class Phases : public testing::Test
{
  protected:
    void SetUp() override
    {
        s = &script;
        app_phase_init(&m);
    }
    Script script;
    PhaseMachine m;
};

TEST_F(Phases, RunsThroughLoadingAndInitialiseIntoRunning)
{
    app_phase_step(&m, &steps);
    EXPECT_EQ(app_phase_get(&m), PHASE_LOADING);
    app_phase_step(&m, &steps);
    app_phase_step(&m, &steps);
    EXPECT_EQ(app_phase_get(&m), PHASE_LOADING);
    // Passes that poll 0 stay in loading. With 1, the next pass reaches PHASE_INITIALISE and one
    // more reaches PHASE_RUNNING.
    script.poll = 1;
    app_phase_step(&m, &steps);
    EXPECT_EQ(app_phase_get(&m), PHASE_INITIALISE);
    app_phase_step(&m, &steps);
    EXPECT_EQ(app_phase_get(&m), PHASE_RUNNING);
    app_phase_step(&m, &steps);
    std::vector<std::string> want = {"menu",    "loader", "prepare", "planets", "route",
                                     "network", "lines",  "space",   "login",   "running"};
    EXPECT_EQ(script.calls, want);
    EXPECT_EQ(script.colours.size(), 3u);
    EXPECT_TRUE(script.boxes.empty());
}

TEST_F(Phases, NoAutologinNoLoginRequest)
{
    script.autologin = 0;
    script.poll = 1;
    for (int i = 0; i < 3; i++)
        app_phase_step(&m, &steps);
    EXPECT_EQ(app_phase_get(&m), PHASE_RUNNING);
    EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "login"), 0);
}

struct FailureCase {
    const char *step;
    const char *text;
    int steps_run; // Initialise steps called up to and including the failing one
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.step;
}

class InitialiseFailures : public Phases, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(InitialiseFailures, ShowTheirTextAndStayFailed)
{
    script.failing = GetParam().step;
    script.poll = 1;
    // Three passes get as far as the failing step; the other three would add calls or a second box
    // if the failed phase were not final.
    for (int i = 0; i < 6; i++)
        app_phase_step(&m, &steps);
    EXPECT_EQ(app_phase_get(&m), PHASE_FAILED);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0], GetParam().text);
    // menu, loader, prepare, then the steps up to the failing one; nothing runs in Failed.
    EXPECT_EQ(script.calls.size(), 3u + GetParam().steps_run);
    EXPECT_EQ(script.calls.back(), GetParam().step);
}

INSTANTIATE_TEST_SUITE_P(Steps, InitialiseFailures,
                         testing::Values(FailureCase{"planets", "Couldn't init texture", 1},
                                         FailureCase{"route", "Couldn't init route", 2},
                                         FailureCase{"network", "Couldn't init network", 3},
                                         FailureCase{"lines", "Couldn't init message", 4}));

TEST_F(Phases, SpaceBackdropFailureIsNotFatal)
{
    script.failing = "space";
    script.poll = 1;
    for (int i = 0; i < 3; i++)
        app_phase_step(&m, &steps);
    EXPECT_EQ(app_phase_get(&m), PHASE_RUNNING);
    EXPECT_TRUE(script.boxes.empty());
}

TEST_F(Phases, LoaderFailureIsFatalError)
{
    app_phase_step(&m, &steps);
    // A load that started and then broke off; the second half covers one that could not start at
    // all. Both must show the same text.
    script.poll = -1;
    app_phase_step(&m, &steps);
    EXPECT_EQ(app_phase_get(&m), PHASE_FAILED);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0], "Fatal error");

    app_phase_init(&m);
    // Initialising the machine again leaves the script alone, so the first box has to be dropped
    // before the second failure is checked.
    script.boxes.clear();
    script.loader_start = 0;
    app_phase_step(&m, &steps);
    EXPECT_EQ(app_phase_get(&m), PHASE_FAILED);
    EXPECT_EQ(script.boxes, std::vector<std::string>{"Fatal error"});
}

TEST(LoadingColour, GrowsByItsStepsAndWrapsInTheLowBits)
{
    LoadingColour c;
    // Numbers are taken in pairs, start value then step, for each component: 254 and 3, 10 and 0,
    // 128 and 4. Static storage lets the lambda use them without a capture.
    static int values[] = {254, 3, 10, 0, 128, 4};
    static int next;
    next = 0;
    loading_colour_choose(&c, [] { return values[next++]; });
    EXPECT_EQ(c.value[0], 254);
    EXPECT_EQ(c.step[0], 3);
    EXPECT_EQ(c.step[2], 4);
    // 254 + 3 = 257 keeps its low eight bits, 1; 10 + 0 stays 0x0A; 128 + 4 = 132 is 0x84. The
    // next call adds the same steps again, giving 4, 10 and 136.
    EXPECT_EQ(loading_colour_next(&c), 0xFF010A84u);
    EXPECT_EQ(loading_colour_next(&c), 0xFF040A88u);
    // Large random values still give components and steps in range.
    loading_colour_choose(&c, [] { return 0x7FFFFFFF; });
    for (int i = 0; i < 3; i++) {
        EXPECT_LE(c.value[i], 255);
        EXPECT_LE(c.step[i], 4);
    }
}

} // namespace
