// The People window and the conversations window on screen (ImGui adapters). Main thread,
// inside a UI frame (the shell calls them through shell_ui_add_window).
#pragma once

#include "base/settings.h"

void people_window_draw();
void conversations_window_draw();
// Inside a window's frame: 1 when Esc should close it (the shell's check of the window in
// front).
void people_window_set_escape_check(int (*closes)(void));

// The next window opens at the place and size the settings keep (the first time it appears);
// after its Begin, remember_window_place stores a moved or resized window back.
struct WindowPlaceSettings {
    Setting x, y, width, height;
    float right, top; // until moved: window pixels from the right edge and from the top
};
void place_window(const WindowPlaceSettings *s);
void remember_window_place(const WindowPlaceSettings *s);
int people_window_escape();
