// The render device: the drawing operations the globe scene relies on, as a table of function
// pointers with a GL implementation, a null device (headless) and a recording device (tests).
// Main thread only; the texture loader thread never calls it (it only decodes images).
#pragma once

#include "scene/math3d.h"

#include <cstdint>

struct RenderDevice;

// Transforms are Direct3D row-vector 4x4 matrices (p' = p x M); the GL device keeps them so.
enum TransformKind { TRANSFORM_WORLD, TRANSFORM_VIEW, TRANSFORM_PROJECTION, TRANSFORM_COUNT };

struct ColourValue {
    float r, g, b, a;
};

struct Material {
    ColourValue diffuse, ambient, specular, emissive;
    float power;
};

// Only directional lights are used by the scene.
struct Light {
    ColourValue diffuse, specular, ambient;
    float direction[3]; // the way the light travels, world space
    float range;
};

enum RenderState {
    RS_WRAP0,     // WRAP_U | WRAP_V: interpolate texture coordinates the short way round
    RS_FILLMODE,  // FILL_SOLID / FILL_WIREFRAME
    RS_LIGHTING,  // 0 / 1
    RS_ZENABLE,   // 0 / 1
    RS_CULLMODE,  // CULL_NONE / CULL_CW / CULL_CCW (which winding is culled)
    RS_AMBIENT,   // ARGB global ambient light
    RS_LINEWIDTH, // pixels of a line; 0 and 1 both give the thin one-pixel line
    RS_ADDITIVE,  // 0 / 1: the draw's colour is added to what is drawn (a second light pass)
    RS_COUNT
};
enum : uint32_t { WRAP_U = 1, WRAP_V = 2 };
enum : uint32_t { FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };

enum TextureStageState {
    TSS_COLOROP,
    TSS_COLORARG1,
    TSS_COLORARG2,
    TSS_ALPHAOP,
    TSS_ALPHAARG1,
    TSS_ALPHAARG2,
    TSS_ADDRESSU,
    TSS_ADDRESSV,
    TSS_MAGFILTER,
    TSS_MINFILTER,
    TSS_MIPFILTER,
    TSS_COUNT
};
// TOP_LERP_BY_DIFFUSE: arg1 x diffuse + arg2 x (1 - diffuse), the lit colour choosing between
// the two (the earth's day and night sides under sunlight).
enum : uint32_t {
    TOP_DISABLE = 1,
    TOP_SELECTARG1 = 2,
    TOP_SELECTARG2 = 3,
    TOP_MODULATE = 4,
    TOP_LERP_BY_DIFFUSE = 5
};
enum : uint32_t { TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2 };
enum : uint32_t { TADDRESS_WRAP = 1, TADDRESS_MIRROR = 2, TADDRESS_CLAMP = 3 };
enum : uint32_t { TEXF_NONE = 0, TEXF_POINT = 1, TEXF_LINEAR = 2 };

inline constexpr int RENDER_TEXTURE_STAGES = 3;

// Vertex layouts the scene uses.
enum VertexFormat {
    VF_XYZ,             // 3 floats, 12 bytes (lines refilled every frame)
    VF_XYZ_NORMAL_TEX1, // position, normal, u, v: 32 bytes (the planets, meshes)
};
enum PrimitiveType { PT_LINELIST, PT_TRIANGLELIST, PT_TRIANGLESTRIP };

struct VertexBuffer; // device memory of one vertex format
struct Texture;      // a 2D image with its mipmap chain
struct Mesh;         // indexed triangles in subsets, one per material

// An image in memory, 8-bit RGBA rows from the top.
struct ImageData {
    int width, height;
    uint8_t *pixels; // width * height * 4 bytes, owned by whoever made it
    int rgb16;       // 1 = keep as 16-bit colour without alpha (the planets' 5-6-5 format)
};

// A mesh as handed to the device: VF_XYZ_NORMAL_TEX1 vertices, 32-bit indices, subsets of
// consecutive triangles.
struct MeshSubset {
    uint32_t first_index, index_count;
};
struct MeshData {
    const float *vertices; // 8 floats per vertex
    uint32_t vertex_count;
    const uint32_t *indices;
    uint32_t index_count;
    const MeshSubset *subsets;
    uint32_t subset_count;
};

// What the device needs from the window it draws into.
struct RenderHost {
    void *user;
    void (*render_ui)(void *user);                     // ImGui draw data, before the swap
    int (*swap)(void *user);                           // 1 ok, 0 failed present
    void (*drawable_size)(void *user, int *w, int *h); // the drawing area's pixel size
    // Window pixels from the window's top edge down to the drawing area (the menu bar above
    // it); overlay texts are moved down by it. The host may change it at any time.
    int drawing_top;
};

// The operation table. Every call is cheap unless it says otherwise; a failing create returns
// null and leaves nothing behind.
struct RenderDevice {
    void (*set_transform)(RenderDevice *d, TransformKind kind, const Matrix *m);
    void (*set_light)(RenderDevice *d, int index, const Light *light);
    void (*light_enable)(RenderDevice *d, int index, int on);
    void (*set_material)(RenderDevice *d, const Material *m);
    void (*set_render_state)(RenderDevice *d, RenderState state, uint32_t value);
    void (*set_texture_stage_state)(RenderDevice *d, int stage, TextureStageState state,
                                    uint32_t value);

    VertexBuffer *(*vertex_buffer_create)(RenderDevice *d, VertexFormat format,
                                          uint32_t vertex_count);
    // Write access to the whole buffer until unlock; null on failure.
    void *(*vertex_buffer_lock)(RenderDevice *d, VertexBuffer *vb);
    void (*vertex_buffer_unlock)(RenderDevice *d, VertexBuffer *vb);
    void (*vertex_buffer_release)(RenderDevice *d, VertexBuffer *vb);
    // Draws primitive_count primitives from start_vertex on.
    void (*draw_primitive)(RenderDevice *d, PrimitiveType type, VertexBuffer *vb,
                           uint32_t start_vertex, uint32_t primitive_count);

    // Uploads the image with a full mipmap chain; costs a copy of the image.
    Texture *(*texture_create)(RenderDevice *d, const ImageData *image);
    void (*texture_release)(RenderDevice *d, Texture *t);
    void (*set_texture)(RenderDevice *d, int stage, Texture *t); // null unbinds

    Mesh *(*mesh_create)(RenderDevice *d, const MeshData *data);
    void (*mesh_release)(RenderDevice *d, Mesh *m);
    void (*mesh_draw_subset)(RenderDevice *d, Mesh *m, uint32_t subset);

    // The overlay font: 1 ok, 0 failed; release forgets it (both idempotent).
    int (*font_create)(RenderDevice *d);
    void (*font_release)(RenderDevice *d);
    // One line of overlay text clipped to the rectangle (drawing-area pixels), ARGB colour.
    void (*draw_text)(RenderDevice *d, const char *text, int left, int top, int right, int bottom,
                      uint32_t colour);

    void (*clear)(RenderDevice *d, uint32_t colour, float depth);
    void (*begin_scene)(RenderDevice *d);
    void (*end_scene)(RenderDevice *d);
    // Shows the back buffer; 1 ok, 0 failed (the caller then resets the device).
    int (*present)(RenderDevice *d);
    // Adapts to a new drawing size; 1 ok. render_device_reset wraps it with the reset states.
    int (*resize)(RenderDevice *d, int width, int height);
    void (*destroy)(RenderDevice *d);

    // Shared by every implementation; the set_* calls keep these up to date.
    int width, height; // drawing size
    int usable;        // 0 after a failed reset until a later reset succeeds
    const RenderHost *host;
    Matrix transforms[TRANSFORM_COUNT];
    // Counts the set_transform calls that changed a transform: equal counts mean equal
    // transforms, so a line batch need not compare the matrices on every draw.
    uint64_t transform_generation;
    uint32_t render_states[RS_COUNT];
    uint32_t stage_states[RENDER_TEXTURE_STAGES][TSS_COUNT];
    Material material;
    void *impl;
};

// The device the scene objects draw with (their callbacks receive only the object): the one
// created last, until it is released.
RenderDevice *render_device();

// The GL device on the SDL GL context that is current on this thread; null when it cannot be
// made ("failed: initialize direct x").
RenderDevice *render_device_create_gl(const RenderHost *host, int width, int height,
                                      int fullscreen);
// Headless device: accepts every call, draws nothing.
RenderDevice *render_device_create_null(int width, int height);

// What the layers above the device must set again on it, after its creation (created = 1) and
// after every successful reset (created = 0): the light, the camera, the overlay font. The
// device knows none of them; the program registers them at start-up (scene_device_states).
typedef void (*RenderDeviceHook)(RenderDevice *d, int created);
inline constexpr int RENDER_DEVICE_HOOKS = 8;
// Runs after the ones added before; a hook added twice runs once.
void render_device_add_hook(RenderDeviceHook hook);

// New drawing size, then the reset states (texture stages, projection, depth test, ambient)
// and the hooks; 1 ok, 0 failed (the device stays unusable until a reset succeeds).
int render_device_reset(RenderDevice *d, int width, int height);
void render_device_release(RenderDevice *d);
void render_device_drawing_size(RenderDevice *d, int *w, int *h);

// The current world, view or projection transform.
const Matrix &render_device_transform(const RenderDevice *d, TransformKind kind);
// The projection of the drawing size: fov 0.5235987, near 0.005, far 100.
void render_device_set_projection(RenderDevice *d);

inline constexpr float RENDER_FOV_Y = 0.5235987f;
inline constexpr float RENDER_Z_NEAR = 0.005f;
inline constexpr float RENDER_Z_FAR = 100.0f;
inline constexpr uint32_t RENDER_AMBIENT = 0x00A0A0A0;
inline constexpr uint32_t RENDER_CLEAR_COLOUR = 0xFF000000;
