// Coloured line material, and one line drawn with it.
#include "scene/line_material.h"

namespace
{

// c / 255 for every byte, divided once by the compiler (the same rounding as at run time):
// every marker takes its material in every frame.
struct ByteFractions {
    float of[256];
};

constexpr ByteFractions byte_fractions()
{
    ByteFractions f = {};
    for (int c = 0; c < 256; c++)
        f.of[c] = float(c) / 255.0f;
    return f;
}

constexpr ByteFractions BY_255 = byte_fractions();

} // namespace

Material line_material_of(uint8_t r, uint8_t g, uint8_t b)
{
    Material m = {};
    m.diffuse = {r / 256.0f, g / 256.0f, b / 256.0f, 0.0f};
    m.emissive = {BY_255.of[r], BY_255.of[g], BY_255.of[b], 0.0f};
    return m;
}

void line_draw_from_origin(RenderDevice *d, VertexBuffer *vb, Vec3 end, uint8_t r, uint8_t g,
                           uint8_t b)
{
    Vec3 *v = static_cast<Vec3 *>(d->vertex_buffer_lock(d, vb));
    if (!v) return;
    v[0] = {0.0f, 0.0f, 0.0f};
    v[1] = end;
    d->vertex_buffer_unlock(d, vb);
    Material m = line_material_of(r, g, b);
    d->set_material(d, &m);
    d->draw_primitive(d, PT_LINELIST, vb, 0, 1);
}
