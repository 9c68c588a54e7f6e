// Camera moves as plain functions of the state and this pass's input. The view is rebuilt
// with the current up axis after every move, so the roll carries over from step to step.
#include "scene/camera.h"

#include "scene/geo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// 0.05 degree per mouse unit for orbit and roll, 0.01 world unit for pan and dolly.
constexpr float CAMERA_TURN_PER_UNIT = 0.000872664f;
constexpr float CAMERA_MOVE_PER_UNIT = 0.01f;

constexpr int32_t GLIDE_MOVE_STEPS = 150;
constexpr int32_t GLIDE_REST_END = 300;
constexpr float GLIDE_STEP_FRACTION = 0.006666667f; // 1 / GLIDE_MOVE_STEPS

constexpr int32_t FLIGHT_MOVE_STEPS = 60;
constexpr int32_t FLIGHT_HOLD_END = 180;
constexpr float FLIGHT_STEP_FRACTION = 0.016666668f; // 1 / FLIGHT_MOVE_STEPS
constexpr float FLIGHT_EYE_DISTANCE_XZ = 4.0f;
constexpr float FLIGHT_EYE_DISTANCE_Y = 3.0f;

constexpr float DEG_TO_RAD = 0.01745329f;
constexpr float QUARTER_TURN = 1.570796f;

CameraState g_camera;
bool g_camera_ready = false;

// An up vector along the viewing direction has no right axis; the view would collapse to
// zeros and stay so, since every later move takes its up from it. Keep the old right axis then.
void rebuild_view(CameraState *c, Vec3 up)
{
    Vec3 f = vec3_normalize(vec3_sub(c->target, c->eye));
    if (vec3_length(f) == 0.0f) return; // eye on the target: no direction to look in
    Vec3 side = vec3_cross(up, f);
    if (vec3_dot(side, side) < 1e-12f) up = vec3_cross(f, matrix_view_right(c->view));
    c->view = matrix_look_at_lh(c->eye, c->target, up);
}

// Turn the eye about an axis through the target.
void orbit(CameraState *c, Vec3 axis, float angle)
{
    Vec3 up = matrix_view_up(c->view);
    Vec3 v = vec3_transform_coord(vec3_sub(c->eye, c->target), matrix_rotation_axis(axis, angle));
    c->eye = vec3_add(c->target, v);
    rebuild_view(c, up);
}

// Move eye and target together by s along dir.
void shift(CameraState *c, Vec3 dir, float s)
{
    Vec3 up = matrix_view_up(c->view);
    Vec3 d = vec3_scale(dir, s);
    c->eye = vec3_add(c->eye, d);
    c->target = vec3_add(c->target, d);
    rebuild_view(c, up);
}

// One goal coordinate of the glide: (rand() mod range + base) / 100, negated on an odd draw.
float glide_coordinate(int (*rand_fn)(void), int range, int base)
{
    float v = (float)(rand_fn() % range + base) * 0.01f;
    if (rand_fn() & 1) v = -v;
    return v;
}

// The eye, target and up turned together about the globe's centre.
void turn_about_centre(CameraState *c, const Matrix &r)
{
    Vec3 up = vec3_transform_normal(matrix_view_up(c->view), r);
    c->eye = vec3_transform_coord(c->eye, r);
    c->target = vec3_transform_coord(c->target, r);
    rebuild_view(c, up);
}

int cursor_ray(const CameraState *c, const CameraLens *lens, float x, float y, Vec3 *o, Vec3 *d)
{
    if (!pick_ray(x, y, lens->width, lens->height, lens->projection, c->view, o, d)) return 0;
    if (vec3_length(*d) == 0.0f) return 0;
    *d = vec3_normalize(*d);
    return 1;
}

// Along the unit ray (o, d), the way to the first point at distance r from the centre: ahead
// for an eye farther than r, behind (negative) for one nearer; otherwise when the ray never
// comes that near.
float ray_reach(Vec3 o, Vec3 d, float r, float otherwise)
{
    float b = vec3_dot(o, d), disc = b * b - vec3_dot(o, o) + r * r;
    return disc < 0.0f ? otherwise : -b - std::sqrt(disc);
}

} // namespace

CameraState *camera_state()
{
    if (!g_camera_ready) {
        camera_init(&g_camera);
        g_camera_ready = true;
    }
    return &g_camera;
}

const Matrix &camera_view_matrix()
{
    return camera_state()->view;
}

void camera_init(CameraState *c)
{
    std::memset(c, 0, sizeof *c);
    camera_reset(c);
}

void camera_reset(CameraState *c)
{
    c->eye = {0.0f, 0.0f, -4.0f};
    c->target = {0.0f, 0.0f, 0.0f};
    rebuild_view(c, {0.0f, 1.0f, 0.0f});
}

void camera_control(CameraState *c, const InputState *in)
{
    if (in->held[KEY_Z] && in->dx != 0)
        orbit(c, matrix_view_up(c->view), (float)in->dx * CAMERA_TURN_PER_UNIT);
    if (in->held[KEY_Z] && in->dy != 0)
        orbit(c, matrix_view_right(c->view), (float)in->dy * CAMERA_TURN_PER_UNIT);
    if (in->held[KEY_X] && in->dx != 0) {
        Matrix roll = matrix_rotation_axis(matrix_view_forward(c->view),
                                           (float)in->dx * CAMERA_TURN_PER_UNIT);
        rebuild_view(c, vec3_transform_coord(matrix_view_up(c->view), roll));
    }
    if (in->held[KEY_A] && in->dx != 0)
        shift(c, matrix_view_right(c->view), -(float)in->dx * CAMERA_MOVE_PER_UNIT);
    if (in->held[KEY_A] && in->dy != 0)
        shift(c, matrix_view_up(c->view), (float)in->dy * CAMERA_MOVE_PER_UNIT);
    if (in->held[KEY_S] && in->dy != 0)
        shift(c, matrix_view_forward(c->view), -(float)in->dy * CAMERA_MOVE_PER_UNIT);
}

int camera_globe_hit(const CameraState *c, const CameraLens *lens, float x, float y, Vec3 *world)
{
    return pick_ray_sphere(x, y, lens->width, lens->height, lens->projection, c->view, world);
}

int camera_drag_to(CameraState *c, const CameraLens *lens, Vec3 world_point, float x, float y)
{
    Vec3 under, o, d;
    if (!camera_globe_hit(c, lens, x, y, &under)) {
        if (!cursor_ray(c, lens, x, y, &o, &d)) return 0;
        under = vec3_add(o, vec3_scale(d, -vec3_dot(o, d)));
    }
    if (vec3_length(under) == 0.0f || vec3_length(world_point) == 0.0f) return 0;
    Vec3 from = vec3_normalize(under), to = vec3_normalize(world_point);
    Vec3 axis = vec3_cross(from, to);
    float sine = vec3_length(axis), cosine = vec3_dot(from, to);
    if (sine < 1e-6f) return 0; // already there (or exactly opposite: no one way to turn)
    // Turning the camera by R shows R·p where p was shown: R takes the point under the
    // cursor now onto the grabbed one (by the angle as matrix_rotation_axis counts it).
    turn_about_centre(
        c, matrix_rotation_axis(vec3_scale(axis, 1.0f / sine), std::atan2(sine, cosine)));
    return 1;
}

int camera_zoom_at(CameraState *c, const CameraLens *lens, int notches, float x, float y)
{
    Vec3 o, d, hit;
    if (notches == 0 || !cursor_ray(c, lens, x, y, &o, &d)) return 0;
    float radius = vec3_length(o);
    // Off the globe: nearer goes toward where the ray passes nearest to it (never past, where
    // the eye would leave again), farther by the way to its surface.
    float way = camera_globe_hit(c, lens, x, y, &hit) ? vec3_length(vec3_sub(hit, o))
                : notches > 0                         ? -vec3_dot(o, d)
                                                      : radius - 1.0f;
    if (way <= 0.0f) return 0;
    float s = way * (1.0f - std::pow(CAMERA_ZOOM_STEP, (float)notches));
    Vec3 eye = vec3_add(o, vec3_scale(d, s));
    if (notches > 0 && vec3_length(eye) < CAMERA_ZOOM_NEAREST) {
        if (radius <= CAMERA_ZOOM_NEAREST) return 0;
        s = std::min(s, ray_reach(o, d, CAMERA_ZOOM_NEAREST, s));
    } else if (notches < 0 && vec3_length(eye) > CAMERA_ZOOM_FARTHEST) {
        if (radius >= CAMERA_ZOOM_FARTHEST) return 0;
        s = std::max(s, ray_reach(o, d, CAMERA_ZOOM_FARTHEST, s));
    }
    if (s == 0.0f) return 0;
    shift(c, d, s);
    return 1;
}

void camera_store_view(CameraState *c, int slot)
{
    if (slot < 0 || slot >= CAMERA_VIEW_SLOTS) return;
    StoredView *v = &c->views[slot];
    v->valid = 1;
    v->eye = c->eye;
    v->target = c->target;
    v->up = matrix_view_up(c->view);
}

void camera_restore_view(CameraState *c, int slot)
{
    if (slot < 0 || slot >= CAMERA_VIEW_SLOTS) return;
    const StoredView *v = &c->views[slot];
    if (!v->valid) return;
    c->eye = v->eye;
    c->target = v->target;
    rebuild_view(c, v->up);
}

void camera_clear_views(CameraState *c)
{
    std::memset(c->views, 0, sizeof c->views);
}

void camera_glide_step(CameraState *c, int (*rand_fn)(void))
{
    if (c->step < GLIDE_MOVE_STEPS) {
        Vec3 up = matrix_view_up(c->view);
        c->eye = vec3_add(c->eye, c->glide_eye_step);
        c->target = vec3_add(c->target, c->glide_target_step);
        rebuild_view(c, up);
        c->step++;
        return;
    }
    if (c->step < GLIDE_REST_END) {
        c->step++;
        return;
    }
    Vec3 eye_goal, target_goal;
    eye_goal.x = glide_coordinate(rand_fn, 300, 100);
    eye_goal.y = glide_coordinate(rand_fn, 300, 100);
    eye_goal.z = glide_coordinate(rand_fn, 300, 100);
    target_goal.x = glide_coordinate(rand_fn, 100, 0);
    target_goal.y = glide_coordinate(rand_fn, 100, 0);
    target_goal.z = glide_coordinate(rand_fn, 100, 0);
    c->glide_eye_step = vec3_scale(vec3_sub(eye_goal, c->eye), GLIDE_STEP_FRACTION);
    c->glide_target_step = vec3_scale(vec3_sub(target_goal, c->target), GLIDE_STEP_FRACTION);
    c->step = 0;
}

void camera_flight_start(CameraState *c, float longitude, float latitude,
                         const Matrix &earth_rotation)
{
    float a = longitude * DEG_TO_RAD - QUARTER_TURN;
    float b = latitude * DEG_TO_RAD;
    Vec3 p = {std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)};
    p = vec3_transform_coord(p, earth_rotation);
    Vec3 goal = {FLIGHT_EYE_DISTANCE_XZ * p.x, FLIGHT_EYE_DISTANCE_Y * p.y,
                 FLIGHT_EYE_DISTANCE_XZ * p.z};
    c->view_flight = 1;
    c->flight_eye_step = vec3_scale(vec3_sub(goal, c->eye), FLIGHT_STEP_FRACTION);
    c->flight_target_step = vec3_scale(c->target, -FLIGHT_STEP_FRACTION);
    c->step = 0;
}

int camera_flight_step(CameraState *c)
{
    if (c->step < FLIGHT_MOVE_STEPS) {
        Vec3 up = matrix_view_up(c->view);
        c->eye = vec3_add(c->eye, c->flight_eye_step);
        c->target = vec3_add(c->target, c->flight_target_step);
        rebuild_view(c, up);
        c->step++;
        return 0;
    }
    if (c->step < FLIGHT_HOLD_END) {
        c->step++;
        return 0;
    }
    c->view_flight = 0;
    c->step = GLIDE_REST_END; // a running glide picks a new goal in the next pass
    return 1;
}
