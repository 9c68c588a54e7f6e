/*
 * Walks down the diagonal from the wanted corner until no other corner is too near. With step 30
 * and a window at (110, 110), a wanted (100, 100) is taken, as 2 * 10 < 30 on both axes; (130,
 * 130) is free, as 2 * 20 is not. When every try fails, *out is left untouched.
 */
#include "app/window_place.h"

#include <cstdlib>

namespace
{

bool taken(WindowPlace p, const WindowPlace *others, int count, int step)
{
    for (int i = 0; i < count; i++)
        if (2 * abs(others[i].x - p.x) < step && 2 * abs(others[i].y - p.y) < step) return true;
    return false;
}

} // namespace

int window_place_free(WindowPlace wanted, const WindowPlace *others, int count, int step, int tries,
                      WindowPlace *out)
{
    for (int k = 0; k < tries; k++) {
        WindowPlace p = {wanted.x + k * step, wanted.y + k * step};
        if (!taken(p, others, count, step)) {
            *out = p;
            return 1;
        }
    }
    return 0;
}
