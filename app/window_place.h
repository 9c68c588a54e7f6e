// window_place: where a new main window opens when its stored place is taken by another of
// our windows (a second client started beside the first): the first free step down and to
// the right, so both title bars stay in sight. Plain arithmetic; any thread.
#pragma once

struct WindowPlace {
    int x, y; // the frame's top-left corner in screen pixels
};

// The first of wanted, wanted + step, wanted + 2 step, ... (tries places at most) that no
// other window's corner comes within half a step of, into *out; 1, or 0 when all are taken.
int window_place_free(WindowPlace wanted, const WindowPlace *others, int count, int step, int tries,
                      WindowPlace *out);
