// The recording device: the null device's table with every call written down.
#include "tests/support/render_recording.h"

#include "scene/device_states.h"
#include "scene/render_device_shadow.h"
#include "scene/render_null.h"

#include <new>

// Wraps a render device whose function table is replaced by functions that append a RecordedCall
// to a log, so a test can inspect it afterwards. State setters also update the device's shadow
// copies or the Recording's light and texture slots, and the two draw functions copy that state
// into their entry. Creation of vertex buffers, textures and meshes is passed on to a second,
// unmodified null table, so callers get that table's objects back. The log, the current slots and
// the results a test can choose live in one Recording, which is freed with the device.
struct RecordingDevice {
    // Must stay the first member: rec_of casts a RenderDevice pointer straight back to the whole
    // struct.
    RenderDevice device;
    Recording recording;
    RenderDevice null_ops; // the null table the recording calls through
};

static RecordingDevice *rec_of(RenderDevice *d)
{
    return reinterpret_cast<RecordingDevice *>(d);
}

// The returned reference points into the calls vector, so fill it in before anything else is
// recorded; the next push_back may move the entries. Fields a caller leaves alone stay zero, null
// or empty.
static RecordedCall &record(RenderDevice *d, RecordedKind kind)
{
    RecordedCall c{};
    c.kind = kind;
    rec_of(d)->recording.calls.push_back(c);
    return rec_of(d)->recording.calls.back();
}

// Copies by value, so later state changes don't alter an earlier draw's entry. Textures come from
// the recording, where rec_set_texture keeps them; the rest comes from the device's shadow state.
static void snapshot(RenderDevice *d, RecordedDrawState *s)
{
    const Recording &r = rec_of(d)->recording;
    for (int i = 0; i < RS_COUNT; i++)
        s->render_states[i] = d->render_states[i];
    for (int st = 0; st < RENDER_TEXTURE_STAGES; st++) {
        for (int i = 0; i < TSS_COUNT; i++)
            s->stage_states[st][i] = d->stage_states[st][i];
        s->textures[st] = r.textures[st];
    }
    s->material = d->material;
    s->world = d->transforms[TRANSFORM_WORLD];
    s->view = d->transforms[TRANSFORM_VIEW];
    s->projection = d->transforms[TRANSFORM_PROJECTION];
}

static void rec_set_transform(RenderDevice *d, TransformKind kind, const Matrix *m)
{
    // Without this shadow update, snapshot would copy a stale matrix at the next draw.
    render_shadow_transform(d, kind, m);
    record(d, REC_SET_TRANSFORM).index = kind;
}

static void rec_set_light(RenderDevice *d, int index, const Light *light)
{
    // Only indices 0 to 7 have a slot. Index 8 leaves the slots untouched but is still logged
    // below, so a test can see the request.
    if (index >= 0 && index < 8) rec_of(d)->recording.lights[index] = *light;
    RecordedCall &c = record(d, REC_SET_LIGHT);
    c.index = index;
    c.light = *light;
}

static void rec_light_enable(RenderDevice *d, int index, int on)
{
    if (index >= 0 && index < 8) rec_of(d)->recording.light_enabled[index] = on;
    RecordedCall &c = record(d, REC_LIGHT_ENABLE);
    c.index = index;
    c.value = uint32_t(on);
}

static void rec_set_material(RenderDevice *d, const Material *m)
{
    render_shadow_material(d, m);
    record(d, REC_SET_MATERIAL);
}

static void rec_set_render_state(RenderDevice *d, RenderState state, uint32_t value)
{
    render_shadow_render_state(d, state, value);
    RecordedCall &c = record(d, REC_SET_RENDER_STATE);
    c.index = state;
    c.value = value;
}

static void rec_set_stage_state(RenderDevice *d, int stage, TextureStageState state, uint32_t value)
{
    render_shadow_stage_state(d, stage, state, value);
    RecordedCall &c = record(d, REC_SET_STAGE_STATE);
    c.index = stage;
    c.state = state;
    c.value = value;
}

static VertexBuffer *rec_vb_create(RenderDevice *d, VertexFormat format, uint32_t count)
{
    RecordingDevice *r = rec_of(d);
    VertexBuffer *vb = nullptr;
    // With fail_vertex_buffers set, the caller gets null and the attempt is still logged, with a
    // null object.
    if (!r->recording.fail_vertex_buffers) vb = r->null_ops.vertex_buffer_create(d, format, count);
    RecordedCall &c = record(d, REC_VERTEX_BUFFER_CREATE);
    c.value = count;
    c.index = format;
    c.object = vb;
    return vb;
}

static void rec_draw_primitive(RenderDevice *d, PrimitiveType type, VertexBuffer *vb,
                               uint32_t start, uint32_t count)
{
    RecordedCall &c = record(d, REC_DRAW_PRIMITIVE);
    c.primitive = type;
    c.object = vb;
    c.start = start;
    c.value = count;
    // Adds no call, so the reference c is still valid while its draw state is filled.
    snapshot(d, &c.draw);
}

static Texture *rec_texture_create(RenderDevice *d, const ImageData *image)
{
    // Goes through null_ops because the device's own entry points to this function and would
    // recurse.
    Texture *t = rec_of(d)->null_ops.texture_create(d, image);
    record(d, REC_TEXTURE_CREATE).object = t;
    return t;
}

static void rec_set_texture(RenderDevice *d, int stage, Texture *t)
{
    if (stage >= 0 && stage < RENDER_TEXTURE_STAGES) rec_of(d)->recording.textures[stage] = t;
    RecordedCall &c = record(d, REC_SET_TEXTURE);
    c.index = stage;
    c.object = t;
}

static Mesh *rec_mesh_create(RenderDevice *d, const MeshData *data)
{
    Mesh *m = rec_of(d)->null_ops.mesh_create(d, data);
    RecordedCall &c = record(d, REC_MESH_CREATE);
    c.object = m;
    // Null mesh data is logged as zero subsets.
    c.value = data ? data->subset_count : 0;
    return m;
}

static void rec_mesh_draw_subset(RenderDevice *d, Mesh *m, uint32_t subset)
{
    RecordedCall &c = record(d, REC_MESH_DRAW_SUBSET);
    c.object = m;
    c.index = int32_t(subset);
    snapshot(d, &c.draw);
}

static int rec_font_create(RenderDevice *d)
{
    record(d, REC_FONT_CREATE);
    return 1;
}

static void rec_font_release(RenderDevice *d)
{
    record(d, REC_FONT_RELEASE);
}

static void rec_draw_text(RenderDevice *d, const char *text, int left, int top, int right,
                          int bottom, uint32_t colour)
{
    RecordedCall &c = record(d, REC_DRAW_TEXT);
    // The entry's std::string takes its own copy, so the caller may reuse its buffer; text must
    // not be null.
    c.text = text;
    c.rect[0] = left;
    c.rect[1] = top;
    c.rect[2] = right;
    c.rect[3] = bottom;
    c.colour = colour;
}

static void rec_clear(RenderDevice *d, uint32_t colour, float depth)
{
    RecordedCall &c = record(d, REC_CLEAR);
    c.colour = colour;
    c.depth = depth;
}

static void rec_begin_scene(RenderDevice *d)
{
    record(d, REC_BEGIN_SCENE);
}

static void rec_end_scene(RenderDevice *d)
{
    record(d, REC_END_SCENE);
}

static int rec_present(RenderDevice *d)
{
    // Logged whatever the result, so a present made to fail by present_result still appears in the
    // calls.
    record(d, REC_PRESENT);
    return rec_of(d)->recording.present_result;
}

static int rec_resize(RenderDevice *d, int width, int height)
{
    RecordedCall &c = record(d, REC_RESIZE);
    // The size goes in the right and bottom slots: 800 by 600 is logged as 0, 0, 800, 600.
    c.rect[2] = width;
    c.rect[3] = height;
    return rec_of(d)->recording.resize_result;
}

static void rec_destroy(RenderDevice *d)
{
    // Frees the Recording too, so pointers from render_recording or render_recording_calls dangle
    // afterwards.
    delete rec_of(d);
}

RenderDevice *render_device_create_recording(int width, int height)
{
    RecordingDevice *r = new (std::nothrow) RecordingDevice{};
    if (!r) return nullptr;
    RenderDevice *d = &r->device;
    render_null_fill_table(&r->null_ops);
    // Has to come before the assignments below, which replace entries of the filled table.
    render_null_fill_table(d);
    d->set_transform = rec_set_transform;
    d->set_light = rec_set_light;
    d->light_enable = rec_light_enable;
    d->set_material = rec_set_material;
    d->set_render_state = rec_set_render_state;
    d->set_texture_stage_state = rec_set_stage_state;
    d->vertex_buffer_create = rec_vb_create;
    d->draw_primitive = rec_draw_primitive;
    d->texture_create = rec_texture_create;
    d->set_texture = rec_set_texture;
    d->mesh_create = rec_mesh_create;
    d->mesh_draw_subset = rec_mesh_draw_subset;
    d->font_create = rec_font_create;
    d->font_release = rec_font_release;
    d->draw_text = rec_draw_text;
    d->clear = rec_clear;
    d->begin_scene = rec_begin_scene;
    d->end_scene = rec_end_scene;
    d->present = rec_present;
    d->resize = rec_resize;
    d->destroy = rec_destroy;
    render_device_init_common(d, nullptr, width, height);
    render_device_add_hook(scene_device_states);
    // The recording entries are already installed, so states set through the table here are logged
    // before the test makes its first call.
    render_device_apply_creation_states(d);
    return d;
}

Recording *render_recording(RenderDevice *d)
{
    // The destroy entry identifies a recording device, since rec_destroy is private to this file;
    // the check keeps rec_of from casting some other device.
    if (!d || d->destroy != rec_destroy) return nullptr;
    return &rec_of(d)->recording;
}

// The pointers refer to entries inside the log, so use them before more calls are recorded or the
// log is cleared. A device that isn't a recording one gives an empty list.
std::vector<const RecordedCall *> render_recording_calls(RenderDevice *d, RecordedKind kind)
{
    std::vector<const RecordedCall *> out;
    Recording *r = render_recording(d);
    if (!r) return out;
    for (const RecordedCall &c : r->calls)
        if (c.kind == kind) out.push_back(&c);
    return out;
}
