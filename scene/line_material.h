// The material of the thin coloured lines on the globe (markers, routers, sparks): diffuse
// c / 256 and a bright ambient c x 10 / 256 + 0.5, so the lines stay visible on the night side.
// Pure; any thread.
#pragma once

#include "render_device.h"

#include <cstdint>

Material line_material_of(uint8_t r, uint8_t g, uint8_t b);
