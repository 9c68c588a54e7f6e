// Frame drawing: the mesh pass, the objects' draw callbacks, TextLines and the overlay texts,
// then the present. Main thread only.
#pragma once

struct RenderDevice;

// Clear, begin, meshes, on_draw callbacks, TextLines, overlay flush, end, present; a failed
// present resets the device to the host's drawable size.
void draw_frame(RenderDevice *d);
