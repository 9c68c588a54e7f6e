// saver_window: the xscreensaver hack form of the saver. xscreensaver names the window to draw
// into with -window-id ID, with -root (the root window, or the virtual root it puts in
// XSCREENSAVER_WINDOW) or with XSCREENSAVER_WINDOW alone; the saver then adopts that window
// instead of opening one of its own, and ends when the window is destroyed. Main thread only.
#pragma once

#include <cstdint>

struct SaverWindowRequest {
    uint64_t window; // 0: none named (or the root window when root is set)
    int root;        // -root without XSCREENSAVER_WINDOW: the screen's root window
};

// Reads -window-id ID (decimal or 0x hex) and -root from the arguments and the value of
// XSCREENSAVER_WINDOW (may be null). -window-id wins over the environment, which wins over
// -root. Pure.
SaverWindowRequest saver_window_parse(int argc, char *const *argv, const char *environment);
// 1 when the request names a window to draw into.
int saver_window_requested(const SaverWindowRequest *r);

// Keeps the request of this run for the main window (set from main).
void saver_window_set_request(const SaverWindowRequest *r);
const SaverWindowRequest *saver_window_request();

// The adapter (saver_window_sdl.cpp): the foreign window as an SDL window with OpenGL, watched
// for its destruction on a connection of our own; null when it cannot be adopted.
struct SDL_Window;
SDL_Window *saver_window_adopt(const SaverWindowRequest *r);
// 1 once the adopted window has been destroyed (or answers X errors); polled every pass.
int saver_window_gone();
// Closes the watching connection (after the SDL window is released).
void saver_window_release();
