// The parts of the render device that do not depend on the implementation: state shadows,
// creation and reset states, the current device.
#include "scene/render_device.h"

#include "scene/render_device_shadow.h"

#include <cassert>
#include <cstring>

// Keeps the device state that is common to every implementation. An implementation calls
// render_device_init_common to fill the shadows and become the current device, and its set calls
// record their values through the render_shadow functions. Creation and reset then apply the view
// states through the operation table and run the registered hooks last, so a hook can rely on
// those states or override them.
static RenderDevice *current_device;
static RenderDeviceHook device_hooks[RENDER_DEVICE_HOOKS];
static int device_hook_count;

RenderDevice *render_device()
{
    return current_device;
}

uint32_t vertex_format_size(VertexFormat format)
{
    // Three floats take 12 bytes; position, normal, u and v are eight floats, 32 bytes.
    return format == VF_XYZ ? 12u : 32u;
}

void render_device_init_common(RenderDevice *d, const RenderHost *host, int width, int height)
{
    d->width = width;
    d->height = height;
    d->usable = 1;
    // Only the pointer is kept, so the host must outlive the device and its later changes are
    // seen.
    d->host = host;
    for (int k = 0; k < TRANSFORM_COUNT; k++)
        d->transforms[k] = matrix_identity();
    // Writes the shadows directly and calls no device operation.
    d->transform_generation = 0;
    // The defaults of a fresh Direct3D 8 device, which the scene's states are changes of.
    memset(d->render_states, 0, sizeof(d->render_states));
    d->render_states[RS_FILLMODE] = FILL_SOLID;
    d->render_states[RS_LIGHTING] = 1;
    d->render_states[RS_ZENABLE] = 0;
    d->render_states[RS_CULLMODE] = CULL_CCW;
    for (int s = 0; s < RENDER_TEXTURE_STAGES; s++) {
        uint32_t *st = d->stage_states[s];
        st[TSS_COLOROP] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
        st[TSS_COLORARG1] = TA_TEXTURE;
        st[TSS_COLORARG2] = TA_CURRENT;
        st[TSS_ALPHAOP] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        st[TSS_ALPHAARG1] = TA_TEXTURE;
        st[TSS_ALPHAARG2] = TA_CURRENT;
        st[TSS_ADDRESSU] = TADDRESS_WRAP;
        st[TSS_ADDRESSV] = TADDRESS_WRAP;
        st[TSS_MAGFILTER] = TEXF_POINT;
        st[TSS_MINFILTER] = TEXF_POINT;
        st[TSS_MIPFILTER] = TEXF_NONE;
    }
    memset(&d->material, 0, sizeof(d->material));
    current_device = d;
}

void render_shadow_transform(RenderDevice *d, TransformKind kind, const Matrix *m)
{
    assert(kind >= 0 && kind < TRANSFORM_COUNT && "transform kind out of range");
    // Compares bytes, so 0.0 and -0.0 count as different. That costs one needless count but never
    // hides a real change.
    if (memcmp(&d->transforms[kind], m, sizeof *m) == 0) return;
    d->transforms[kind] = *m;
    d->transform_generation++;
}

void render_shadow_render_state(RenderDevice *d, RenderState state, uint32_t value)
{
    assert(state >= 0 && state < RS_COUNT && "render state out of range");
    d->render_states[state] = value;
}

void render_shadow_stage_state(RenderDevice *d, int stage, TextureStageState state, uint32_t value)
{
    assert(stage >= 0 && stage < RENDER_TEXTURE_STAGES && "texture stage out of range");
    assert(state >= 0 && state < TSS_COUNT && "texture stage state out of range");
    d->stage_states[stage][state] = value;
}

void render_shadow_material(RenderDevice *d, const Material *m)
{
    d->material = *m;
}

const Matrix &render_device_transform(const RenderDevice *d, TransformKind kind)
{
    assert(kind >= 0 && kind < TRANSFORM_COUNT && "transform kind out of range");
    return d->transforms[kind];
}

void render_device_set_projection(RenderDevice *d)
{
    // A height of 0, as a minimized window may report, would divide by zero; the aspect is then 1.
    // A size of 800 by 600 gives 1.333.
    float aspect = d->height > 0 ? float(d->width) / float(d->height) : 1.0f;
    Matrix p = matrix_perspective_fov_lh(RENDER_FOV_Y, aspect, RENDER_Z_NEAR, RENDER_Z_FAR);
    d->set_transform(d, TRANSFORM_PROJECTION, &p);
}

// Only registers the hook: a device that already exists does not get it run until its next reset.
void render_device_add_hook(RenderDeviceHook hook)
{
    for (int i = 0; i < device_hook_count; i++)
        if (device_hooks[i] == hook) return;
    assert(device_hook_count < RENDER_DEVICE_HOOKS && "too many render device hooks");
    device_hooks[device_hook_count++] = hook;
}

static void run_hooks(RenderDevice *d, int created)
{
    for (int i = 0; i < device_hook_count; i++)
        device_hooks[i](d, created);
}

// Both creation and every successful reset set these.
static void apply_view_states(RenderDevice *d)
{
    render_device_set_projection(d);
    d->set_render_state(d, RS_ZENABLE, 1);
    d->set_render_state(d, RS_AMBIENT, RENDER_AMBIENT);
}

void render_device_apply_creation_states(RenderDevice *d)
{
    apply_view_states(d);
    d->set_render_state(d, RS_CULLMODE, CULL_CCW);
    run_hooks(d, 1);
}

// On failure the old size and states stay and no hook runs; only usable changes.
int render_device_reset(RenderDevice *d, int width, int height)
{
    if (!d) return 0;
    if (!d->resize(d, width, height)) {
        d->usable = 0;
        return 0;
    }
    d->usable = 1;
    // The size must be stored before apply_view_states, which computes the projection from it.
    d->width = width;
    d->height = height;
    for (int s = 0; s < RENDER_TEXTURE_STAGES; s++) {
        d->set_texture_stage_state(d, s, TSS_ADDRESSU, TADDRESS_WRAP);
        d->set_texture_stage_state(d, s, TSS_ADDRESSV, TADDRESS_WRAP);
        d->set_texture_stage_state(d, s, TSS_MAGFILTER, TEXF_LINEAR);
        d->set_texture_stage_state(d, s, TSS_MINFILTER, TEXF_LINEAR);
    }
    apply_view_states(d);
    run_hooks(d, 0);
    return 1;
}

void render_device_release(RenderDevice *d)
{
    if (!d) return;
    // Cleared before the device is destroyed, so render_device() never hands out a dead pointer.
    // Releasing an older device leaves the newer one current, while releasing the current one does
    // not bring an older one back.
    if (current_device == d) current_device = nullptr;
    d->destroy(d);
}

void render_device_drawing_size(RenderDevice *d, int *w, int *h)
{
    *w = d ? d->width : 0;
    *h = d ? d->height : 0;
}
