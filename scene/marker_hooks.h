// What user markers ask of the application shell: whether the send request waits for a pick.
// The shell installs it once at start-up; main thread only.
#pragma once

struct MarkerHooks {
    // 1 while the send request waits for the user to pick a marker (the selected one blinks).
    int (*send_request)(void);
};

// Copies the table; null (or a null member) answers 0.
void marker_hooks_install(const MarkerHooks *hooks);

int marker_send_request();
