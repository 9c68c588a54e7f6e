// The floor's lines drawn on the CPU into one picture laid over the frame. Main thread only.
#pragma once

#include <cstdint>

struct Vec3;

// Takes the draws of the markers, routers and links and adds one object that steps the given
// lines (pairs of positions in the earth's model space) into a picture of the drawing's size
// in one colour (RGBA bytes in memory order) and lays it over the frame; 1, or 0 when the
// object cannot be made.
int bench_cpu_lines_begin(const Vec3 *lines, int count, uint32_t colour);
void bench_cpu_lines_end();
