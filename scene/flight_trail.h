// The trail of a message flight: the points it was drawn at in the last few seconds, drawn
// behind its sparks as a line in the sender's colour that fades with age, so a message can be
// followed across the globe. Pure record; drawing is main thread only.
#pragma once

#include "scene/math3d.h"

#include <cstdint>

struct Horizon;
struct RenderDevice;
struct VertexBuffer;

inline constexpr int TRAIL_POINTS = 90;         // three seconds at 30 frames a second
inline constexpr int TRAIL_BANDS = 6;           // steps of the fading, newest brightest
inline constexpr uint32_t TRAIL_LINE_WIDTH = 3; // pixels: a trail stands out from the markers
inline constexpr int TRAIL_VERTICES = 2 * (TRAIL_POINTS - 1);
inline constexpr int TRAIL_OLDEST_PERCENT = 40;
// Points along a smooth stretch are joined by one segment of up to this many frame steps when
// none of them strays more than the tolerance from it (a fraction of the trail's radius: under
// half a pixel while the globe is under 800 pixels across, on a line three wide): the same
// picture for about a quarter of the renderer's wide lines.
inline constexpr int TRAIL_CHORD_STEPS = 4;
inline constexpr float TRAIL_CHORD_TOLERANCE = 0.001f;

// A ring of the newest points, earth model space.
struct FlightTrail {
    Vec3 points[TRAIL_POINTS];
    int32_t count;  // points held, up to TRAIL_POINTS
    int32_t newest; // index of the newest point
};

void trail_clear(FlightTrail *t);
void trail_push(FlightTrail *t, Vec3 point);
// The i-th point from the newest (0 = newest); i below count.
Vec3 trail_point(const FlightTrail *t, int i);
// The colour of band k (0 = the newest segments): the colour scaled down with age, from all
// of it to TRAIL_OLDEST_PERCENT.
void trail_band_colour(int band, uint8_t r, uint8_t g, uint8_t b, uint8_t out[3]);
// Writes the segments into vb (at most TRAIL_VERTICES positions, newest first) and draws them
// band by band in the fading colours, TRAIL_LINE_WIDTH pixels wide; nothing for fewer than
// two points or when vb cannot be locked. Smooth stretches are joined into longer segments
// (TRAIL_CHORD_STEPS); a segment whose two points the horizon hides is left out (a band of
// such segments is not drawn at all).
void trail_draw(RenderDevice *d, VertexBuffer *vb, const FlightTrail *t, uint8_t r, uint8_t g,
                uint8_t b, const Horizon *horizon);
