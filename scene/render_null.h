// The headless device's table, which the recording device builds on. Main thread only.
#pragma once

#include "scene/render_device.h"

// Every operation of the null device: state shadows and plain memory, no drawing.
void render_null_fill_table(RenderDevice *d);
// The size a null or recording texture was made with; 0 for null.
int render_null_texture_size(const Texture *t, int *w, int *h);
