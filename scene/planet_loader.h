// The texture loader: a worker thread that decodes the earth and moon images while the main
// thread keeps drawing the loading frames; the main thread uploads them once it has ended.
#pragma once

#include "scene/render_device.h"

inline constexpr const char *EARTH_IMAGE_MIDDLE = "earth_middle.bmp";
inline constexpr const char *EARTH_IMAGE_SMALL = "earth_small.bmp";
inline constexpr const char *MOON_IMAGE = "moon.bmp";
// The earth's night side (city lights), optional.
inline constexpr const char *EARTH_NIGHT_IMAGE = "earth_night.bmp";

// Hands the uploaded textures over (null when missing) and forgets them.
void planet_loader_take_textures(Texture **earth, Texture **moon);
// The same for the night side's texture (null when there is no night image).
Texture *planet_loader_take_night();
