// The horizon of a solid planet: the eye in its frame and the test of a point.
#include "scene/horizon.h"

#include "base/settings.h"
#include "scene/camera.h"
#include "scene/planet.h"
#include "scene/scene_list.h"

#include <cmath>

float horizon_bound(float distance, float inner, float radius, int *may_hide)
{
    *may_hide = !(distance <= inner || radius <= inner);
    if (!*may_hide) return 0.0f;
    float ca = inner / distance, cb = inner / radius;
    float limit = ca * cb - std::sqrt((1.0f - ca * ca) * (1.0f - cb * cb)); // cos(a + b)
    return (limit - HORIZON_MARGIN) * distance;
}

Horizon horizon_of(const SceneObject *o, float radius)
{
    Horizon h = {};
    h.inner = o ? planet_inner_radius(o->anchor) : 0.0f;
    if (h.inner <= 0.0f || setting_number(Setting::view_wireframe) != 0) {
        h.inner = 0.0f;
        return h;
    }
    const Matrix &r = planet_rotation(o->anchor);
    Vec3 e = vec3_sub(camera_state()->eye, o->position);
    // Into the planet's frame: the transpose of the rotation.
    h.eye = {e.x * r.m[0][0] + e.y * r.m[0][1] + e.z * r.m[0][2],
             e.x * r.m[1][0] + e.y * r.m[1][1] + e.z * r.m[1][2],
             e.x * r.m[2][0] + e.y * r.m[2][1] + e.z * r.m[2][2]};
    h.distance = vec3_length(h.eye);
    h.radius = radius;
    h.bound = horizon_bound(h.distance, h.inner, radius, &h.may_hide);
    return h;
}

// dot(point, eye) < bound x |point|, without the root: compared squared on the side of the
// signs.
bool horizon_hides(const Horizon *h, Vec3 point)
{
    float squared = vec3_dot(point, point);
    if (!h->may_hide || squared > h->radius * h->radius) return false;
    float dot = vec3_dot(point, h->eye), limit = h->bound * h->bound * squared;
    if (h->bound >= 0.0f) return dot < 0.0f || dot * dot < limit;
    return dot < 0.0f && dot * dot > limit;
}
