// Flight trails: the ring of points and the banded, fading line.
#include "flight_trail.h"

#include "line_material.h"
#include "render_device.h"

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

void trail_draw(RenderDevice *d, VertexBuffer *vb, const FlightTrail *t, uint8_t r, uint8_t g,
                uint8_t b)
{
    int segments = t->count - 1;
    if (segments < 1) return;
    Vec3 *v = static_cast<Vec3 *>(d->vertex_buffer_lock(d, vb));
    if (!v) return;
    for (int i = 0; i < segments; i++) {
        v[2 * i] = trail_point(t, i);
        v[2 * i + 1] = trail_point(t, i + 1);
    }
    d->vertex_buffer_unlock(d, vb);
    uint32_t width = d->render_states[RS_LINEWIDTH];
    d->set_render_state(d, RS_LINEWIDTH, TRAIL_LINE_WIDTH);
    const int per_band = (TRAIL_POINTS - 1 + TRAIL_BANDS - 1) / TRAIL_BANDS;
    for (int band = 0; band * per_band < segments; band++) {
        int first = band * per_band;
        int n = segments - first < per_band ? segments - first : per_band;
        uint8_t c[3];
        trail_band_colour(band, r, g, b, c);
        Material m = line_material_of(c[0], c[1], c[2]);
        d->set_material(d, &m);
        d->draw_primitive(d, PT_LINELIST, vb, uint32_t(2 * first), uint32_t(n));
    }
    d->set_render_state(d, RS_LINEWIDTH, width);
}
