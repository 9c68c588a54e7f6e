// One drawn frame, in the order the scene relies on: meshes behind everything, then the
// objects, then the texts of the pass on top.
#include "frame.h"

#include "camera.h"
#include "mesh_library.h"
#include "render_device.h"
#include "scene_list.h"
#include "text_overlay.h"

// Every object that carries a known mesh key, at its position, subset by subset.
static void draw_meshes(RenderDevice *d)
{
    for (SceneObject *o = scene_list_head(); o; o = o->next) {
        if (o->mesh_id < 0) continue;
        const MeshEntry *e = mesh_library_lookup(o->mesh_id);
        if (!e) continue;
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
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        if (o->on_draw) o->on_draw(o);
    text_lines_queue();
    text_overlay_flush(d);
    d->end_scene(d);
    present(d);
}
