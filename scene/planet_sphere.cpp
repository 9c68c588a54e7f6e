// Sphere geometry and the spin: pure functions of their inputs and the injected clock.
#include "scene/planet.h"

#include <chrono>
#include <cmath>

static_assert(sizeof(PlanetVertex) == 32, "planet vertices are the 32-byte device format");

uint32_t sphere_vertex_count(uint32_t stacks, uint32_t slices)
{
    return 2u * stacks * (slices + 1u);
}

// Band after band from +Y down; each band is one strip of upper/lower ring pairs, and the joins
// between bands make only zero-area triangles because column M lies on column 0.
void sphere_generate(float radius, uint32_t stacks, uint32_t slices, PlanetVertex *out)
{
    const float dtheta = MATH_PI / float(stacks);
    const float dphi = 2.0f * MATH_PI / float(slices);
    PlanetVertex *v = out;
    for (uint32_t i = 0; i < stacks; i++) {
        float theta0 = float(i) * dtheta, theta1 = float(i + 1) * dtheta;
        float r0 = radius * sinf(theta0), y0 = radius * cosf(theta0);
        float r1 = radius * sinf(theta1), y1 = radius * cosf(theta1);
        for (uint32_t j = 0; j <= slices; j++) {
            float phi = float(j) * dphi;
            float u = -(float(j) / float(slices));
            v->position = {sinf(phi) * r0, y0, cosf(phi) * r0};
            v->normal = v->position;
            v->u = u;
            v->v = float(i) / float(stacks);
            v++;
            v->position = {sinf(phi) * r1, y1, cosf(phi) * r1};
            v->normal = v->position;
            v->u = u;
            v->v = float(i + 1) / float(stacks);
            v++;
        }
    }
}

static uint32_t steady_ms()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

static uint32_t (*clock_ms)(void) = steady_ms;
// One tick for all planets: each body counts the time since the previous body's update.
static uint32_t last_tick;

void planet_set_clock(uint32_t (*now_ms)(void))
{
    clock_ms = now_ms ? now_ms : steady_ms;
    last_tick = 0;
}

void planet_spin(PlanetRecord *p, int view_rotate)
{
    uint32_t now = clock_ms();
    if (view_rotate && p->rotates) {
        p->angle += float(now - last_tick) * PLANET_SPIN_PER_MS;
        // Kept below one turn: a float angle of thousands of radians would make the spin jerk.
        if (p->angle >= 2.0f * MATH_PI) p->angle = fmodf(p->angle, 2.0f * MATH_PI);
    }
    last_tick = now;
    p->rotation = matrix_multiply(matrix_rotation_y(-p->angle), matrix_rotation_x(-PLANET_TILT));
}
