// Router stars and route link lines. Both keep their geometry in earth model space and are
// drawn in the earth's rotating frame; the geometry never changes, so each vertex buffer is
// filled once when its object is made.
#include "scene/router_object.h"

#include "base/debug_text.h"
#include "engine/include/qel.h"
#include "scene/geo.h"
#include "scene/horizon.h"
#include "scene/line_material.h"
#include "scene/planet.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"

#include <cmath>
#include <cstdio>

namespace
{

// Must stay a full turn divided by ROUTER_RING_POINTS: 12 steps of 30 degrees close the ring.
constexpr float RING_STEP = 0.5235987f; // 30 degrees in radians
constexpr uint8_t ROUTER_RED = 200, ROUTER_GREEN = 0, ROUTER_BLUE = 0;
// A line list takes two vertices per line with none shared: 12 lines need 24 positions here, and
// 20 segments need 40 below.
constexpr uint32_t ROUTER_VERTICES = 2 * ROUTER_RING_POINTS;
constexpr uint32_t LINK_VERTICES = 2 * ROUTE_LINK_SEGMENTS;
// Tied to the segment count: with another count the last segment would no longer end at the second
// router.
constexpr float LINK_STEP = 0.05f; // 1 / ROUTE_LINK_SEGMENTS
constexpr ColourValue LINK_COLOUR = {3.0f, 1.0f, 0.0f, 0.0f};

// Writes the star as centre and ring point pairs and measures reach on the way. It needs ring,
// longitude, latitude and height set beforehand, and a buffer that exists. The device is not
// tested because make_buffer gives a buffer only when there is one.
void router_fill(RouterObject *r)
{
    RenderDevice *d = render_device();
    Vec3 *v = static_cast<Vec3 *>(d->vertex_buffer_lock(d, r->vertex_buffer));
    if (!v) return;
    r->centre = geo_to_point(r->longitude, r->latitude, r->height);
    // Reach starts at the centre's distance and grows with each ring point further out, so it
    // covers all 13 points. The horizon test in router_hidden is built from it.
    r->reach = vec3_length(r->centre);
    for (int i = 0; i < ROUTER_RING_POINTS; i++) {
        v[2 * i] = r->centre;
        v[2 * i + 1] = r->ring[i];
        float radius = vec3_length(r->ring[i]);
        if (radius > r->reach) r->reach = radius;
    }
    d->vertex_buffer_unlock(d, r->vertex_buffer);
}

// The star's lines join its centre to the ring: when all of those points are behind the
// horizon, so is every line (the hidden space is convex).
bool router_hidden(const SceneObject *o, const RouterObject *r)
{
    Horizon h = horizon_of(o, r->reach);
    if (!horizon_hides(&h, r->centre)) return false;
    // One point in view is enough to draw the whole star, so the loop stops at the first.
    for (const Vec3 &p : r->ring)
        if (!horizon_hides(&h, p)) return false;
    return true;
}

void router_on_draw(SceneObject *o)
{
    RouterObject *r = static_cast<RouterObject *>(o->data);
    RenderDevice *d = render_device();
    if (!d || !r->vertex_buffer) return;
    // Tested before any device state is touched, so a hidden star costs neither a transform nor a
    // material change.
    if (router_hidden(o, r)) return;
    planet_set_anchored_world(d, o);
    Material m = line_material_of(r->r, r->g, r->b);
    d->set_material(d, &m);
    // The last argument counts lines, not vertices: 12 lines use up all 24 positions.
    d->draw_primitive(d, PT_LINELIST, r->vertex_buffer, 0, ROUTER_RING_POINTS);
}

// Called by scene_object_free before the object's memory goes. Its address also serves as the type
// mark of router objects: route_link_object_create compares on_free with it before casting the
// data block.
void router_on_free(SceneObject *o)
{
    RouterObject *r = static_cast<RouterObject *>(o->data);
    RenderDevice *d = render_device();
    if (r->vertex_buffer && d) d->vertex_buffer_release(d, r->vertex_buffer);
    r->vertex_buffer = nullptr;
}

void link_fill(RouteLinkObject *l)
{
    RenderDevice *d = render_device();
    Vec3 *v = static_cast<Vec3 *>(d->vertex_buffer_lock(d, l->vertex_buffer));
    if (!v) return;
    l->reach = 0.0f;
    for (int k = 0; k < ROUTE_LINK_SEGMENTS; k++) {
        // Segment k owns vertices 2k and 2k + 1; link_on_draw relies on this layout to draw a run
        // of segments straight from the buffer.
        v[2 * k] = l->starts[k];
        v[2 * k + 1] = l->ends[k];
        float radius = std::fmax(vec3_length(l->starts[k]), vec3_length(l->ends[k]));
        if (radius > l->reach) l->reach = radius;
    }
    d->vertex_buffer_unlock(d, l->vertex_buffer);
}

// Which segments may show: those with an end above the horizon; one with both ends behind it
// is hidden whole (the hidden space is convex).
void link_shown(const SceneObject *o, const RouteLinkObject *l, bool shown[ROUTE_LINK_SEGMENTS])
{
    Horizon h = horizon_of(o, l->reach);
    // Each segment starts where the one before it ended, so the result for an end is carried over
    // as the next start, and 21 tests serve 40 points. With starts[0] in view and ends[0] and
    // ends[1] hidden, segment 0 is shown and segment 1 is not.
    bool end_hidden = horizon_hides(&h, l->starts[0]);
    for (int k = 0; k < ROUTE_LINK_SEGMENTS; k++) {
        bool start_hidden = end_hidden;
        end_hidden = horizon_hides(&h, l->ends[k]);
        shown[k] = !(start_hidden && end_hidden);
    }
}

void link_on_draw(SceneObject *o)
{
    RouteLinkObject *l = static_cast<RouteLinkObject *>(o->data);
    RenderDevice *d = render_device();
    if (!d || !l->vertex_buffer) return;
    planet_set_anchored_world(d, o);
    Material m = {};
    m.diffuse = LINK_COLOUR;
    m.ambient = LINK_COLOUR;
    bool shown[ROUTE_LINK_SEGMENTS];
    link_shown(o, l, shown);
    bool material_set = false;
    // Each pass takes one run of shown segments and then skips the hidden ones after it, so k
    // moves on in every pass. If segments 0 to 4 and 15 to 19 are shown, two calls result: 5 lines
    // from vertex 0 and 5 lines from vertex 30.
    for (int k = 0; k < ROUTE_LINK_SEGMENTS;) {
        int first = k;
        while (k < ROUTE_LINK_SEGMENTS && shown[k])
            k++;
        if (k > first) {
            // Set once before the first run, and not at all when the whole link is hidden.
            if (!material_set) d->set_material(d, &m);
            material_set = true;
            d->draw_primitive(d, PT_LINELIST, l->vertex_buffer, uint32_t(2 * first),
                              uint32_t(k - first));
        }
        while (k < ROUTE_LINK_SEGMENTS && !shown[k])
            k++;
    }
}

void link_on_free(SceneObject *o)
{
    RouteLinkObject *l = static_cast<RouteLinkObject *>(o->data);
    RenderDevice *d = render_device();
    if (l->vertex_buffer && d) d->vertex_buffer_release(d, l->vertex_buffer);
    l->vertex_buffer = nullptr;
}

VertexBuffer *make_buffer(uint32_t vertices)
{
    RenderDevice *d = render_device();
    // Null also when there is no device; both creators answer a null buffer by marking the object
    // for removal.
    return d ? d->vertex_buffer_create(d, VF_XYZ, vertices) : nullptr;
}

// The 20 pieces of the line from a to b, crossing the +-180 meridian the short way.
void link_segments(RouteLinkObject *l, const RouterObject *a, const RouterObject *b)
{
    float lon_a = a->longitude, lon_b = b->longitude;
    dateline_adjust(&lon_a, &lon_b);
    // Taken after the adjustment: from 170 to -170 degrees the difference is 20 in size, not 340,
    // so the pieces take the short way.
    float d = lon_b - lon_a;
    float e = b->latitude - a->latitude;
    for (int k = 0; k < ROUTE_LINK_SEGMENTS; k++) {
        // The end of piece k and the start of piece k + 1 come from the same product, so
        // neighbouring pieces meet exactly, as link_shown assumes. The whole link keeps the height
        // of router a.
        float s = LINK_STEP * k, t = LINK_STEP * (k + 1);
        l->starts[k] = geo_to_point(lon_a + s * d, a->latitude + s * e, a->height);
        l->ends[k] = geo_to_point(lon_a + t * d, a->latitude + t * e, a->height);
    }
}

} // namespace

SceneObject *router_object_find(int32_t id)
{
    char name[SCENE_NAME_SIZE];
    snprintf(name, sizeof name, ROUTER_NAME_FORMAT, id);
    return scene_object_find(name);
}

SceneObject *router_object_create(const RouterEntry *router, SceneObject *earth)
{
    char name[SCENE_NAME_SIZE];
    snprintf(name, sizeof name, ROUTER_NAME_FORMAT, router->id);
    SceneObject *o = scene_object_create(0, sizeof(RouterObject), name);
    if (!o) return nullptr;
    RouterObject *r = static_cast<RouterObject *>(o->data);
    r->id = router->id;
    r->longitude = router->longitude;
    r->latitude = router->latitude;
    r->height = ROUTER_HEIGHT;
    r->r = ROUTER_RED;
    r->g = ROUTER_GREEN;
    r->b = ROUTER_BLUE;
    for (int i = 0; i < ROUTER_RING_POINTS; i++) {
        // Angles run from 0 to 330 degrees, and the offsets are in degrees of longitude and
        // latitude, not in scene units.
        float angle = i * RING_STEP;
        r->ring[i] =
            geo_to_point(r->longitude + ROUTER_RING_RADIUS * std::cos(angle),
                         r->latitude + ROUTER_RING_RADIUS * std::sin(angle), ROUTER_RING_HEIGHT);
    }
    r->vertex_buffer = nullptr;
    o->on_draw = router_on_draw;
    o->on_free = router_on_free;
    o->anchor = earth;
    r->vertex_buffer = make_buffer(ROUTER_VERTICES);
    if (r->vertex_buffer)
        router_fill(r);
    else
        o->remove_mark = 1;
    return o;
}

SceneObject *route_link_object_create(const RtiEntry *link, SceneObject *earth)
{
    char name[SCENE_NAME_SIZE];
    snprintf(name, sizeof name, ROUTE_LINK_NAME_FORMAT, link->first, link->second);
    SceneObject *o = scene_object_create(0, sizeof(RouteLinkObject), name);
    if (!o) return nullptr;
    RouteLinkObject *l = static_cast<RouteLinkObject *>(o->data);
    // Looked up by name, so the routers must already exist. Afterwards the link draws from its own
    // copied end points, not through these pointers.
    l->first = router_object_find(link->first);
    l->second = router_object_find(link->second);
    l->vertex_buffer = nullptr;
    o->anchor = earth;
    // A name alone does not prove the kind of object, so the on_free callback is compared before
    // the data blocks are read as RouterObject. An object returned from here owns no vertex
    // buffer, so it needs no on_free.
    if (!l->first || !l->second || l->first->on_free != router_on_free ||
        l->second->on_free != router_on_free) {
        debug_text("Bad routing info!!");
        return o;
    }
    link_segments(l, static_cast<const RouterObject *>(l->first->data),
                  static_cast<const RouterObject *>(l->second->data));
    o->on_draw = link_on_draw;
    o->on_free = link_on_free;
    l->vertex_buffer = make_buffer(LINK_VERTICES);
    if (l->vertex_buffer)
        link_fill(l);
    else
        o->remove_mark = 1;
    return o;
}

void route_objects_create(SceneObject *earth)
{
    // A negative handle means there is no router array; links are then skipped as well.
    if (router_array() < 0) return;
    for (void *e = qel_array_first(router_array()); e; e = qel_array_next(router_array(), e))
        router_object_create(static_cast<const RouterEntry *>(e), earth);
    // Links come second because each one finds its two routers by name in the scene list.
    for (void *e = qel_array_first(rti_array()); e; e = qel_array_next(rti_array(), e))
        route_link_object_create(static_cast<const RtiEntry *>(e), earth);
}
