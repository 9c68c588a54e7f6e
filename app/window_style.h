// window_style: the main window's frame as the window manager draws it: a sizing border and a
// minimize box, no maximize box. The Motif hints say so to the window managers that read
// them; one that still offers maximize (openbox reads only their resize and move bits) gets a
// window of fixed size, which it cannot maximize, and the program's own size grip resizes it.
// Main thread only.
#pragma once

struct SDL_Window;

enum MaximizeOffer {
    MAXIMIZE_UNKNOWN = -1, // no answer from the window manager yet
    MAXIMIZE_NOT_OFFERED = 0,
    MAXIMIZE_OFFERED = 1,
};

// Before the window is shown: the Motif hints of a frame with resize, move, minimize and
// close but no maximize.
void window_style_ask_no_maximize(SDL_Window *window);
// Whether the window manager (which lists what it allows in _NET_WM_ALLOWED_ACTIONS) lets the
// user maximize the window; MAXIMIZE_NOT_OFFERED also without a window manager.
MaximizeOffer window_style_maximize_offered(SDL_Window *window);
