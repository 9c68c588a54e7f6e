// The hand and the wheel on the process camera: the device's projection and drawing size, the
// earth's rotation and the pass's input meet here.
#include "scene/camera.h"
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

} // namespace

void camera_hand_step(const InputState *in)
{
    RenderDevice *d = render_device();
    if (!in->dragging) g_grab.held = 0;
    if (!d) return;
    CameraLens lens = {render_device_transform(d, TRANSFORM_PROJECTION), 0, 0};
    render_device_drawing_size(d, &lens.width, &lens.height);
    CameraState *c = camera_state();
    Matrix rotation = earth_rotation();
    if (in->drag_start) {
        // A drag that begins off the globe turns nothing.
        Vec3 world;
        g_grab.held = camera_globe_hit(c, &lens, (float)in->press_x, (float)in->press_y, &world);
        if (g_grab.held) g_grab.earth_point = world_to_earth(world, rotation);
    }
    if (g_grab.held)
        camera_drag_to(c, &lens, vec3_transform_normal(g_grab.earth_point, rotation),
                       (float)in->cursor_x, (float)in->cursor_y);
    if (in->dz != 0 && in->cursor_over)
        camera_zoom_at(c, &lens, in->dz, (float)in->cursor_x, (float)in->cursor_y);
}
