// The display scale: PARVELA_SCALE before the desktop's Xft.dpi, and nothing odd from either.
#include "base/display_scale.h"

#include <gtest/gtest.h>

namespace
{

// Checks the choice of a scale from an environment text and a dpi, and the setter of the shared
// scale. A usable text wins, otherwise the dpi divided by 96 decides, and results stay within 1 to
// 4: 144 gives 1.5 and 960 gives 4.
TEST(DisplayScale, EnvironmentThenDpi)
{
    // Text above the range is capped, 9 giving 4, but text below 1 is passed over: 0.5 with 192
    // dpi gives 2.
    struct Case {
        const char *environment;
        int dpi;
        float expected;
    } cases[] = {
        {nullptr, 0, 1.0f},   {"", 96, 1.0f},     {nullptr, 192, 2.0f}, {nullptr, 144, 1.5f},
        {nullptr, 72, 1.0f},  {"2", 96, 2.0f},    {"1", 192, 1.0f},     {"1.25", 0, 1.25f},
        {"0.5", 192, 2.0f},   {"two", 144, 1.5f}, {"2x", 0, 1.0f},      {"9", 0, 4.0f},
        {nullptr, 960, 4.0f}, {"-3", 0, 1.0f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(display_scale_choose(c.environment, c.dpi), c.expected)
            << (c.environment ? c.environment : "(unset)") << " " << c.dpi;
}

TEST(DisplayScale, SetKeepsTheRange)
{
    display_scale_set(2.0f);
    EXPECT_FLOAT_EQ(display_scale(), 2.0f);
    display_scale_set(0.0f);
    EXPECT_FLOAT_EQ(display_scale(), 1.0f);
    display_scale_set(100.0f);
    EXPECT_FLOAT_EQ(display_scale(), 4.0f);
    // The scale outlives the test, so it goes back to 1 for later ones.
    display_scale_set(1.0f);
}

} // namespace
