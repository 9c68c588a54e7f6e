// The "earth" and "moon" objects: creation, spin update, drawing, freeing; and the scene light.
#include "scene/planet.h"

#include "base/debug_text.h"
#include "base/settings.h"
#include "scene/picking.h"
#include "scene/planet_loader.h"
#include "scene/scene_list.h"
#include "scene/sunlight.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// The page accepts 0 to 1000; 0 (no vertices) counts as a failed earth.
inline constexpr int32_t SPHERE_RATE_MAX = 1000;

// Has static storage because planet_rotation returns a reference, which must stay valid after the
// call when there is no planet to take a rotation from.
static const Matrix identity_matrix = matrix_identity();

// The Rotate setting stays as the user set it; the spin only pauses while a click picks a place.
static void planet_update(SceneObject *o)
{
    // The pause is worked out afresh on each update and the setting is never written, so the spin
    // resumes by itself once the picker ends.
    int rotate = setting_number(Setting::view_rotate) && !coordinate_picker_active();
    planet_spin(static_cast<PlanetRecord *>(o->data), rotate);
}

// Stage 0 multiplies the texture by the lit vertex colour and takes alpha from the texture alone,
// so the material's zero alpha does not reach the result. The white material passes the light and
// the global ambient on unscaled. A null texture unbinds stage 0.
static void set_planet_states(RenderDevice *d, const PlanetRecord *p)
{
    d->set_render_state(d, RS_WRAP0, WRAP_U | WRAP_V);
    d->set_texture_stage_state(d, 0, TSS_COLOROP, TOP_MODULATE);
    d->set_texture_stage_state(d, 0, TSS_COLORARG1, TA_TEXTURE);
    d->set_texture_stage_state(d, 0, TSS_COLORARG2, TA_DIFFUSE);
    d->set_texture_stage_state(d, 0, TSS_ALPHAOP, TOP_SELECTARG1);
    d->set_texture_stage_state(d, 0, TSS_ALPHAARG1, TA_TEXTURE);
    d->set_texture_stage_state(d, 1, TSS_COLOROP, TOP_DISABLE);
    Material m{};
    m.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    m.ambient = {1.0f, 1.0f, 1.0f, 0.0f};
    d->set_material(d, &m);
    d->set_texture(d, 0, p->texture);
}

// Unbinds the planet's texture and leaves only stage 0's colour operation on, showing the plain
// texture without lighting. Later draws that want anything else must set it themselves.
static void restore_stage_states(RenderDevice *d)
{
    d->set_texture(d, 0, nullptr);
    d->set_texture_stage_state(d, 0, TSS_COLOROP, TOP_SELECTARG1);
    d->set_texture_stage_state(d, 0, TSS_COLORARG1, TA_TEXTURE);
    d->set_texture_stage_state(d, 0, TSS_ALPHAOP, TOP_DISABLE);
    for (int s = 1; s <= 2; s++) {
        d->set_texture_stage_state(d, s, TSS_COLOROP, TOP_DISABLE);
        d->set_texture_stage_state(d, s, TSS_ALPHAOP, TOP_DISABLE);
    }
}

static void planet_draw(SceneObject *o)
{
    RenderDevice *d = render_device();
    if (!d) return;
    const PlanetRecord *p = static_cast<const PlanetRecord *>(o->data);
    // With row vectors the left matrix acts first: the body turns about its own centre and is then
    // moved. In the other order the moon at (5, 0, 1) would be swung around the origin.
    Matrix world = matrix_multiply(p->rotation,
                                   matrix_translation(o->position.x, o->position.y, o->position.z));
    d->set_transform(d, TRANSFORM_WORLD, &world);
    set_planet_states(d, p);
    // The name test comes first, so sunlight_begin is never called for the moon; only a nonzero
    // result leads to the floor and end calls below.
    int sunlit = strcmp(o->name, EARTH_OBJECT_NAME) == 0 && sunlight_begin(d, p, p->night_texture);
    // A strip of n vertices holds n - 2 triangles: the moon's 2 * 15 * 31 = 930 vertices give 928,
    // counting the zero-area ones that join the bands.
    d->draw_primitive(d, PT_TRIANGLESTRIP, p->vertex_buffer, 0, p->vertex_count - 2);
    if (sunlit) {
        sunlight_floor(d, p);
        sunlight_end(d);
    }
    // Stays in force for everything drawn after it, so a toggle shows from the next body on.
    d->set_render_state(d, RS_FILLMODE,
                        setting_number(Setting::view_wireframe) ? FILL_WIREFRAME : FILL_SOLID);
    restore_stage_states(d);
}

// Also runs for a half-built planet, so each resource is tested before its release. The pointers
// are cleared afterwards, which makes a second call harmless. The record itself is not freed here.
static void planet_free(SceneObject *o)
{
    PlanetRecord *p = static_cast<PlanetRecord *>(o->data);
    RenderDevice *d = render_device();
    free(p->vertices);
    p->vertices = nullptr;
    if (d && p->texture) d->texture_release(d, p->texture);
    if (d && p->night_texture) d->texture_release(d, p->night_texture);
    p->night_texture = nullptr;
    if (d && p->vertex_buffer) d->vertex_buffer_release(d, p->vertex_buffer);
    p->texture = nullptr;
    p->vertex_buffer = nullptr;
}

// Vertices in memory and in a device buffer; 0 leaves the object marked for removal.
static int build_sphere(RenderDevice *d, PlanetRecord *p)
{
    p->vertices = static_cast<PlanetVertex *>(malloc(sizeof(PlanetVertex) * p->vertex_count));
    if (!p->vertices) return 0;
    sphere_generate(p->radius, p->stacks, p->slices, p->vertices);
    p->vertex_buffer = d->vertex_buffer_create(d, VF_XYZ_NORMAL_TEX1, p->vertex_count);
    if (!p->vertex_buffer) return 0;
    void *mem = d->vertex_buffer_lock(d, p->vertex_buffer);
    if (!mem) return 0;
    memcpy(mem, p->vertices, sizeof(PlanetVertex) * p->vertex_count);
    d->vertex_buffer_unlock(d, p->vertex_buffer);
    return 1;
}

// Takes over the texture in every case: it is released here when no object can be made, and
// otherwise belongs to the record, even when 0 is returned. Callers must not release it after the
// call.
static int planet_create(RenderDevice *d, const char *name, float radius, int rotates,
                         uint32_t stacks, uint32_t slices, Vec3 position, Texture *texture)
{
    SceneObject *o = scene_object_create(0, sizeof(PlanetRecord), name);
    if (!o) {
        if (texture) d->texture_release(d, texture);
        return 0;
    }
    PlanetRecord *p = static_cast<PlanetRecord *>(o->data);
    // The null pointers let planet_free tell what was really made if build_sphere stops halfway.
    memset(p, 0, sizeof(*p));
    p->radius = radius;
    p->rotates = rotates;
    p->stacks = stacks;
    p->slices = slices;
    p->vertex_count = sphere_vertex_count(stacks, slices);
    p->texture = texture;
    p->rotation = matrix_identity();
    o->position = position;
    // Set before the sphere is built, so that a failed build still has its vertices, buffer and
    // texture released with the object.
    o->on_free = planet_free;
    if (!build_sphere(d, p)) {
        o->remove_mark = 1;
        return 0;
    }
    // Set only after success. on_update also serves as the mark of a finished planet, which
    // planet_rotation and planet_inner_radius test before they read the record.
    o->on_update = planet_update;
    o->on_draw = planet_draw;
    return 1;
}

int planets_create(RenderDevice *d)
{
    Texture *earth_texture = nullptr, *moon_texture = nullptr;
    // Taken before any check, so the loader keeps no pointer to textures that the failure paths
    // below release.
    planet_loader_take_textures(&earth_texture, &moon_texture);
    Texture *night_texture = planet_loader_take_night();
    if (!d) return 0;
    int32_t rate = setting_number(Setting::sphere_polygon_rate);
    // Tested while still signed, since a negative rate would turn into a huge count in the cast
    // below.
    if (rate < 1 || rate > SPHERE_RATE_MAX) {
        debug_text("sphere_polygon_rate %d gives no earth", int(rate));
        if (earth_texture) d->texture_release(d, earth_texture);
        if (moon_texture) d->texture_release(d, moon_texture);
        if (night_texture) d->texture_release(d, night_texture);
        return 0;
    }
    uint32_t n = uint32_t(rate);
    // Twice as many slices as stacks gives equal angular steps both ways: a rate of 30 makes 60
    // slices, 6 degrees each. The earth's texture is not released on failure because planet_create
    // already owns it.
    if (!planet_create(d, EARTH_OBJECT_NAME, EARTH_RADIUS, 1, n, 2 * n, {0.0f, 0.0f, 0.0f},
                       earth_texture)) {
        if (moon_texture) d->texture_release(d, moon_texture);
        if (night_texture) d->texture_release(d, night_texture);
        return 0;
    }
    SceneObject *earth = scene_object_find(EARTH_OBJECT_NAME);
    // The update callback proves that the object found under this name carries a PlanetRecord
    // before its data is cast. From here on the record owns the night texture.
    if (earth && earth->on_update == planet_update)
        static_cast<PlanetRecord *>(earth->data)->night_texture = night_texture;
    else if (night_texture)
        d->texture_release(d, night_texture);
    return planet_create(d, "moon", MOON_RADIUS, 0, MOON_STACKS, MOON_SLICES, {5.0f, 0.0f, 1.0f},
                         moon_texture);
}

const Matrix &planet_rotation(const SceneObject *body)
{
    // Data of another kind of object must not be read as a PlanetRecord, hence the callback test.
    if (!body || !body->data || body->on_update != planet_update) return identity_matrix;
    return static_cast<const PlanetRecord *>(body->data)->rotation;
}

float planet_inner_radius(const SceneObject *body)
{
    if (!body || !body->data || body->on_update != planet_update) return 0.0f;
    const PlanetRecord *p = static_cast<const PlanetRecord *>(body->data);
    // Fewer bands or slices than this enclose no volume, so nothing can be hidden inside.
    if (p->stacks < 2 || p->slices < 3) return 0.0f;
    // A facet's corners lie on the sphere; its centre is nearer by the cosines of half its
    // angular height and width, taken whole here to stay on the hidden side.
    float inner = p->radius * std::cos(MATH_PI / float(p->stacks)) *
                  std::cos(2.0f * MATH_PI / float(p->slices));
    // A very coarse sphere can give a negative product, as with 3 slices, where cos(120 degrees)
    // is -0.5. The moon's 15 by 30 gives 0.24 * cos(12 degrees) squared, about 0.23.
    return inner > 0.0f ? inner : 0.0f;
}

Matrix planet_anchored_world(const SceneObject *o)
{
    return matrix_multiply(planet_rotation(o->anchor),
                           matrix_translation(o->position.x, o->position.y, o->position.z));
}

void planet_set_anchored_world(RenderDevice *d, const SceneObject *o)
{
    Matrix world = planet_anchored_world(o);
    d->set_transform(d, TRANSFORM_WORLD, &world);
}

void scene_light_apply(RenderDevice *d)
{
    Light l{};
    l.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    // Normalized to about (0.990, 0.099, -0.099), so that only the direction counts and not the
    // length of the vector.
    Vec3 dir = vec3_normalize({100.0f, 10.0f, -10.0f});
    l.direction[0] = dir.x;
    l.direction[1] = dir.y;
    l.direction[2] = dir.z;
    l.range = 100.0f;
    d->set_light(d, 0, &l);
    d->light_enable(d, 0, 1);
    d->set_render_state(d, RS_LIGHTING, 1);
}
