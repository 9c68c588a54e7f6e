// The run mode: chosen once from the command line and the program file's name, fixed for the
// run. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

enum RunMode {
    RUN_APPLICATION = 0,
    RUN_CONFIGURE = 1,
    RUN_PREVIEW = 2,
    RUN_SCREEN_SAVER = 3,
    RUN_WINDOWLESS_SAVER = 4,
    RUN_SAVER_APPLICATION = 5,
};

struct RunModeChoice {
    RunMode mode;
    // The window handle after a, c or p (0 when no digits follow); only Configure uses it.
    uint64_t owner_window;
};

// command_line starts with the program path (quoted or up to the first blank); module_name is
// the program file's name, with or without its folder.
RunModeChoice choose_run_mode(const char *command_line, const char *module_name);

// The command line as one text: the program path in double quotes, then the arguments
// separated by blanks.
std::string command_line_from_argv(int argc, char **argv);

// 1 for the saver modes that end on any input.
int run_mode_is_saver(RunMode mode);
const char *run_mode_name(RunMode mode);
