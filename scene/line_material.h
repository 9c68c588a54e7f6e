// The material of the thin coloured lines on the globe (markers, routers, sparks): diffuse
// c / 256 and a bright ambient c x 10 / 256 + 0.5, so the lines stay visible on the night side;
// and a single such line drawn. The material is pure (any thread); drawing is main thread only.
#pragma once

#include "render_device.h"

#include <cstdint>

Material line_material_of(uint8_t r, uint8_t g, uint8_t b);

// Draws one line in the material of (r, g, b) from the origin of the current world transform
// to end, through vb (two positions); nothing when vb cannot be locked.
void line_draw_from_origin(RenderDevice *d, VertexBuffer *vb, Vec3 end, uint8_t r, uint8_t g,
                           uint8_t b);
