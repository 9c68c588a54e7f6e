// The recording device: a null device that writes down every call with the states in force at
// each draw, so tests can check what the scene asked of the device. Main thread only.
#pragma once

#include "scene/render_device.h"

#include <string>
#include <vector>

// A recording device, made current. Like the program's devices it gets the scene's states
// after creation and every reset (scene_device_states is registered as a device hook).
RenderDevice *render_device_create_recording(int width, int height);

enum RecordedKind {
    REC_SET_TRANSFORM,
    REC_SET_LIGHT,
    REC_LIGHT_ENABLE,
    REC_SET_MATERIAL,
    REC_SET_RENDER_STATE,
    REC_SET_STAGE_STATE,
    REC_SET_TEXTURE,
    REC_VERTEX_BUFFER_CREATE,
    REC_TEXTURE_CREATE,
    REC_MESH_CREATE,
    REC_DRAW_PRIMITIVE,
    REC_MESH_DRAW_SUBSET,
    REC_FONT_CREATE,
    REC_FONT_RELEASE,
    REC_DRAW_TEXT,
    REC_CLEAR,
    REC_BEGIN_SCENE,
    REC_END_SCENE,
    REC_PRESENT,
    REC_RESIZE,
};

// The states in force when a draw was asked for.
struct RecordedDrawState {
    uint32_t render_states[RS_COUNT];
    uint32_t stage_states[RENDER_TEXTURE_STAGES][TSS_COUNT];
    Texture *textures[RENDER_TEXTURE_STAGES];
    Material material;
    Matrix world, view, projection;
};

struct RecordedCall {
    RecordedKind kind;
    int32_t index;  // transform kind, light, state, stage or subset
    uint32_t value; // state value, on/off, primitive count
    int32_t state;  // texture stage state
    PrimitiveType primitive;
    uint32_t start;
    const void *object; // vertex buffer, texture or mesh
    std::string text;
    int rect[4]; // left, top, right, bottom
    uint32_t colour;
    float depth;
    RecordedDrawState draw; // draws only
    Light light;            // set_light only
};

struct Recording {
    std::vector<RecordedCall> calls;
    Light lights[8];
    int light_enabled[8];
    Texture *textures[RENDER_TEXTURE_STAGES];
    int present_result = 1; // what present answers
    int resize_result = 1;  // what a reset's resize answers
    int fail_vertex_buffers = 0;
};

// The record of a recording device (null for any other device).
Recording *render_recording(RenderDevice *d);
// The calls of one kind, in order.
std::vector<const RecordedCall *> render_recording_calls(RenderDevice *d, RecordedKind kind);
