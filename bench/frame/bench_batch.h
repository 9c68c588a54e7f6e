// The reference of the loaded scene's line volume: the lines of every marker, router and route
// link gathered into one vertex buffer per kind and drawn in one call per kind, in place of
// the objects' own draws. Main thread only.
#pragma once

#include "scene/scene_list.h"

struct RenderDevice;
struct Vec3;

struct BenchBatchCounts {
    int markers, routers, links; // objects gathered
    int lines;                   // lines in the three buffers
};

// Takes the draw callbacks of the markers, routers and links (kept for bench_batch_end) and
// adds one object that draws all their lines in three calls; 1, or 0 when a buffer cannot
// be made (nothing is changed then).
int bench_batch_begin(RenderDevice *d, BenchBatchCounts *counts);
// The floor of a frame's lines: the given lines (pairs of positions in the earth's model space,
// as one frame of a scene drew them) in one draw of one colour, in place of every line
// object's own draws: what those lines cost the renderer without any work per object. 1, or 0
// when the buffer cannot be made (nothing is changed then).
int bench_batch_begin_lines(RenderDevice *d, const Vec3 *lines, int count);
// Takes the draw callbacks of the markers, routers and links and adds one object that draws
// with on_draw in their place; 1, or 0 when the object cannot be made (nothing is changed).
int bench_batch_take_draws(SceneCallback on_draw);
// Gives the objects their draw callbacks back and frees the batch object.
void bench_batch_end();
