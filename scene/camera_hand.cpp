// The hand and the wheel on the process camera: the device's projection and drawing size, the
// earth's rotation and the pass's input meet here.
#include "scene/camera.h"

#include "base/debug_text.h"
#include "scene/geo.h"
#include "scene/picking.h"
#include "scene/render_device.h"

namespace
{

// The earth's point the drag took hold of, in the earth's own space: the globe may turn
// under the hand (Rotate), and the hand turns with it.
struct GlobeGrab {
    int32_t held;
    Vec3 earth_point;
};
GlobeGrab g_grab;

// For the debug lines: the longitude and latitude of an earth point, or of the one under the
// cursor (0 when none).
void earth_geo(Vec3 earth_point, float *longitude, float *latitude)
{
    point_to_geo(vec3_normalize(earth_point), longitude, latitude);
}

int geo_under(const CameraState *c, const CameraLens *lens, int x, int y, const Matrix &rotation,
              float *longitude, float *latitude)
{
    Vec3 world;
    if (!camera_globe_hit(c, lens, (float)x, (float)y, &world)) return 0;
    earth_geo(world_to_earth(world, rotation), longitude, latitude);
    return 1;
}

void tell_release(const CameraState *c, const CameraLens *lens, const InputState *in,
                  const Matrix &rotation)
{
    float lo = 0, la = 0, under_lo = 0, under_la = 0;
    earth_geo(g_grab.earth_point, &lo, &la);
    if (geo_under(c, lens, in->cursor_x, in->cursor_y, rotation, &under_lo, &under_la))
        debug_text("hand: let go of %.3f,%.3f at %d,%d over %.3f,%.3f", lo, la, in->cursor_x,
                   in->cursor_y, under_lo, under_la);
    else
        debug_text("hand: let go of %.3f,%.3f at %d,%d off the globe", lo, la, in->cursor_x,
                   in->cursor_y);
}

void tell_zoom(const CameraState *c, const CameraLens *lens, const InputState *in,
               const Matrix &rotation)
{
    float lo = 0, la = 0;
    int over = geo_under(c, lens, in->cursor_x, in->cursor_y, rotation, &lo, &la);
    debug_text("wheel: %d at %d,%d, eye %.4f from the centre, over %.3f,%.3f", in->dz, in->cursor_x,
               in->cursor_y, vec3_length(c->eye), over ? lo : 0.0f, over ? la : 0.0f);
}

} // namespace

void camera_hand_step(const InputState *in)
{
    RenderDevice *d = render_device();
    if (!d) {
        g_grab.held = 0;
        return;
    }
    CameraLens lens = {render_device_transform(d, TRANSFORM_PROJECTION), 0, 0};
    render_device_drawing_size(d, &lens.width, &lens.height);
    CameraState *c = camera_state();
    Matrix rotation = earth_rotation();
    if (!in->dragging && g_grab.held) {
        if (debug_text_enabled()) tell_release(c, &lens, in, rotation);
        g_grab.held = 0;
    }
    if (in->drag_start) {
        // A drag that begins off the globe turns nothing.
        Vec3 world;
        g_grab.held = camera_globe_hit(c, &lens, (float)in->press_x, (float)in->press_y, &world);
        if (g_grab.held) g_grab.earth_point = world_to_earth(world, rotation);
        float lo = 0, la = 0;
        earth_geo(g_grab.earth_point, &lo, &la);
        if (g_grab.held)
            debug_text("hand: holds %.3f,%.3f from %d,%d", lo, la, in->press_x, in->press_y);
    }
    if (g_grab.held)
        camera_drag_to(c, &lens, vec3_transform_normal(g_grab.earth_point, rotation),
                       (float)in->cursor_x, (float)in->cursor_y);
    if (in->dz != 0 && in->cursor_over &&
        camera_zoom_at(c, &lens, in->dz, (float)in->cursor_x, (float)in->cursor_y) &&
        debug_text_enabled())
        tell_zoom(c, &lens, in, rotation);
}
