// The material of the thin coloured lines on the globe (markers, routers, sparks). The lines
// carry no normals, so only the ambient and emissive terms light them: the colour is the
// emissive term c / 255 exactly, with no ambient, so every line shows its own colour on the
// day and the night side alike instead of saturating to white under the ambient light. The
// material is pure (any thread); drawing is main thread only.
#pragma once

#include "scene/render_device.h"

#include <cstdint>

Material line_material_of(uint8_t r, uint8_t g, uint8_t b);

// Draws one line in the material of (r, g, b) from the origin of the current world transform
// to end, through vb (two positions); nothing when vb cannot be locked.
void line_draw_from_origin(RenderDevice *d, VertexBuffer *vb, Vec3 end, uint8_t r, uint8_t g,
                           uint8_t b);
