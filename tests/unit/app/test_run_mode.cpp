// Run modes from the command line and the program file's name.
#include "app/run_mode.h"

#include <gtest/gtest.h>

namespace
{

// Checks how the run mode and owner window follow from a command line and a module name. Each
// RunModeCase is one row of a table that feeds the single parameterised test, while the
// CommandLine tests build the line from an argv array first and then pass it through the same
// choose_run_mode.
struct RunModeCase {
    const char *command_line;
    const char *module;
    RunMode mode;
    uint64_t owner;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RunModeCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const RunModeCase &c, std::ostream *os)
{
    *os << c.command_line << " as " << c.module;
}

class RunModeTable : public testing::TestWithParam<RunModeCase>
{
};

TEST_P(RunModeTable, ChoosesModeAndOwner)
{
    const RunModeCase &c = GetParam();
    RunModeChoice choice = choose_run_mode(c.command_line, c.module);
    EXPECT_EQ(choice.mode, c.mode) << c.command_line << " as " << c.module;
    EXPECT_EQ(choice.owner_window, c.owner) << c.command_line << " as " << c.module;
}

const char *const EXE = "C:\\Games\\PARVELA.EXE";
const char *const SCR = "C:\\Games\\parvela.scr";

// The owner is the decimal number after the option letter, behind a colon or a blank: "/c:4711"
// gives 4711 and "/C 99" gives 99, while a missing number gives 0. "/T 5" still expects 0, as that
// mode takes no owner. An unknown letter or a lone slash means the screen saver, but no option at
// all means configure.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunModeTable,
    testing::Values(
        // The client's own file ignores every option.
        RunModeCase{"\"C:\\Games\\PARVELA.EXE\" /s", EXE, RUN_APPLICATION, 0},
        RunModeCase{"parvela.exe /c:12", "parvela.exe", RUN_APPLICATION, 0},
        // An ordinary Linux program name, with or without its folder.
        RunModeCase{"\"/usr/bin/parvela\" /s", "/usr/bin/parvela", RUN_APPLICATION, 0},
        RunModeCase{"\"parvela\" -t", "parvela", RUN_APPLICATION, 0},
        // The saver file.
        RunModeCase{"\"C:\\Games\\parvela.scr\" /s", SCR, RUN_SCREEN_SAVER, 0},
        RunModeCase{"\"C:\\Games\\parvela.scr\"", SCR, RUN_CONFIGURE, 0},
        RunModeCase{"C:\\Games\\parvela.scr", SCR, RUN_CONFIGURE, 0},
        RunModeCase{"\"x.scr\" -S", SCR, RUN_SCREEN_SAVER, 0},
        RunModeCase{"\"x.scr\" /S", SCR, RUN_SCREEN_SAVER, 0},
        RunModeCase{"\"x.scr\" /x", SCR, RUN_SCREEN_SAVER, 0},
        RunModeCase{"\"x.scr\" /", SCR, RUN_SCREEN_SAVER, 0},
        RunModeCase{"\"x.scr\" /c:4711", SCR, RUN_CONFIGURE, 4711},
        RunModeCase{"\"x.scr\" /C 99", SCR, RUN_CONFIGURE, 99},
        RunModeCase{"\"x.scr\" /c", SCR, RUN_CONFIGURE, 0},
        RunModeCase{"\"x.scr\" /p 4711", SCR, RUN_PREVIEW, 4711},
        RunModeCase{"\"x.scr\" /a:17", SCR, RUN_SAVER_APPLICATION, 17},
        RunModeCase{"\"x.scr\" /t", SCR, RUN_WINDOWLESS_SAVER, 0},
        RunModeCase{"\"x.scr\" /T 5", SCR, RUN_WINDOWLESS_SAVER, 0},
        // Slashes inside the quoted program path are not options.
        RunModeCase{"\"/home/u/bin/parvela.scr\"", "/home/u/bin/parvela.scr", RUN_CONFIGURE, 0},
        RunModeCase{"\"/home/u/bin/parvela.scr\" /p 1", "/home/u/bin/parvela.scr", RUN_PREVIEW, 1},
        // An unquoted path ends at the first blank.
        RunModeCase{"/x/parvela.scr /s", "/x/parvela.scr", RUN_SCREEN_SAVER, 0},
        // A handle too long for 64 bits is no handle.
        RunModeCase{"\"x.scr\" /c:99999999999999999999999", SCR, RUN_CONFIGURE, 0},
        // A hidden file name has no extension either.
        RunModeCase{"\".parvela\" /s", ".parvela", RUN_APPLICATION, 0}));

TEST(CommandLine, RebuiltFromArgvWithQuotedProgramPath)
{
    // The blank in the folder name is the point: unquoted, the path would end at "/opt/my" and the
    // rest would be taken for arguments.
    char a0[] = "/opt/my games/parvela.scr", a1[] = "/c:4711";
    char *argv[] = {a0, a1, nullptr};
    std::string line = command_line_from_argv(2, argv);
    EXPECT_EQ(line, "\"/opt/my games/parvela.scr\" /c:4711");
    EXPECT_EQ(choose_run_mode(line.c_str(), a0).mode, RUN_CONFIGURE);
    EXPECT_EQ(choose_run_mode(line.c_str(), a0).owner_window, 4711u);
}

TEST(CommandLine, QuoteInProgramPathCannotLeakIntoOptions)
{
    // Copied as it stands, the inner quote would close the path after "/tmp/a", and the "/p" of
    // "b/p.scr" could then pass for the preview option. Both modes expected below differ from
    // RUN_PREVIEW, so such a leak shows.
    char a0[] = "/tmp/a\"b/p.scr", a1[] = "/s";
    char *argv[] = {a0, a1, nullptr};
    std::string line = command_line_from_argv(2, argv);
    EXPECT_EQ(choose_run_mode(line.c_str(), a0).mode, RUN_SCREEN_SAVER);
    char *alone[] = {a0, nullptr};
    EXPECT_EQ(choose_run_mode(command_line_from_argv(1, alone).c_str(), a0).mode, RUN_CONFIGURE);
}

} // namespace
