// Coloured line material.
#include "line_material.h"

static constexpr float AMBIENT_SCALE = 0.0390625f; // 10 / 256
static constexpr float AMBIENT_FLOOR = 0.5f;

Material line_material_of(uint8_t r, uint8_t g, uint8_t b)
{
    Material m = {};
    m.diffuse = {r / 256.0f, g / 256.0f, b / 256.0f, 0.0f};
    m.ambient = {r * AMBIENT_SCALE + AMBIENT_FLOOR, g * AMBIENT_SCALE + AMBIENT_FLOOR,
                 b * AMBIENT_SCALE + AMBIENT_FLOOR, 0.0f};
    return m;
}
