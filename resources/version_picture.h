// Bitmap resource 119, the Version dialog's picture: a small lit globe with a user line,
// computed rather than stored. Pure; any thread.
#pragma once

#include <cstdint>

inline constexpr int VERSION_PICTURE_SIZE = 64;

// Fills size * size RGBA pixels, rows from the top; the corners are transparent.
void version_picture_pixels(uint8_t *rgba, int size);
