// What the scene sets on a render device after its creation and after every reset: the
// scene light, the camera's start pose, the overlay font and the TextLines bottom. Main thread.
#pragma once

struct RenderDevice;

// A RenderDeviceHook: created = 1 after creation (light, camera start), 0 after a reset (light,
// the overlay font made again for the new device state, TextLines moved to the new bottom).
void scene_device_states(RenderDevice *d, int created);
