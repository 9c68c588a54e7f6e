// What every device implementation shares: the state shadow that the set_* calls keep, the
// defaults a new device starts from, and the process's current device. Main thread only.
#pragma once

#include "scene/render_device.h"

// Fills the shared fields (size, default states, identity transforms) and makes d current.
void render_device_init_common(RenderDevice *d, const RenderHost *host, int width, int height);
void render_shadow_transform(RenderDevice *d, TransformKind kind, const Matrix *m);
void render_shadow_render_state(RenderDevice *d, RenderState state, uint32_t value);
void render_shadow_stage_state(RenderDevice *d, int stage, TextureStageState state, uint32_t value);
void render_shadow_material(RenderDevice *d, const Material *m);
// The creation states: projection, depth test, ambient, culling, then the hooks.
void render_device_apply_creation_states(RenderDevice *d);
// Bytes per vertex of a format.
uint32_t vertex_format_size(VertexFormat format);
