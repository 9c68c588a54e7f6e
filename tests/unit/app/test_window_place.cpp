// The free place of a new window beside others: taken within half a step, stepped diagonally.
#include "app/window_place.h"

#include <gtest/gtest.h>

namespace
{

// One table drives window_place_free: each row gives the other windows, how many of them count and
// how many steps may be tried, and the loop compares the return value and the place written for a
// window wanted at 200,150 with a step of 32.
struct PlaceCase {
    const char *name;
    WindowPlace others[3];
    int count, tries;
    int found;
    WindowPlace expected;
};

TEST(WindowPlace, FirstFreeStepOrNone)
{
    // Half a step is 16: an offset of 15 both ways still takes 200,150, while 16 in x alone leaves
    // it free.
    const PlaceCase cases[] = {
        {"nobody there", {}, 0, 10, 1, {200, 150}},
        {"another elsewhere", {{600, 150}}, 1, 10, 1, {200, 150}},
        {"exactly on it", {{200, 150}}, 1, 10, 1, {232, 182}},
        {"a few pixels off still takes it", {{215, 135}}, 1, 10, 1, {232, 182}},
        {"half a step off leaves it", {{216, 150}}, 1, 10, 1, {200, 150}},
        {"two in a row", {{232, 182}, {200, 150}}, 2, 10, 1, {264, 214}},
        {"every try taken", {{200, 150}, {232, 182}}, 2, 2, 0, {0, 0}},
    };
    for (const PlaceCase &c : cases) {
        WindowPlace out = {0, 0};
        EXPECT_EQ(window_place_free({200, 150}, c.others, c.count, 32, c.tries, &out), c.found)
            << c.name;
        EXPECT_EQ(out.x, c.expected.x) << c.name;
        EXPECT_EQ(out.y, c.expected.y) << c.name;
    }
}

} // namespace
