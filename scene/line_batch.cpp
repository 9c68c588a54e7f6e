// Line batching: the colour of a normal-less vertex, the batch key and the growing arrays.
#include "scene/line_batch.h"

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

// Gives a pair of position and colour arrays room for capacity vertices; on failure the
// arrays that could not grow keep what they had.
bool resize_lines(Vec3 **positions, uint32_t **colours, uint32_t capacity)
{
    // Each pointer is stored as soon as its realloc succeeds, since the old block may be gone by
    // then. If the colours then fail, the positions are merely larger than the capacity the caller
    // still has on record.
    Vec3 *p = static_cast<Vec3 *>(realloc(*positions, sizeof(Vec3) * capacity));
    if (!p) return false;
    *positions = p;
    uint32_t *c = static_cast<uint32_t *>(realloc(*colours, sizeof(uint32_t) * capacity));
    if (!c) return false;
    *colours = c;
    return true;
}

bool grow(LineBatch *b, uint32_t wanted)
{
    if (wanted <= b->capacity) return true;
    // Doubling keeps reallocations rare while lines arrive one by one: a capacity of 4096 and a
    // need of 5000 give 8192.
    uint32_t capacity = b->capacity ? b->capacity : FIRST_CAPACITY;
    while (capacity < wanted)
        capacity *= 2;
    if (!resize_lines(&b->positions, &b->colours, capacity)) return false;
    b->capacity = capacity;
    return true;
}

// Brings the spare arrays to the capacity of the main ones, which they must match before
// line_batch_sort_by_tile swaps them: capacity describes whichever pair is in use. spare_capacity
// is set last, so a failed attempt is made anew next time.
bool grow_spare(LineBatch *b)
{
    if (b->spare_capacity >= b->capacity) return true;
    uint32_t capacity = b->capacity;
    if (!resize_lines(&b->spare_positions, &b->spare_colours, capacity)) return false;
    uint16_t *t = static_cast<uint16_t *>(realloc(b->tiles, sizeof(uint16_t) * (capacity / 2)));
    if (!t) return false;
    b->tiles = t;
    b->spare_capacity = capacity;
    return true;
}

// The tile grid of a drawing: its columns and rows of 2^shift pixels, at most
// LINE_BATCH_MAX_TILES of them.
struct TileGrid {
    int shift, columns, rows;
};

TileGrid tile_grid(int width, int height)
{
    TileGrid g = {0, 0, 0};
    while ((1 << g.shift) < LINE_BATCH_TILE)
        g.shift++;
    // A drawing of 1920 x 1080 has 30 x 17 tiles of 64 pixels, the partial last row counted whole.
    // One of 8192 x 4096 would have 8192 tiles, so the side doubles to 128 and 64 x 32 remain.
    for (;; g.shift++) {
        g.columns = (width + (1 << g.shift) - 1) >> g.shift;
        g.rows = (height + (1 << g.shift) - 1) >> g.shift;
        if (g.columns * g.rows <= LINE_BATCH_MAX_TILES) return g;
    }
}

// The tile of a point of the batch's model space; columns x rows when it is off the drawing or
// behind the eye. Row vectors: clip = p x world x view x projection (in m).
uint32_t tile_of(const Vec3 &p, const Matrix &m, const TileGrid &g, float width, float height)
{
    float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    uint32_t off = uint32_t(g.columns * g.rows);
    // Tested before the division by w. The negated form, here and for the screen position below,
    // also sends a NaN to the off bin.
    if (!(w > 0.0f)) return off;
    float sx = (x / w + 1.0f) * 0.5f * width, sy = (1.0f - y / w) * 0.5f * height;
    if (!(sx >= 0.0f && sx < width && sy >= 0.0f && sy < height)) return off;
    int column = int(sx) >> g.shift, row = int(sy) >> g.shift;
    return uint32_t(row * g.columns + column);
}

} // namespace

LineLightSum line_light_sum(uint32_t global_ambient, const LineLights &lights)
{
    // The colour is read as 0xRRGGBB and higher bits are ignored. The sum is not clamped: a light
    // of 1.4 under a material ambient of 0.5 gives 0.7, where clamping here would give 0.5.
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
    // Laid out byte by byte so that red comes first in memory whatever the byte order of the
    // machine.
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
    // A comparison of bytes: 0.0 and -0.0 count as different, which at worst splits a batch and
    // never joins lines of unlike transforms.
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
    // Room is made before anything else changes, which is what leaves the gathered lines whole on
    // failure. Only an empty batch takes the device's state; for a filled one the caller has to
    // ask line_batch_matches first, as nothing here compares it.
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

int line_batch_sort_by_tile(LineBatch *b, int width, int height)
{
    uint32_t lines = b->count / 2;
    if (lines < 2 || width <= 0 || height <= 0) return 1;
    if (!grow_spare(b)) return 0;
    TileGrid g = tile_grid(width, height);
    Matrix m = matrix_multiply(matrix_multiply(b->world, b->view), b->projection);
    // Holds the largest grid and the bin for lines off the drawing. Being static it is shared by
    // all calls, which use from one thread allows.
    static uint32_t starts[LINE_BATCH_MAX_TILES + 1];
    uint32_t bins = uint32_t(g.columns * g.rows) + 1;
    memset(starts, 0, sizeof(uint32_t) * bins);
    for (uint32_t i = 0; i < lines; i++) {
        uint32_t t = tile_of(b->positions[2 * i], m, g, float(width), float(height));
        b->tiles[i] = uint16_t(t);
        starts[t]++;
    }
    uint32_t at = 0;
    // Turns the counts into first slots. Lines in tiles 2, 0, 2 give counts 1, 0, 2 and starts 0,
    // 1, 1; the loop below then puts them into slots 1, 0 and 2, moving a tile's start on after
    // each line, so the two in tile 2 keep their order.
    for (uint32_t t = 0; t < bins; t++) {
        uint32_t n = starts[t];
        starts[t] = at;
        at += n;
    }
    for (uint32_t i = 0; i < lines; i++) {
        uint32_t j = 2 * starts[b->tiles[i]]++;
        b->spare_positions[j] = b->positions[2 * i];
        b->spare_positions[j + 1] = b->positions[2 * i + 1];
        b->spare_colours[j] = b->colours[2 * i];
        b->spare_colours[j + 1] = b->colours[2 * i + 1];
    }
    // Swapped rather than copied back; the old arrays become the spare ones of the next sort.
    Vec3 *p = b->positions;
    b->positions = b->spare_positions;
    b->spare_positions = p;
    uint32_t *c = b->colours;
    b->colours = b->spare_colours;
    b->spare_colours = c;
    return 1;
}

void line_batch_clear(LineBatch *b)
{
    b->count = 0;
}

void line_batch_release(LineBatch *b)
{
    // With the fields reset afterwards the batch stays usable: the next append allocates anew, and
    // a second release only frees null pointers.
    free(b->positions);
    free(b->colours);
    free(b->spare_positions);
    free(b->spare_colours);
    free(b->tiles);
    *b = LineBatch{};
}
