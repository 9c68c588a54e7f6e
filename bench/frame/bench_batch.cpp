// One vertex buffer per kind of line object, filled once from the objects' own geometry (earth
// model space), drawn in the earth's frame. Each kind takes one material: the markers the
// first marker's colour, so this is the floor of the line volume, not the same picture.
#include "bench/frame/bench_batch.h"

#include "scene/router_object.h"

#include "scene/geo.h"
#include "scene/line_material.h"
#include "scene/planet.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"
#include "scene/user_point.h"

#include <cstring>
#include <utility>
#include <vector>

namespace
{

// Replaces the separate draws of the marker, router and link objects with one object that draws
// all their lines. One walk of the scene list sorts the objects by kind and copies their geometry
// into shared position lists, which become vertex buffers; only then are the objects' own
// callbacks set aside. The shared state lives in one static batch, so a begin must be paired with
// an end before the next one. The end puts the callbacks back and empties the lists. The step that
// swaps the callbacks also serves callers that bring their own draw function and use no buffers
// here.
enum BatchKind { BATCH_MARKERS, BATCH_ROUTERS, BATCH_LINKS, BATCH_KINDS };

constexpr const char *BATCH_OBJECT_NAME = "bench_batch";
constexpr ColourValue LINK_REFERENCE_COLOUR = {3.0f, 1.0f, 0.0f, 0.0f};

struct Batch {
    // Kept after the upload, because the draw takes its line count from the size: 2000 positions
    // are 1000 lines.
    std::vector<Vec3> lines[BATCH_KINDS]; // pairs of positions
    VertexBuffer *buffers[BATCH_KINDS];
    Material materials[BATCH_KINDS];
    // Holds plain pointers, so these objects must stay alive until bench_batch_end writes their
    // callbacks back.
    std::vector<std::pair<SceneObject *, SceneCallback>> taken;
    SceneObject *object;
};

Batch batch;

bool starts_with(const char *name, const char *prefix)
{
    return strncmp(name, prefix, strlen(prefix)) == 0;
}

// The kind of a drawn line object, or -1.
int kind_of(SceneObject *o)
{
    // An object whose callback has been taken no longer counts as any kind, so kinds must be read
    // before the draws are taken.
    if (!o->on_draw || !o->data) return -1;
    if (user_point_data(o)) return BATCH_MARKERS;
    if (starts_with(o->name, "router_")) return BATCH_ROUTERS;
    if (starts_with(o->name, "rti_")) return BATCH_LINKS;
    return -1;
}

void gather(SceneObject *o, int kind)
{
    std::vector<Vec3> &v = batch.lines[kind];
    if (kind == BATCH_MARKERS) {
        const UserPoint *u = user_point_data(o);
        // Only the first marker finds the list empty and sets the colour; for routers below, each
        // one overwrites it and the last wins.
        if (v.empty()) batch.materials[kind] = line_material_of(u->r, u->g, u->b);
        v.push_back({0.0f, 0.0f, 0.0f});
        v.push_back(geo_to_point(u->longitude, u->latitude, u->height));
    } else if (kind == BATCH_ROUTERS) {
        const RouterObject *r = static_cast<const RouterObject *>(o->data);
        batch.materials[kind] = line_material_of(r->r, r->g, r->b);
        Vec3 centre = geo_to_point(r->longitude, r->latitude, r->height);
        // One line from the centre to each ring point, so a ring of 8 points adds 16 positions.
        for (const Vec3 &p : r->ring) {
            v.push_back(centre);
            v.push_back(p);
        }
    } else {
        const RouteLinkObject *l = static_cast<const RouteLinkObject *>(o->data);
        // A link without a vertex buffer adds no lines, yet it is still counted and its draw is
        // still taken.
        if (!l->vertex_buffer) return;
        for (int k = 0; k < ROUTE_LINK_SEGMENTS; k++) {
            v.push_back(l->starts[k]);
            v.push_back(l->ends[k]);
        }
    }
}

void batch_on_draw(SceneObject *o)
{
    RenderDevice *d = render_device();
    if (!d) return;
    SceneObject *earth = scene_object_find("earth");
    Matrix world = earth ? planet_rotation(earth) : matrix_identity();
    (void)o;
    d->set_transform(d, TRANSFORM_WORLD, &world);
    for (int k = 0; k < BATCH_KINDS; k++) {
        // A kind with no lines never got a buffer.
        if (!batch.buffers[k]) continue;
        d->set_material(d, &batch.materials[k]);
        d->draw_primitive(d, PT_LINELIST, batch.buffers[k], 0, uint32_t(batch.lines[k].size() / 2));
    }
}

bool make_buffers(RenderDevice *d)
{
    for (int k = 0; k < BATCH_KINDS; k++) {
        const std::vector<Vec3> &v = batch.lines[k];
        if (v.empty()) continue;
        batch.buffers[k] = d->vertex_buffer_create(d, VF_XYZ, uint32_t(v.size()));
        void *memory = batch.buffers[k] ? d->vertex_buffer_lock(d, batch.buffers[k]) : nullptr;
        // Buffers made so far stay in the batch for the caller to release.
        if (!memory) return false;
        memcpy(memory, v.data(), v.size() * sizeof(Vec3));
        d->vertex_buffer_unlock(d, batch.buffers[k]);
    }
    return true;
}

void release_buffers(RenderDevice *d)
{
    for (int k = 0; k < BATCH_KINDS; k++) {
        if (batch.buffers[k] && d) d->vertex_buffer_release(d, batch.buffers[k]);
        batch.buffers[k] = nullptr;
        // The next gathering relies on empty lists, both for its line counts and for the first
        // marker's colour.
        batch.lines[k].clear();
    }
}

// Adds the batch object once its lines are gathered and takes the line objects' draws; false
// (nothing changed) when a buffer or the object cannot be made.
bool take_line_objects(RenderDevice *d)
{
    // The buffers come first, so a failure there leaves every callback untouched.
    if (make_buffers(d) && bench_batch_take_draws(batch_on_draw)) return true;
    release_buffers(d);
    return false;
}

} // namespace

int bench_batch_take_draws(SceneCallback on_draw)
{
    batch.object = scene_object_create(0, 0, BATCH_OBJECT_NAME);
    if (!batch.object) return 0;
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        if (kind_of(o) >= 0) batch.taken.push_back({o, o->on_draw});
    // A second pass, after all callbacks are saved.
    for (auto &t : batch.taken)
        t.first->on_draw = nullptr;
    batch.object->on_draw = on_draw;
    return 1;
}

int bench_batch_begin(RenderDevice *d, BenchBatchCounts *counts)
{
    *counts = {};
    // Indexed by kind, so the order must follow BatchKind.
    int *per_kind[BATCH_KINDS] = {&counts->markers, &counts->routers, &counts->links};
    batch.materials[BATCH_LINKS] = {};
    batch.materials[BATCH_LINKS].diffuse = LINK_REFERENCE_COLOUR;
    batch.materials[BATCH_LINKS].ambient = LINK_REFERENCE_COLOUR;
    for (SceneObject *o = scene_list_head(); o; o = o->next) {
        int kind = kind_of(o);
        if (kind < 0) continue;
        gather(o, kind);
        (*per_kind[kind])++;
    }
    if (!take_line_objects(d)) return 0;
    for (int k = 0; k < BATCH_KINDS; k++)
        counts->lines += int(batch.lines[k].size() / 2);
    return 1;
}

int bench_batch_begin_lines(RenderDevice *d, const Vec3 *lines, int count)
{
    // Must run before the draws are taken, or no marker would be recognised.
    for (SceneObject *o = scene_list_head(); o; o = o->next)
        if (kind_of(o) == BATCH_MARKERS) {
            const UserPoint *u = user_point_data(o);
            batch.materials[BATCH_MARKERS] = line_material_of(u->r, u->g, u->b);
            break;
        }
    // The given lines borrow the markers' slot; the other kinds stay empty and are skipped.
    batch.lines[BATCH_MARKERS].assign(lines, lines + 2 * count);
    return take_line_objects(d) ? 1 : 0;
}

void bench_batch_end()
{
    for (auto &t : batch.taken)
        t.first->on_draw = t.second;
    batch.taken.clear();
    // Null when the begin failed, so ending is still valid then.
    if (batch.object) scene_object_free(batch.object);
    batch.object = nullptr;
    release_buffers(render_device());
}
