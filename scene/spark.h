// The sparks of a message flight: short lines in random directions around its point, new in
// every frame. Main thread only (they draw from the process's rand()).
#pragma once

#include "scene/math3d.h"

#include <cstdint>

struct Horizon;
struct RenderDevice;
struct VertexBuffer;

inline constexpr int SPARK_LINES = 8;
// Longest spark offset per step of (rand() mod 100): at most 99 x 0.000125 = 0.012375.
inline constexpr float SPARK_LENGTH_STEP = 0.000125f;
// Beyond the longest offset, rounding included: how much further from the centre than their
// point the sparks may reach.
inline constexpr float SPARK_REACH = 100 * SPARK_LENGTH_STEP;

// point + d (cos a cos b, sin a, cos a sin b), a and b from two successive rand() values as
// (rand() mod 100) x 0.01 x 2 pi.
Vec3 random_offset(Vec3 point, float d);
// Writes 8 lines from point to random offsets of it into vb and draws them with the colour's
// line material; nothing when the buffer cannot be locked, or is drawn when the horizon hides
// every end (the offsets are drawn from rand() all the same).
void spark_draw(RenderDevice *d, VertexBuffer *vb, Vec3 point, uint8_t r, uint8_t g, uint8_t b,
                const Horizon *horizon);
