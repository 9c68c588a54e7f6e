// User markers: creation, lookup by user id, and the line drawn in the earth's frame.
#include "scene/user_point.h"

#include "base/settings.h"
#include "scene/camera.h"
#include "scene/geo.h"
#include "scene/horizon.h"
#include "scene/line_material.h"
#include "scene/marker_hooks.h"
#include "scene/planet.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"

#include <cstdio>
#include <cstring>

namespace
{

// The buffer holds four lines, chosen per frame: from the hidden surface or from the centre
// (wireframe, or no solid planet below), to the tip or to the highlighted tip.

enum MarkerLine { LINE_SURFACE, LINE_CENTRE, LINE_SURFACE_TALL, LINE_CENTRE_TALL };

void marker_fill(UserPoint *u, float inner_radius)
{
    RenderDevice *d = render_device();
    Vec3 *v = static_cast<Vec3 *>(d->vertex_buffer_lock(d, u->vertex_buffer));
    if (!v) return;
    Vec3 tip = geo_to_point(u->longitude, u->latitude, u->height);
    Vec3 surface = geo_to_point(u->longitude, u->latitude, GEO_SURFACE_HEIGHT);
    Vec3 tall = vec3_add(surface, vec3_scale(vec3_sub(tip, surface), USER_POINT_HIGHLIGHT_SCALE));
    Vec3 base = vec3_scale(u->direction, inner_radius);
    Vec3 centre = {0.0f, 0.0f, 0.0f};
    Vec3 lines[USER_POINT_VERTICES] = {base, tip, centre, tip, base, tall, centre, tall};
    u->inner_radius = inner_radius;
    u->tip_radius = vec3_length(tip);
    u->tall_radius = vec3_length(tall);
    for (int i = 0; i < USER_POINT_VERTICES; i++)
        v[i] = lines[i];
    d->vertex_buffer_unlock(d, u->vertex_buffer);
}

// What the markers on one planet share in a frame: their world transform and the eye in the
// planet's frame (from the object's position), kept for as long as the planet's rotation, the
// position and the eye stay the same, so that thousands of markers compute them once; and the
// horizon threshold of the last radii asked for under that eye.
struct SharedView {
    int valid;
    Matrix rotation;
    Vec3 position, eye;
    Matrix world;
    Vec3 eye_local;
    float distance;
    int threshold_valid;
    float inner, tip; // the tip: the radius the threshold is for, just above the markers' own
    int may_hide;     // 0: the eye is inside the hidden sphere or the tip is not above it
    float threshold;
};

SharedView shared;

bool same_bytes(const void *a, const void *b, size_t size)
{
    return memcmp(a, b, size) == 0;
}

SharedView &shared_view(const SceneObject *o)
{
    const Matrix &r = planet_rotation(o->anchor);
    const Vec3 &eye = camera_state()->eye;
    if (shared.valid && same_bytes(&shared.rotation, &r, sizeof r) &&
        same_bytes(&shared.position, &o->position, sizeof(Vec3)) &&
        same_bytes(&shared.eye, &eye, sizeof eye))
        return shared;
    shared.rotation = r;
    shared.position = o->position;
    shared.eye = eye;
    shared.world = planet_anchored_world(o);
    Vec3 e = vec3_sub(eye, o->position);
    // Into the planet's frame: the transpose of the rotation.
    shared.eye_local = {e.x * r.m[0][0] + e.y * r.m[0][1] + e.z * r.m[0][2],
                        e.x * r.m[1][0] + e.y * r.m[1][1] + e.z * r.m[1][2],
                        e.x * r.m[2][0] + e.y * r.m[2][1] + e.z * r.m[2][2]};
    shared.distance = vec3_length(shared.eye_local);
    shared.threshold_valid = 0;
    shared.valid = 1;
    return shared;
}

// Whether the whole line lies behind its solid planet as seen from the eye: its tip is beyond
// the horizon of the sphere the facets hide (the angle from the eye's direction exceeds the
// two tangent angles of the eye and of the tip), and every lower point of a radial line under
// a hidden tip is hidden too. Nothing is drawn for it then; the picture stays the same. The
// tips of the markers are equal but for the last bits of their lengths: a bound taken for a
// radius a little above serves them all (a higher tip sees further, so it hides less than
// their own, never more), where one per marker would cost a root and two divisions each.
constexpr float TIP_SHARE = 1e-5f; // of the radius

bool behind_planet(SharedView &v, const UserPoint *u, float tip_radius)
{
    float inner = u->inner_radius;
    if (!v.threshold_valid || v.inner != inner || tip_radius > v.tip ||
        tip_radius < v.tip * (1.0f - 2.0f * TIP_SHARE)) {
        v.inner = inner;
        v.tip = tip_radius * (1.0f + TIP_SHARE);
        v.threshold_valid = 1;
        v.threshold = horizon_bound(v.distance, inner, v.tip, &v.may_hide);
    }
    const Vec3 &n = u->direction, &m = v.eye_local;
    return v.may_hide && n.x * m.x + n.y * m.y + n.z * m.z < v.threshold; // as vec3_dot
}

// The selected marker and the one under the cursor stand out.
bool stands_out(const UserPoint *u)
{
    return u->highlighted == 1 || u->hovered == 1;
}

MarkerLine marker_line(const UserPoint *u)
{
    bool from_centre = u->inner_radius <= 0.0f || setting_number(Setting::view_wireframe) != 0;
    if (stands_out(u)) return from_centre ? LINE_CENTRE_TALL : LINE_SURFACE_TALL;
    return from_centre ? LINE_CENTRE : LINE_SURFACE;
}

// Creation, removal and lookup all build the name here, so a user id leads to the same list entry
// in each of them.
void user_point_name(uint32_t user_id, char *name, size_t size)
{
    snprintf(name, size, USER_POINT_NAME_FORMAT, user_id);
}

// A selected marker shows in every other frame while the user is picking or the camera flies.
bool blink_hides(UserPoint *u)
{
    if (u->highlighted != 1) return false;
    if (!marker_send_request() && !camera_state()->view_flight) return false;
    // From 0, the first draw counts to 1 and shows the marker; the second counts to 2, resets to 0
    // and hides it. The counter stands still while neither condition holds.
    u->blink += 1;
    if (u->blink > 1) {
        u->blink = 0;
        return true;
    }
    return false;
}

void user_point_on_draw(SceneObject *o)
{
    UserPoint *u = static_cast<UserPoint *>(o->data);
    RenderDevice *d = render_device();
    if (!d || !u->vertex_buffer || blink_hides(u)) return;
    __builtin_prefetch(u->vertex_buffer); // read by the draw, after the horizon test
    SharedView &v = shared_view(o);
    MarkerLine line = marker_line(u);
    bool tall = line == LINE_SURFACE_TALL;
    if ((line == LINE_SURFACE || tall) &&
        behind_planet(v, u, tall ? u->tall_radius : u->tip_radius))
        return;
    d->set_transform(d, TRANSFORM_WORLD, &v.world);
    Material m = line_material_of(u->r, u->g, u->b);
    d->set_material(d, &m);
    if (!stands_out(u)) {
        d->draw_primitive(d, PT_LINELIST, u->vertex_buffer, 2 * line, 1);
        return;
    }
    uint32_t width = d->render_states[RS_LINEWIDTH];
    d->set_render_state(d, RS_LINEWIDTH, USER_POINT_HIGHLIGHT_WIDTH);
    d->draw_primitive(d, PT_LINELIST, u->vertex_buffer, 2 * line, 1);
    d->set_render_state(d, RS_LINEWIDTH, width);
}

void user_point_on_free(SceneObject *o)
{
    UserPoint *u = static_cast<UserPoint *>(o->data);
    RenderDevice *d = render_device();
    // The list frees only the data block itself, so the buffer it points to has to be released
    // here. The pointer is null if creation failed.
    if (u->vertex_buffer && d) d->vertex_buffer_release(d, u->vertex_buffer);
    u->vertex_buffer = nullptr;
}

} // namespace

int user_point_create(uint32_t user_id, const char *nickname, float longitude, float latitude,
                      float height, SceneObject *earth, uint8_t r, uint8_t g, uint8_t b)
{
    char name[SCENE_NAME_SIZE];
    user_point_name(user_id, name, sizeof name);
    SceneObject *o = scene_object_create(0, sizeof(UserPoint), name);
    if (!o) return 0;
    UserPoint *u = static_cast<UserPoint *>(o->data);
    memset(u, 0, sizeof *u);
    u->user_id = user_id;
    u->longitude = longitude;
    u->latitude = latitude;
    u->height = height;
    u->r = r;
    u->g = g;
    u->b = b;
    u->direction = geo_direction(longitude, latitude);
    strncpy(u->nickname, nickname ? nickname : "", USER_NICKNAME_SIZE - 1);
    o->on_draw = user_point_on_draw;
    o->on_free = user_point_on_free;
    o->group = SCENE_GROUP_USER_POINTS;
    o->anchor = earth;
    RenderDevice *d = render_device();
    u->vertex_buffer = d ? d->vertex_buffer_create(d, VF_XYZ, USER_POINT_VERTICES) : nullptr;
    if (!u->vertex_buffer) {
        o->remove_mark = 1;
        return 0;
    }
    marker_fill(u, planet_inner_radius(earth));
    return 1;
}

void user_point_remove(uint32_t user_id)
{
    char name[SCENE_NAME_SIZE];
    user_point_name(user_id, name, sizeof name);
    scene_object_remove(name);
}

SceneObject *user_point_find(uint32_t user_id)
{
    char name[SCENE_NAME_SIZE];
    user_point_name(user_id, name, sizeof name);
    return scene_object_find(name);
}

UserPoint *user_point_data(SceneObject *object)
{
    // The callback serves as the type tag for the untyped data block: user_point_create alone
    // installs it, so a match proves that the block holds a UserPoint.
    if (!object || object->on_free != user_point_on_free) return nullptr;
    return static_cast<UserPoint *>(object->data);
}
