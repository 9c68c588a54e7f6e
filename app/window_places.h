// window_places: the places of the other main windows of this program on the display, so
// that a new one does not open on top of one of them. Main thread, before the window exists.
#pragma once

#include "app/window_place.h"

// The frames' top-left corners of the program's mapped top-level windows (by their WM_CLASS),
// at most max of them, into out; their count (0 without an X display).
int window_places_of_others(WindowPlace *out, int max);
