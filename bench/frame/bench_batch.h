// The reference of the loaded scene's line volume: the lines of every marker, router and route
// link gathered into one vertex buffer per kind and drawn in one call per kind, in place of
// the objects' own draws. Main thread only.
#pragma once

struct RenderDevice;

struct BenchBatchCounts {
    int markers, routers, links; // objects gathered
    int lines;                   // lines in the three buffers
};

// Takes the draw callbacks of the markers, routers and links (kept for bench_batch_end) and
// adds one object that draws all their lines in three calls; 1, or 0 when a buffer cannot
// be made (nothing is changed then).
int bench_batch_begin(RenderDevice *d, BenchBatchCounts *counts);
// Gives the objects their draw callbacks back and frees the batch object.
void bench_batch_end();
