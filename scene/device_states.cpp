/*
 * Applies the light on every call, then either poses the camera or refits the text to the device.
 */
#include "scene/device_states.h"

#include "scene/camera.h"
#include "scene/planet.h"
#include "scene/render_device.h"
#include "scene/text_lines.h"
#include "scene/text_overlay.h"

void scene_device_states(RenderDevice *d, int created)
{
    scene_light_apply(d);
    // A device reset skips this branch, so the user's current view survives it.
    if (created) {
        camera_reset(camera_state());
        return;
    }
    overlay_font_release();
    overlay_font_create(d);
    text_lines_resize(d->height);
}
