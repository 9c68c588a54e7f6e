// The process-wide state of the shell: run mode, quit and send requests, which of the shell's
// windows are open. Main thread only (signals reach it through shell_signals.h).
#pragma once

#include "app/run_mode.h"

#include <cstdint>

struct Application {
    RunMode run_mode;
    uint64_t owner_window;
    int quit_request;        // ends the main loop after the current pass
    int send_request;        // the Send command waits for the user to pick a marker
    int version_dialog_open; // the Version dialog is shown (at most one)
    int config_sheet_open;   // the configuration sheet is shown (at most one)
    int keys_window_open;    // Help > Keys is shown
    int exit_confirm_open;   // Exit waits for the user's answer (unread messages)
};

Application *application();

// Sets the quit request (also the input's callback in the saver modes).
void application_request_quit();
