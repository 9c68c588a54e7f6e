// The saver's options from xscreensaver's settings dialog: taken out of the arguments, set for
// the run and put back before the file is written.
#include "app/run_mode.h"
#include "app/saver_options.h"

#include "base/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Follows the saver's options through their whole life: saver_options_take removes them from the
// argument list, saver_options_apply lays them over the settings, and restore and reapply switch
// between the stored values and the run's. Arguments supplies a writable argv for this, with
// pointers into its own strings, so an object must not be copied and its text must not grow once
// built. Its rest() shows what was left after the program name.
struct Arguments {
    std::vector<std::string> text;
    std::vector<char *> argv;
    int argc;
    explicit Arguments(std::vector<std::string> t) : text(std::move(t))
    {
        for (std::string &s : text)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        argc = (int)text.size();
    }
    std::string rest() const
    {
        std::string r;
        for (int i = 1; i < argc; i++)
            r += std::string(i > 1 ? " " : "") + argv[i];
        return r;
    }
};

TEST(SaverOptions, TakenOutOfTheArguments)
{
    // In the expected fields -1 means the option was not given, 0 and 1 are its two senses. The
    // count in taken is of options, not words: "-server" and its value count as one, so the third
    // case gives 5. A refused server is still removed and counted.
    struct Case {
        std::vector<std::string> args;
        int taken;
        const char *rest;
        int sunlight, trails, hide_texts, login, has_server;
    };
    const Case cases[] = {
        {{"parvela.scr", "-root"}, 0, "-root", -1, -1, -1, -1, 0},
        {{"parvela.scr", "-root", "-no-sunlight", "-trails", "-hide-texts", "-no-login"},
         4,
         "-root",
         0,
         1,
         1,
         0,
         0},
        {{"parvela.scr", "-root", "-sunlight", "-no-trails", "-show-texts", "-login", "-server",
          "globe.example:40001"},
         5,
         "-root",
         1,
         0,
         0,
         1,
         1},
        // A value that is not HOST:PORT is refused whole; the settings' server stays.
        {{"parvela.scr", "-root", "-server", "globe.example"}, 1, "-root", -1, -1, -1, -1, 0},
        {{"parvela.scr", "-root", "-server", "h:0"}, 1, "-root", -1, -1, -1, -1, 0},
        {{"parvela.scr", "-root", "-server"}, 1, "-root", -1, -1, -1, -1, 0},
        // The last of two contrary switches holds, as xscreensaver appends in order.
        {{"parvela.scr", "-no-trails", "/s", "-trails"}, 2, "/s", -1, 1, -1, -1, 0},
    };
    for (const Case &c : cases) {
        Arguments a(c.args);
        SaverOptions o;
        EXPECT_EQ(saver_options_take(&a.argc, a.argv.data(), &o), c.taken) << c.args.back();
        EXPECT_EQ(a.rest(), c.rest);
        // Removing options shortens the list, and the null that ends argv must move down to the
        // new argc.
        EXPECT_EQ(a.argv[a.argc], nullptr);
        EXPECT_EQ(o.sunlight, c.sunlight) << c.args.back();
        EXPECT_EQ(o.trails, c.trails) << c.args.back();
        EXPECT_EQ(o.hide_texts, c.hide_texts) << c.args.back();
        EXPECT_EQ(o.login, c.login) << c.args.back();
        EXPECT_EQ(o.has_server, c.has_server) << c.args.back();
    }
}

// The run mode is read from what is left: the options never select a mode of their own.
TEST(SaverOptions, RunModeFromTheRest)
{
    // The server value contains a dash and a slash, characters that also begin mode switches such
    // as "-root" and "/s". Once it is taken out only the program name is left, which selects
    // RUN_CONFIGURE.
    Arguments a({"parvela.scr", "-no-login", "-server", "a-b/c:1"});
    SaverOptions o;
    saver_options_take(&a.argc, a.argv.data(), &o);
    std::string line = command_line_from_argv(a.argc, a.argv.data());
    EXPECT_EQ(choose_run_mode(line.c_str(), "parvela.scr").mode, RUN_CONFIGURE);
}

// The values set first play the part of the settings file. Sunlight, login and server are
// overridden, while trails is not given and must keep its 0.
TEST(SaverOptions, OverrideForTheRunOnly)
{
    settings_reset_defaults();
    setting_set_number(Setting::view_sunlight, 1);
    setting_set_number(Setting::autologin, 1);
    setting_set_number(Setting::view_trails, 0);
    setting_set_text(Setting::host, "home.example");
    setting_set_number(Setting::port, 40000);
    Arguments a({"parvela.scr", "-root", "-no-sunlight", "-no-login", "-server", "demo:40110"});
    SaverOptions o;
    saver_options_take(&a.argc, a.argv.data(), &o);
    saver_options_apply(&o);
    EXPECT_EQ(setting_number(Setting::view_sunlight), 0);
    EXPECT_EQ(setting_number(Setting::autologin), 0);
    EXPECT_EQ(setting_number(Setting::view_trails), 0); // not given: the file's value
    EXPECT_STREQ(setting_text(Setting::host), "demo");
    EXPECT_EQ(setting_number(Setting::port), 40110);

    // Restoring brings back the values from before saver_options_apply, so that writing the file
    // now would not store the run's overrides.
    saver_options_restore();
    EXPECT_EQ(setting_number(Setting::view_sunlight), 1);
    EXPECT_EQ(setting_number(Setting::autologin), 1);
    EXPECT_STREQ(setting_text(Setting::host), "home.example");
    EXPECT_EQ(setting_number(Setting::port), 40000);

    // Reapplying takes no argument: the options from the earlier apply are remembered across the
    // restore.
    saver_options_reapply();
    EXPECT_EQ(setting_number(Setting::view_sunlight), 0);
    EXPECT_EQ(setting_number(Setting::port), 40110);
    // The settings and the remembered options outlive this test, so both are put back for the
    // tests that follow.
    saver_options_restore();
    settings_reset_defaults();
}

} // namespace
