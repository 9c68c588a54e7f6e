// Start-up, the main loop and shutdown of the modes that run the client (every mode but
// Configure and Preview). Main thread only.
#pragma once

#include "app/run_mode.h"

#include <string>

// Runs the start-up steps (the first failure shows its message box and ends the run without
// clean-up or settings), the main loop until the quit request, then the shutdown, which
// writes the settings to settings_path last.
void shell_run(RunMode mode, const std::string &settings_path);

// Configure mode: the configuration sheet in a window of its own, then the settings are
// written.
void configure_run(uint64_t owner_window, const std::string &settings_path);
