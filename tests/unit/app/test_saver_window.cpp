// The window an xscreensaver hack is told to draw into.
#include "app/saver_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct Case {
    std::vector<const char *> args;
    const char *environment;
    uint64_t window;
    int root;
};

TEST(SaverWindow, OptionsAndEnvironment)
{
    const Case cases[] = {
        {{"parvela.scr", "/s"}, nullptr, 0, 0},
        {{"parvela.scr", "-window-id", "0x1e00007"}, nullptr, 0x1e00007, 0},
        {{"parvela.scr", "--window-id", "4711"}, nullptr, 4711, 0},
        {{"parvela.scr", "-root"}, nullptr, 0, 1},
        // xscreensaver's virtual root in the environment is the root it means.
        {{"parvela.scr", "-root"}, "0x400001", 0x400001, 0},
        {{"parvela.scr"}, "12345", 12345, 0},
        {{"parvela.scr", "-window-id", "0x20", "-root"}, "0x30", 0x20, 0},
        // Not numbers: nothing is adopted from them.
        {{"parvela.scr", "-window-id", "zz"}, "0xq", 0, 0},
        {{"parvela.scr", "-window-id"}, nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<char *> argv;
        for (const char *a : c.args)
            argv.push_back(const_cast<char *>(a));
        SaverWindowRequest r = saver_window_parse((int)argv.size(), argv.data(), c.environment);
        EXPECT_EQ(r.window, c.window) << c.args.back();
        EXPECT_EQ(r.root, c.root) << c.args.back();
        EXPECT_EQ(saver_window_requested(&r), c.window != 0 || c.root) << c.args.back();
    }
}

} // namespace
