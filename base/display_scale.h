// The UI's display scale: how many screen pixels one pixel of the menus and dialogs takes. It
// comes from PARVELA_SCALE when set (tests, or a user who wants another size), else from the
// X resource Xft.dpi that desktops set for HiDPI screens (96 is 1), else 1. Read once at start-up
// on the main thread, before the window is made.
#pragma once

inline constexpr float DISPLAY_SCALE_MIN = 1.0f;
inline constexpr float DISPLAY_SCALE_MAX = 4.0f;
inline constexpr int DISPLAY_BASE_DPI = 96;

// The scale for an environment value (null or empty when unset) and an Xft.dpi (0 when the
// resource is missing): a number in range from the environment wins, then dpi / 96 when above
// 96; anything else gives 1. Values above the range are cut to DISPLAY_SCALE_MAX.
float display_scale_choose(const char *environment, int xft_dpi);

float display_scale();
void display_scale_set(float scale);
// A length of the menus and dialogs at scale 1, in the pixels of this display.
inline float display_scaled(float length)
{
    return length * display_scale();
}
