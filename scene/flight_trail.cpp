// Flight trails: the ring of points and the banded, fading line.
#include "flight_trail.h"

#include "horizon.h"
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
                uint8_t b, const Horizon *horizon)
{
    int segments = t->count - 1;
    if (segments < 1) return;
    Vec3 *v = static_cast<Vec3 *>(d->vertex_buffer_lock(d, vb));
    if (!v) return;
    Vec3 points[TRAIL_POINTS];
    bool hidden[TRAIL_POINTS];
    for (int i = 0; i < t->count; i++) {
        points[i] = trail_point(t, i);
        hidden[i] = horizon_hides(horizon, points[i]);
    }
    const int per_band = (TRAIL_POINTS - 1 + TRAIL_BANDS - 1) / TRAIL_BANDS;
    int band_first[TRAIL_BANDS], band_end[TRAIL_BANDS], bands = 0, written = 0;
    for (int first = 0; first < segments; first += per_band) {
        band_first[bands] = written;
        for (int i = first; i < first + per_band && i < segments; i++) {
            if (hidden[i] && hidden[i + 1]) continue;
            v[2 * written] = points[i];
            v[2 * written + 1] = points[i + 1];
            written++;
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
