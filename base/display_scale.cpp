#include "base/display_scale.h"

#include <cstdlib>

namespace
{

float g_scale = 1.0f;

float clamped(float scale)
{
    if (scale < DISPLAY_SCALE_MIN) return DISPLAY_SCALE_MIN;
    return scale > DISPLAY_SCALE_MAX ? DISPLAY_SCALE_MAX : scale;
}

} // namespace

float display_scale_choose(const char *environment, int xft_dpi)
{
    if (environment && *environment) {
        char *end = nullptr;
        float value = std::strtof(environment, &end);
        // A value that is not a number, or below one, is a typing slip: the desktop's then.
        if (end != environment && *end == '\0' && value >= DISPLAY_SCALE_MIN) return clamped(value);
    }
    if (xft_dpi > DISPLAY_BASE_DPI) return clamped((float)xft_dpi / (float)DISPLAY_BASE_DPI);
    return 1.0f;
}

float display_scale()
{
    return g_scale;
}

void display_scale_set(float scale)
{
    g_scale = clamped(scale);
}
