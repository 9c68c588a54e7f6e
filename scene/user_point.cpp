// User markers: creation, lookup by user id, and the line drawn in the earth's frame.
#include "user_point.h"

#include "camera.h"
#include "geo.h"
#include "line_material.h"
#include "marker_hooks.h"
#include "planet.h"
#include "render_device.h"
#include "scene_list.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr uint32_t USER_POINT_VERTICES = 2;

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
    // blink_hides comes last because it advances the counter, which should count only draws that
    // could otherwise take place.
    if (!d || !u->vertex_buffer || blink_hides(u)) return;
    planet_set_anchored_world(d, o);
    line_draw_from_origin(d, u->vertex_buffer, geo_to_point(u->longitude, u->latitude, u->height),
                          u->r, u->g, u->b);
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
    // The block arrives uninitialised. Clearing it starts the marker unselected, makes the buffer
    // pointer null and supplies the terminator that strncpy omits for a nickname of 32 bytes or
    // more.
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
    // Set before the buffer is requested, so the object can be freed in the normal way whether or
    // not that request succeeds.
    o->on_free = user_point_on_free;
    o->group = SCENE_GROUP_USER_POINTS;
    o->anchor = earth;
    RenderDevice *d = render_device();
    u->vertex_buffer = d ? d->vertex_buffer_create(d, VF_XYZ, USER_POINT_VERTICES) : nullptr;
    if (!u->vertex_buffer) {
        // The object is already in the list, so the next scene_update_all frees it. Until then
        // user_point_find still returns it, but it draws nothing because its buffer is null.
        o->remove_mark = 1;
        return 0;
    }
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
