// Picking walks the scene list for user markers (group 0) and reads the earth's rotation, the
// device's projection and view and the pass's clicks; it owns the coordinate picker "cn".
#include "scene/picking.h"

#include "base/debug_text.h"
#include "scene/geo.h"
#include "scene/input.h"
#include "scene/line_material.h"
#include "scene/planet.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"
#include "scene/text_overlay.h"
#include "scene/user_point.h"

#include <cmath>

namespace
{

// Turns cursor positions into points on the globe and uses them to hover, select and pick
// coordinates. The common step is pick_globe, which gives a point in the earth's own frame, so it
// can be compared with marker directions however the earth is turned. Hover and selection are kept
// as flags in the markers themselves. The coordinate picker is a scene object: its update callback
// takes the click, its draw callback shows the prompt and a line, and the result goes to one
// installed callback.
constexpr float SELECT_START_DISTANCE = 1e16f;
constexpr int32_t PICKER_PROMPT_X = 0;
constexpr int32_t PICKER_PROMPT_Y = 50;
constexpr uint32_t PICKER_PROMPT_COLOUR = 0xFFFFFF00;
constexpr float PICKER_LINE_LENGTH = 1.2f;
constexpr double FIELD_SCALE = 1000000.0;

struct CoordinatePicker {
    uint8_t r, g, b;
    VertexBuffer *vertex_buffer; // two positions
};

CoordinatePickedFn g_picked;
int g_missed = 0; // the running picker's last click fell beside the globe

// Filters the scene list: other groups and objects without data give null, which the walks below
// skip.
UserPoint *marker_data(SceneObject *o)
{
    if (o->group != SCENE_GROUP_USER_POINTS || !o->data) return nullptr;
    return static_cast<UserPoint *>(o->data);
}

// State is settled before the callback runs. The callback therefore finds this picker inactive and
// can start a new one, whose missed flag is not cleared afterwards.
void picker_end(SceneObject *o, int picked, float longitude, float latitude)
{
    o->remove_mark = 1;
    g_missed = 0;
    if (g_picked) g_picked(picked, longitude, latitude);
}

void picker_draw_line(RenderDevice *d, SceneObject *o, CoordinatePicker *p, Vec3 local)
{
    planet_set_anchored_world(d, o);
    // local is in the earth's frame and the anchored world transform is set first, so the line
    // turns with the globe. The factor 1.2 carries its end beyond the picked point.
    line_draw_from_origin(d, p->vertex_buffer, vec3_scale(local, PICKER_LINE_LENGTH), p->r, p->g,
                          p->b);
}

// The click is taken in the update pass, which every main-loop pass runs: a click in a pass
// that draws no frame (the pacer skipped it) still ends the picker. The place is measured with
// the view of the last drawn frame, the picture the user clicked on.
void picker_on_update(SceneObject *o)
{
    CoordinatePicker *p = static_cast<CoordinatePicker *>(o->data);
    const InputState *in = input_state();
    // Once marked, the picker ignores further clicks, so its result is reported once.
    if (o->remove_mark || !p->vertex_buffer || (!in->right_click && !in->left_click)) return;
    Vec3 local;
    if (!pick_globe(in->cursor_x, in->cursor_y, &local)) {
        // Ignored for picking, but said: a click that seems to do nothing looks like a hang.
        debug_text("picker: the click at %d,%d missed the earth", in->cursor_x, in->cursor_y);
        g_missed = 1;
        return;
    }
    float longitude, latitude;
    point_to_geo(local, &longitude, &latitude);
    // A right click cancels, and wins when both buttons are down. The coordinate is passed along
    // in either case, so the receiver must look at the picked argument.
    picker_end(o, in->right_click ? 0 : 1, longitude, latitude);
}

void picker_on_draw(SceneObject *o)
{
    CoordinatePicker *p = static_cast<CoordinatePicker *>(o->data);
    if (o->remove_mark || !p->vertex_buffer) return;
    text_overlay_add(COORDINATE_PICKER_PROMPT, PICKER_PROMPT_X, PICKER_PROMPT_Y, 0,
                     PICKER_PROMPT_COLOUR);
    RenderDevice *d = render_device();
    const InputState *in = input_state();
    Vec3 local;
    // The prompt above appears wherever the cursor is; the line needs a point on the globe.
    if (d && pick_globe(in->cursor_x, in->cursor_y, &local)) picker_draw_line(d, o, p, local);
}

void picker_on_free(SceneObject *o)
{
    CoordinatePicker *p = static_cast<CoordinatePicker *>(o->data);
    RenderDevice *d = render_device();
    if (p && p->vertex_buffer && d) d->vertex_buffer_release(d, p->vertex_buffer);
    if (p) p->vertex_buffer = nullptr;
    g_missed = 0;
}

} // namespace

// Without an earth object the identity is returned, so callers need no check of their own.
Matrix earth_rotation()
{
    const SceneObject *earth = scene_object_find(EARTH_OBJECT_NAME);
    return earth ? planet_rotation(earth) : matrix_identity();
}

// Returns 0 without a device, an earth or a hit, and then leaves *local unwritten, so callers must
// test the result before using the point.
int pick_globe(int cursor_x, int cursor_y, Vec3 *local)
{
    RenderDevice *d = render_device();
    const SceneObject *earth = scene_object_find(EARTH_OBJECT_NAME);
    if (!d || !earth) return 0;
    int w = 0, h = 0;
    render_device_drawing_size(d, &w, &h);
    Vec3 hit;
    if (!pick_ray_sphere((float)cursor_x, (float)cursor_y, w, h,
                         render_device_transform(d, TRANSFORM_PROJECTION),
                         render_device_transform(d, TRANSFORM_VIEW), &hit))
        return 0;
    *local = world_to_earth(hit, planet_rotation(earth));
    return 1;
}

// The marker a click at that point picks: the nearest within the radius, the older one (nearer
// the list head) on equal distances.
SceneObject *marker_nearest(Vec3 local)
{
    SceneObject *winner = nullptr;
    float best = SELECT_START_DISTANCE;
    for (SceneObject *o = scene_list_head(); o; o = o->next) {
        UserPoint *u = marker_data(o);
        if (!u) continue;
        // A straight-line distance between two points, not one along the surface.
        float distance = vec3_length(vec3_sub(u->direction, local));
        if (distance <= MARKER_SELECT_RADIUS && distance < best) {
            best = distance;
            winner = o;
        }
    }
    return winner;
}

SceneObject *marker_select_at(Vec3 local)
{
    // Clearing first keeps at most one marker highlighted, and makes a click on bare globe remove
    // the selection.
    markers_clear_highlight();
    SceneObject *winner = marker_nearest(local);
    if (winner) static_cast<UserPoint *>(winner->data)->highlighted = 1;
    return winner;
}

SceneObject *marker_hover_at(const Vec3 *local)
{
    SceneObject *winner = local ? marker_nearest(*local) : nullptr;
    // Rewrites the flag of every marker, so the previous one goes out by itself. With no winner
    // the comparison fails for all of them.
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        if (UserPoint *u = marker_data(o)) u->hovered = o == winner;
    return winner;
}

void marker_hover_step()
{
    const InputState *in = input_state();
    Vec3 local;
    // local holds a value only when the pick succeeded; otherwise null is passed on and clears the
    // hover.
    bool over = in->cursor_over && pick_globe(in->cursor_x, in->cursor_y, &local);
    marker_hover_at(over ? &local : nullptr);
}

void marker_selection_step()
{
    const InputState *in = input_state();
    Vec3 local;
    // A click beside the globe leaves the selection unchanged, unlike one on the globe with no
    // marker near.
    if (pick_globe(in->cursor_x, in->cursor_y, &local)) marker_select_at(local);
}

SceneObject *selected_marker()
{
    for (SceneObject *o = scene_list_head(); o; o = o->next) {
        UserPoint *u = marker_data(o);
        if (u && u->highlighted) return o;
    }
    return nullptr;
}

void markers_clear_highlight()
{
    for (SceneObject *o = scene_list_head(); o; o = o->next) {
        UserPoint *u = marker_data(o);
        if (u) u->highlighted = 0;
    }
}

GeoFields geo_fields(float value)
{
    GeoFields f;
    degrees_to_dms(value, &f.degrees, &f.minutes, &f.seconds);
    // Widened to double before scaling, so the product is not rounded to float precision.
    // Truncation goes toward zero for both signs: 10.25 gives 10250000 and -0.0000019 gives -1.
    f.millionths = (int32_t)std::trunc((double)value * FIELD_SCALE);
    return f;
}

void coordinate_picker_set_callback(CoordinatePickedFn fn)
{
    g_picked = fn;
}

// Recognises a picker by its draw callback rather than by name. One already marked for removal no
// longer counts.
int coordinate_picker_active()
{
    for (SceneObject *o = scene_list_head(); o; o = o->next) {
        if (o->on_draw == picker_on_draw && !o->remove_mark) return 1;
    }
    return 0;
}

int coordinate_picker_missed()
{
    return g_missed && coordinate_picker_active();
}

// Ends the picker silently: the installed callback is not called.
void coordinate_picker_cancel()
{
    g_missed = 0;
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        if (o->on_draw == picker_on_draw) o->remove_mark = 1;
}

int coordinate_picker_create(uint8_t r, uint8_t g, uint8_t b)
{
    RenderDevice *d = render_device();
    SceneObject *earth = scene_object_find(EARTH_OBJECT_NAME);
    if (!d || !earth) return 0;
    // A running picker counts as success and keeps its own colour; the new one is ignored.
    if (coordinate_picker_active()) return 1;
    g_missed = 0;
    SceneObject *o = scene_object_create(0, sizeof(CoordinatePicker), COORDINATE_PICKER_NAME);
    if (!o) return 0;
    CoordinatePicker *p = static_cast<CoordinatePicker *>(o->data);
    p->r = r;
    p->g = g;
    p->b = b;
    // Cleared before the callbacks are attached, since they test this pointer to see whether there
    // is anything to draw or release.
    p->vertex_buffer = nullptr;
    o->on_update = picker_on_update;
    o->on_draw = picker_on_draw;
    o->on_free = picker_on_free;
    o->anchor = earth;
    p->vertex_buffer = d->vertex_buffer_create(d, VF_XYZ, 2);
    if (!p->vertex_buffer) {
        // The object already exists, so it is marked for removal; until it goes, its callbacks
        // find no buffer and do nothing.
        o->remove_mark = 1;
        return 0;
    }
    return 1;
}
