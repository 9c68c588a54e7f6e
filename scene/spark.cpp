// Sparks: eight random short lines per frame.
#include "scene/spark.h"

#include "scene/horizon.h"
#include "scene/line_material.h"
#include "scene/render_device.h"

#include <cmath>
#include <cstdlib>

static constexpr float SPARK_TURN = 6.283184f; // a full turn, in steps of 1/100

static float random_angle()
{
    // One of 100 angles from 0 to 0.99 of a turn: a remainder of 25 gives 1.570796, a quarter
    // turn.
    return float(rand() % 100) * 0.01f * SPARK_TURN;
}

Vec3 random_offset(Vec3 point, float d)
{
    // Separate statements fix the order of the two rand() calls.
    float a = random_angle();
    float b = random_angle();
    // The squares of the three parts add up to 1, so the result lies at distance d from the point.
    Vec3 direction = {std::cos(a) * std::cos(b), std::sin(a), std::cos(a) * std::sin(b)};
    return vec3_add(point, vec3_scale(direction, d));
}

void spark_draw(RenderDevice *d, VertexBuffer *vb, Vec3 point, uint8_t r, uint8_t g, uint8_t b,
                const Horizon *horizon)
{
    Vec3 *v = static_cast<Vec3 *>(d->vertex_buffer_lock(d, vb));
    if (!v) return;
    // Stays true only while the point and every end so far are hidden; one visible end draws all
    // eight lines.
    bool hidden = horizon_hides(horizon, point);
    for (int i = 0; i < SPARK_LINES; i++) {
        float length = float(rand() % 100) * SPARK_LENGTH_STEP;
        v[2 * i] = point;
        v[2 * i + 1] = random_offset(point, length);
        hidden = hidden && horizon_hides(horizon, v[2 * i + 1]);
    }
    d->vertex_buffer_unlock(d, vb);
    if (hidden) return;
    Material m = line_material_of(r, g, b);
    d->set_material(d, &m);
    d->draw_primitive(d, PT_LINELIST, vb, 0, SPARK_LINES);
}
