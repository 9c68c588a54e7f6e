// The headless device: keeps the state shadow and real memory for vertex buffers, so the scene
// runs unchanged, and draws nothing.
#include "scene/render_null.h"

#include "scene/render_device_shadow.h"
#include "scene/vertex_memory.h"

#include <cstdlib>
#include <new>

// The device's own records behind the opaque handles; named apart from the GL device's so that
// the two definitions never meet in one program.
struct NullTexture {
    // Only the size is kept, for render_null_texture_size; the pixels are never copied.
    int width, height;
};

struct NullMesh {
    uint32_t subset_count;
};

static void null_set_transform(RenderDevice *d, TransformKind kind, const Matrix *m)
{
    // Drawing is dropped, but state setters that have a shadow still update it, so the device's
    // recorded state follows the same calls as on a drawing device.
    render_shadow_transform(d, kind, m);
}

// Lights have no shadow call here, so the pointer is never read.
static void null_set_light(RenderDevice *, int, const Light *) {}

static void null_light_enable(RenderDevice *, int, int) {}

static void null_set_material(RenderDevice *d, const Material *m)
{
    render_shadow_material(d, m);
}

static void null_set_render_state(RenderDevice *d, RenderState state, uint32_t value)
{
    render_shadow_render_state(d, state, value);
}

static void null_set_stage_state(RenderDevice *d, int stage, TextureStageState state,
                                 uint32_t value)
{
    render_shadow_stage_state(d, stage, state, value);
}

// The buffer has to be real memory: router_fill, link_fill and spark_draw all write positions
// through the pointer they get from the lock, whether or not anything is drawn.
static VertexBuffer *null_vb_create(RenderDevice *, VertexFormat format, uint32_t count)
{
    return vertex_memory_create(format, count);
}

static void *null_vb_lock(RenderDevice *, VertexBuffer *vb)
{
    return vertex_memory_lock(vb);
}

// Nothing to hand over after writing, since the draw calls of this device never read the vertices.
static void null_vb_unlock(RenderDevice *, VertexBuffer *) {}

static void null_vb_release(RenderDevice *, VertexBuffer *vb)
{
    vertex_memory_release(vb);
}

static void null_draw_primitive(RenderDevice *, PrimitiveType, VertexBuffer *, uint32_t, uint32_t)
{
}

static Texture *null_texture_create(RenderDevice *, const ImageData *image)
{
    // A missing image or a size below 1 gives no texture, so each texture made here is at least 1
    // x 1.
    if (!image || image->width <= 0 || image->height <= 0) return nullptr;
    // The record travels as an opaque Texture pointer and is cast back on release and when its
    // size is asked. When memory runs out, nothrow makes the result null instead of throwing.
    return reinterpret_cast<Texture *>(new (std::nothrow) NullTexture{image->width, image->height});
}

static void null_texture_release(RenderDevice *, Texture *t)
{
    // The cast must name the type that null_texture_create allocated, or delete would run on the
    // wrong type. Deleting null does nothing.
    delete reinterpret_cast<NullTexture *>(t);
}

static void null_set_texture(RenderDevice *, int, Texture *) {}

static Mesh *null_mesh_create(RenderDevice *, const MeshData *data)
{
    if (!data) return nullptr;
    // Takes the subset count alone from the mesh data, so the caller's data need not outlive this
    // call.
    return reinterpret_cast<Mesh *>(new (std::nothrow) NullMesh{data->subset_count});
}

static void null_mesh_release(RenderDevice *, Mesh *m)
{
    delete reinterpret_cast<NullMesh *>(m);
}

static void null_mesh_draw_subset(RenderDevice *, Mesh *, uint32_t) {}

static int null_font_create(RenderDevice *)
{
    // There is no font to load, so creation cannot fail; 1 is returned every time.
    return 1;
}

static void null_font_release(RenderDevice *) {}

static void null_draw_text(RenderDevice *, const char *, int, int, int, int, uint32_t) {}

static void null_clear(RenderDevice *, uint32_t, float) {}

static void null_begin_scene(RenderDevice *) {}

static void null_end_scene(RenderDevice *) {}

static int null_present(RenderDevice *)
{
    return 1;
}

static int null_resize(RenderDevice *, int, int)
{
    return 1;
}

static void null_destroy(RenderDevice *d)
{
    // Pairs with the new in render_device_create_null; the device, its table included, is gone
    // after this call.
    delete d;
}

// Assigns function pointers and no other field, so a caller can fill the table first and then
// replace single entries with its own functions. An operation added to the device needs an entry
// here too, or its pointer stays as the caller left it.
void render_null_fill_table(RenderDevice *d)
{
    d->set_transform = null_set_transform;
    d->set_light = null_set_light;
    d->light_enable = null_light_enable;
    d->set_material = null_set_material;
    d->set_render_state = null_set_render_state;
    d->set_texture_stage_state = null_set_stage_state;
    d->vertex_buffer_create = null_vb_create;
    d->vertex_buffer_lock = null_vb_lock;
    d->vertex_buffer_unlock = null_vb_unlock;
    d->vertex_buffer_release = null_vb_release;
    d->draw_primitive = null_draw_primitive;
    d->texture_create = null_texture_create;
    d->texture_release = null_texture_release;
    d->set_texture = null_set_texture;
    d->mesh_create = null_mesh_create;
    d->mesh_release = null_mesh_release;
    d->mesh_draw_subset = null_mesh_draw_subset;
    d->font_create = null_font_create;
    d->font_release = null_font_release;
    d->draw_text = null_draw_text;
    d->clear = null_clear;
    d->begin_scene = null_begin_scene;
    d->end_scene = null_end_scene;
    d->present = null_present;
    d->resize = null_resize;
    d->destroy = null_destroy;
}

// Valid only for textures made by null_texture_create, because the pointer is cast without a
// check. For a null texture w and h are left untouched.
int render_null_texture_size(const Texture *t, int *w, int *h)
{
    if (!t) return 0;
    const NullTexture *n = reinterpret_cast<const NullTexture *>(t);
    *w = n->width;
    *h = n->height;
    return 1;
}

RenderDevice *render_device_create_null(int width, int height)
{
    // The empty braces value-initialise the device, so fields that no later step sets do not hold
    // random memory.
    RenderDevice *d = new (std::nothrow) RenderDevice{};
    if (!d) return nullptr;
    // The table comes before the common set-up and the creation states, so that whatever they call
    // through the device finds a function in place.
    render_null_fill_table(d);
    render_device_init_common(d, nullptr, width, height);
    render_device_apply_creation_states(d);
    return d;
}
