// Coloured line material, and one line drawn with it.
#include "line_material.h"

Material line_material_of(uint8_t r, uint8_t g, uint8_t b)
{
    Material m = {};
    m.diffuse = {r / 256.0f, g / 256.0f, b / 256.0f, 0.0f};
    m.emissive = {r / 255.0f, g / 255.0f, b / 255.0f, 0.0f};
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
