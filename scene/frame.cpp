// One drawn frame, in the order the scene relies on: meshes behind everything, then the
// objects, then the texts of the pass on top.
#include "scene/frame.h"

#include "scene/camera.h"
#include "scene/mesh_library.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"
#include "scene/text_overlay.h"

#include <cassert>
#include <cstdlib>

// The objects with a mesh key in list order, found by a walk only when the scene list says
// that keys changed: every frame draws them first, and a walk over thousands of markers to
// find the one backdrop would cost more than drawing it. Grows to the most there were.
static SceneObject **meshes;
static size_t mesh_count, mesh_capacity;
static uint64_t meshes_seen = ~uint64_t(0);

static bool meshes_room(size_t wanted)
{
    if (wanted <= mesh_capacity) return true;
    size_t capacity = mesh_capacity ? mesh_capacity * 2 : 8;
    while (capacity < wanted)
        capacity *= 2;
    void *grown = realloc(meshes, sizeof(SceneObject *) * capacity);
    if (!grown) return false;
    meshes = static_cast<SceneObject **>(grown);
    mesh_capacity = capacity;
    return true;
}

// False when the array cannot hold them (the pass then walks the list itself).
static bool find_meshes()
{
    if (meshes_seen == scene_mesh_changes()) return true;
    mesh_count = 0;
    for (SceneObject *o = scene_list_head(); o; o = o->next) {
        if (o->mesh_id < 0) continue;
        if (!meshes_room(mesh_count + 1)) return false;
        meshes[mesh_count++] = o;
    }
    meshes_seen = scene_mesh_changes();
    return true;
}

// At its position, subset by subset, when its key is a known mesh.
static void draw_mesh(RenderDevice *d, const SceneObject *o)
{
    const MeshEntry *e = mesh_library_lookup(o->mesh_id);
    if (!e) return;
    Matrix world = matrix_translation(o->position.x, o->position.y, o->position.z);
    d->set_transform(d, TRANSFORM_WORLD, &world);
    d->set_render_state(d, RS_WRAP0, 0);
    for (uint32_t i = 0; i < e->material_count; i++) {
        d->set_material(d, &e->materials[i]);
        d->set_texture(d, 0, e->textures[i]);
        if (e->textures[i]) {
            d->set_texture_stage_state(d, 0, TSS_COLOROP, TOP_MODULATE);
            d->set_texture_stage_state(d, 0, TSS_COLORARG1, TA_TEXTURE);
            d->set_texture_stage_state(d, 0, TSS_COLORARG2, TA_DIFFUSE);
            d->set_texture_stage_state(d, 0, TSS_MIPFILTER, TEXF_LINEAR);
            d->set_texture_stage_state(d, 0, TSS_MAGFILTER, TEXF_LINEAR);
            d->set_texture_stage_state(d, 0, TSS_MINFILTER, TEXF_LINEAR);
        }
        d->mesh_draw_subset(d, e->mesh, i);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// The array holds exactly the objects a walk finds: a key written past scene_object_set_mesh
// would be missed, and the sanitizer build's tests stop on it here (a walk per frame is what
// the array saves, so the other builds do not look).
static bool meshes_agree()
{
    size_t i = 0;
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        if (o->mesh_id >= 0 && (i >= mesh_count || meshes[i++] != o)) return false;
    return i == mesh_count;
}
#endif

// Every object that carries a known mesh key, in list order.
static void draw_meshes(RenderDevice *d)
{
    if (!find_meshes()) {
        for (SceneObject *o = scene_list_head(); o; o = o->next)
            if (o->mesh_id >= 0) draw_mesh(d, o);
        return;
    }
#if defined(__SANITIZE_ADDRESS__)
    assert(meshes_agree() && "a mesh key was set past scene_object_set_mesh");
#endif
    for (size_t i = 0; i < mesh_count; i++)
        draw_mesh(d, meshes[i]);
}

static void read_ahead(const SceneObject *o)
{
    const char *p = reinterpret_cast<const char *>(o);
    __builtin_prefetch(p);
    __builtin_prefetch(p + SCENE_DATA_OFFSET); // where its data is, when it has one
}

// The draw callbacks, from the head on. The object after next and its data block are asked
// from memory while this one draws (its link is in the next object, asked for one draw
// before): a marker's draw takes less time than a read from memory.
static void draw_objects()
{
    SceneObject *o = scene_list_head();
    if (o && o->next) read_ahead(o->next);
    for (; o; o = o->next) {
        if (o->next && o->next->next) read_ahead(o->next->next);
        if (o->on_draw) o->on_draw(o);
    }
}

static void present(RenderDevice *d)
{
    if (d->present(d)) return;
    int w = d->width, h = d->height;
    if (d->host && d->host->drawable_size) d->host->drawable_size(d->host->user, &w, &h);
    render_device_reset(d, w, h);
}

void draw_frame(RenderDevice *d)
{
    if (!d) return;
    d->clear(d, RENDER_CLEAR_COLOUR, 1.0f);
    d->begin_scene(d);
    d->set_transform(d, TRANSFORM_VIEW, &camera_view_matrix());
    draw_meshes(d);
    draw_objects();
    text_lines_queue();
    text_overlay_flush(d);
    d->end_scene(d);
    present(d);
}
