// Unlit lines gathered across draws: the many small line lists of one frame (markers, router
// stars, route links, sparks, trails) that share the transforms and the depth test become one
// list of positions with a colour per vertex, drawn in one call. The colour of each draw is
// what the fixed-function light gives a vertex without a normal (emissive plus ambient), so
// the batched picture is the one the separate draws give. Main thread only.
#pragma once

#include "scene/render_device.h"

#include <cstdint>

struct LineBatch {
    Vec3 *positions;
    uint32_t *colours; // RGBA bytes in memory order, one per position
    uint32_t count, capacity;
    // What line_batch_sort_by_tile orders into (then swapped in): capacity positions and
    // colours, and a tile per line.
    Vec3 *spare_positions;
    uint32_t *spare_colours;
    uint16_t *tiles;
    uint32_t spare_capacity;
    Matrix world, view, projection;
    uint64_t transform_generation; // the device's, when the three were last found its own
    uint32_t depth_test;
    uint32_t line_width;
};

// The lights a device has: their records and which are on.
struct LineLights {
    const Light *lights;
    const int *on;
    int count;
};

// RGBA bytes (in memory order) of a lit vertex without a normal under the material: emissive
// + ambient x (global ambient + each enabled light's ambient), each channel clamped to 1;
// alpha is the diffuse alpha.
uint32_t line_lit_colour(const Material &m, uint32_t global_ambient, const LineLights &lights);
// The same in two steps, for a device that keeps the light sum while its lights stay: the
// ambient light a normal-less vertex receives (global ambient + each enabled light's ambient),
// then the colour of a material under it.
struct LineLightSum {
    float r, g, b;
};
LineLightSum line_light_sum(uint32_t global_ambient, const LineLights &lights);
uint32_t line_lit_colour_under(const Material &m, const LineLightSum &light);

// Whether a line draw of the device's current state may join the batch: a line list of bare
// positions with lighting on and no texture stage in use.
bool line_batch_accepts(const RenderDevice *d, PrimitiveType type, VertexFormat format,
                        int textured);
// Whether the batch is empty or was gathered under the device's current transforms, depth
// test and line width. The matrices are compared only when the device's transform generation
// moved since the batch last found them equal (it then keeps the new generation).
bool line_batch_matches(LineBatch *b, const RenderDevice *d);
// The same, whatever the line width.
bool line_batch_same_view(LineBatch *b, const RenderDevice *d);
// Appends vertex_count positions in one colour, taking the device's state as the batch's
// when it is empty; 1, or 0 when memory runs out (the batch is unchanged then).
int line_batch_append(LineBatch *b, const RenderDevice *d, const Vec3 *positions,
                      uint32_t vertex_count, uint32_t colour);
// The side of the square screen tiles that line_batch_sort_by_tile groups by: the bins of
// Mesa's software rasteriser, which sets up each line into every tile it touches and then
// rasterises tile by tile.
inline constexpr int LINE_BATCH_TILE = 64;
// Orders the lines by the tile of a width x height drawing that holds their first point, row by
// row, so that lines which follow each other in the batch fill the same bins and share the
// rasteriser's caches: about a tenth off the software rasteriser's time for thousands of
// scattered markers. A stable counting sort: lines of one tile keep their order, lines whose
// first point lies off the drawing or behind the eye come last in theirs. Only for a batch
// drawn with the depth test, where the order of lines decides nothing but exact ties of
// depth. Drawings of more than LINE_BATCH_MAX_TILES tiles are grouped in coarser squares.
// 1, or 0 when memory runs out (the batch is unchanged then).
inline constexpr int LINE_BATCH_MAX_TILES = 4096;
int line_batch_sort_by_tile(LineBatch *b, int width, int height);
// Forgets the gathered lines (keeps the memory).
void line_batch_clear(LineBatch *b);
void line_batch_release(LineBatch *b);
