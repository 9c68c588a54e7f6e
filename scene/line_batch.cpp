// Line batching: the colour of a normal-less vertex, the batch key and the growing arrays.
#include "line_batch.h"

#include <cstdlib>
#include <cstring>

namespace
{

constexpr uint32_t FIRST_CAPACITY = 4096;

float clamp1(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

uint32_t byte_of(float v)
{
    return uint32_t(clamp1(v) * 255.0f + 0.5f);
}

bool grow(LineBatch *b, uint32_t wanted)
{
    if (wanted <= b->capacity) return true;
    uint32_t capacity = b->capacity ? b->capacity : FIRST_CAPACITY;
    while (capacity < wanted)
        capacity *= 2;
    Vec3 *p = static_cast<Vec3 *>(realloc(b->positions, sizeof(Vec3) * capacity));
    if (!p) return false;
    b->positions = p;
    uint32_t *c = static_cast<uint32_t *>(realloc(b->colours, sizeof(uint32_t) * capacity));
    if (!c) return false;
    b->colours = c;
    b->capacity = capacity;
    return true;
}

} // namespace

LineLightSum line_light_sum(uint32_t global_ambient, const LineLights &lights)
{
    LineLightSum light = {((global_ambient >> 16) & 0xFF) / 255.0f,
                          ((global_ambient >> 8) & 0xFF) / 255.0f,
                          (global_ambient & 0xFF) / 255.0f};
    for (int i = 0; i < lights.count; i++) {
        if (!lights.on[i]) continue;
        light.r += lights.lights[i].ambient.r;
        light.g += lights.lights[i].ambient.g;
        light.b += lights.lights[i].ambient.b;
    }
    return light;
}

uint32_t line_lit_colour_under(const Material &m, const LineLightSum &light)
{
    uint32_t r = byte_of(m.emissive.r + m.ambient.r * light.r);
    uint32_t g = byte_of(m.emissive.g + m.ambient.g * light.g);
    uint32_t b = byte_of(m.emissive.b + m.ambient.b * light.b);
    uint32_t a = byte_of(m.diffuse.a);
    unsigned char bytes[4] = {(unsigned char)r, (unsigned char)g, (unsigned char)b,
                              (unsigned char)a};
    uint32_t packed;
    memcpy(&packed, bytes, sizeof packed);
    return packed;
}

uint32_t line_lit_colour(const Material &m, uint32_t global_ambient, const LineLights &lights)
{
    return line_lit_colour_under(m, line_light_sum(global_ambient, lights));
}

bool line_batch_accepts(const RenderDevice *d, PrimitiveType type, VertexFormat format,
                        int textured)
{
    return type == PT_LINELIST && format == VF_XYZ && d->render_states[RS_LIGHTING] && !textured;
}

bool line_batch_matches(LineBatch *b, const RenderDevice *d)
{
    return line_batch_same_view(b, d) &&
           (b->count == 0 || b->line_width == d->render_states[RS_LINEWIDTH]);
}

bool line_batch_same_view(LineBatch *b, const RenderDevice *d)
{
    if (b->count == 0) return true;
    if (b->depth_test != d->render_states[RS_ZENABLE]) return false;
    if (b->transform_generation == d->transform_generation) return true;
    bool same = memcmp(&b->world, &d->transforms[TRANSFORM_WORLD], sizeof(Matrix)) == 0 &&
                memcmp(&b->view, &d->transforms[TRANSFORM_VIEW], sizeof(Matrix)) == 0 &&
                memcmp(&b->projection, &d->transforms[TRANSFORM_PROJECTION], sizeof(Matrix)) == 0;
    if (same) b->transform_generation = d->transform_generation;
    return same;
}

// Most draws bring the two positions of one line: a plain loop beats a library call for them.
int line_batch_append(LineBatch *b, const RenderDevice *d, const Vec3 *positions,
                      uint32_t vertex_count, uint32_t colour)
{
    if (!grow(b, b->count + vertex_count)) return 0;
    if (b->count == 0) {
        b->world = d->transforms[TRANSFORM_WORLD];
        b->view = d->transforms[TRANSFORM_VIEW];
        b->projection = d->transforms[TRANSFORM_PROJECTION];
        b->transform_generation = d->transform_generation;
        b->depth_test = d->render_states[RS_ZENABLE];
        b->line_width = d->render_states[RS_LINEWIDTH];
    }
    Vec3 *to = b->positions + b->count;
    uint32_t *colours = b->colours + b->count;
    for (uint32_t i = 0; i < vertex_count; i++) {
        to[i] = positions[i];
        colours[i] = colour;
    }
    b->count += vertex_count;
    return 1;
}

void line_batch_clear(LineBatch *b)
{
    b->count = 0;
}

void line_batch_release(LineBatch *b)
{
    free(b->positions);
    free(b->colours);
    *b = LineBatch{};
}
