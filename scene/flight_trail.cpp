// Flight trails: the ring of points and the banded, fading line.
#include "scene/flight_trail.h"

#include "scene/horizon.h"
#include "scene/line_material.h"
#include "scene/render_device.h"

void trail_clear(FlightTrail *t)
{
    t->count = 0;
    t->newest = -1;
}

void trail_push(FlightTrail *t, Vec3 point)
{
    t->newest = (t->newest + 1) % TRAIL_POINTS;
    t->points[t->newest] = point;
    if (t->count < TRAIL_POINTS) t->count++;
}

Vec3 trail_point(const FlightTrail *t, int i)
{
    return t->points[(t->newest - i + TRAIL_POINTS) % TRAIL_POINTS];
}

void trail_band_colour(int band, uint8_t r, uint8_t g, uint8_t b, uint8_t out[3])
{
    int keep = 100 - (100 - TRAIL_OLDEST_PERCENT) * band / (TRAIL_BANDS - 1);
    out[0] = uint8_t(r * keep / 100);
    out[1] = uint8_t(g * keep / 100);
    out[2] = uint8_t(b * keep / 100);
}

namespace
{

// Distance of p from the segment a-b, squared.
float distance_to_segment_squared(Vec3 p, Vec3 a, Vec3 b)
{
    Vec3 ab = vec3_sub(b, a), ap = vec3_sub(p, a);
    float length_squared = vec3_dot(ab, ab);
    float t = length_squared > 0.0f ? vec3_dot(ap, ab) / length_squared : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    Vec3 off = vec3_sub(ap, vec3_scale(ab, t));
    return vec3_dot(off, off);
}

// Whether every point between first and end lies within the allowed squared distance of the
// segment that joins them.
bool points_near_segment(const Vec3 *points, int first, int end, float allowed)
{
    for (int i = first + 1; i < end; i++)
        if (distance_to_segment_squared(points[i], points[first], points[end]) > allowed)
            return false;
    return true;
}

// The farthest point after first, up to first + TRAIL_CHORD_STEPS and not past last, that one
// straight segment may join first to: every point between them is as hidden as first and
// lies within TRAIL_CHORD_TOLERANCE of the segment, so a bend (a hop at a router) or the
// horizon keeps its point.
int chord_end(const Vec3 *points, const bool *hidden, int first, int last)
{
    int end = first + TRAIL_CHORD_STEPS < last ? first + TRAIL_CHORD_STEPS : last;
    float tolerance = TRAIL_CHORD_TOLERANCE * vec3_length(points[first]);
    float allowed = tolerance * tolerance;
    // Where the horizon cuts in, the segment that crosses it is one step, as it is drawn
    // while either of its points shows.
    for (int i = first + 1; i <= end; i++)
        if (hidden[i] != hidden[first]) end = i - 1 > first ? i - 1 : i;
    while (end > first + 1 && !points_near_segment(points, first, end, allowed))
        end--;
    return end;
}

} // namespace

void trail_draw(RenderDevice *d, VertexBuffer *vb, const FlightTrail *t, uint8_t r, uint8_t g,
                uint8_t b, const Horizon *horizon)
{
    int last = t->count - 1;
    if (last < 1) return;
    Vec3 *v = static_cast<Vec3 *>(d->vertex_buffer_lock(d, vb));
    if (!v) return;
    Vec3 points[TRAIL_POINTS];
    bool hidden[TRAIL_POINTS];
    for (int i = 0; i < t->count; i++) {
        points[i] = trail_point(t, i);
        hidden[i] = horizon_hides(horizon, points[i]);
    }
    // A band spans the same ages however its segments are joined.
    const int per_band = (TRAIL_POINTS - 1 + TRAIL_BANDS - 1) / TRAIL_BANDS;
    int band_first[TRAIL_BANDS], band_end[TRAIL_BANDS], bands = 0, written = 0;
    for (int first = 0; first < last; first += per_band) {
        int band_last = first + per_band < last ? first + per_band : last;
        band_first[bands] = written;
        for (int i = first; i < band_last;) {
            int end = chord_end(points, hidden, i, band_last);
            if (!(hidden[i] && hidden[end])) {
                v[2 * written] = points[i];
                v[2 * written + 1] = points[end];
                written++;
            }
            i = end;
        }
        band_end[bands++] = written;
    }
    d->vertex_buffer_unlock(d, vb);
    uint32_t width = d->render_states[RS_LINEWIDTH];
    d->set_render_state(d, RS_LINEWIDTH, TRAIL_LINE_WIDTH);
    for (int band = 0; band < bands; band++) {
        if (band_end[band] == band_first[band]) continue;
        uint8_t c[3];
        trail_band_colour(band, r, g, b, c);
        Material m = line_material_of(c[0], c[1], c[2]);
        d->set_material(d, &m);
        d->draw_primitive(d, PT_LINELIST, vb, uint32_t(2 * band_first[band]),
                          uint32_t(band_end[band] - band_first[band]));
    }
    d->set_render_state(d, RS_LINEWIDTH, width);
}
