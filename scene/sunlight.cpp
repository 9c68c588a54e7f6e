// Sunlight: the subsolar point turned with the earth into a world-space light.
#include "scene/sunlight.h"

#include "base/settings.h"
#include "scene/geo.h"
#include "scene/planet.h"
#include "scene/sun_position.h"

#include <cstdlib>
#include <ctime>

int64_t sunlight_time()
{
    const char *fixed = getenv("PARVELA_SUN_TIME");
    if (fixed && *fixed) return strtoll(fixed, nullptr, 10);
    return int64_t(time(nullptr));
}

Vec3 sunlight_direction(const Matrix &earth_rotation, int64_t unix_seconds)
{
    float longitude, latitude;
    sun_subsolar_point(unix_seconds, &longitude, &latitude);
    Vec3 towards_sun = vec3_transform_normal(geo_direction(longitude, latitude), earth_rotation);
    return vec3_scale(vec3_normalize(towards_sun), -1.0f);
}

// Light 0 from the sun with the given strength of its diffuse colour.
static void sun_light(RenderDevice *d, const PlanetRecord *earth, float strength)
{
    Light l{};
    l.diffuse = {strength, strength, strength, 1.0f};
    Vec3 dir = sunlight_direction(earth->rotation, sunlight_time());
    l.direction[0] = dir.x;
    l.direction[1] = dir.y;
    l.direction[2] = dir.z;
    l.range = 100.0f;
    d->set_light(d, 0, &l);
}

int sunlight_begin(RenderDevice *d, const PlanetRecord *earth, Texture *night)
{
    if (!setting_number(Setting::view_sunlight)) return 0;
    sun_light(d, earth, 1.0f);
    d->set_render_state(d, RS_AMBIENT, SUNLIGHT_AMBIENT);
    if (!night) return 1;
    d->set_texture(d, 1, night);
    d->set_texture_stage_state(d, 1, TSS_COLOROP, TOP_LERP_BY_DIFFUSE);
    d->set_texture_stage_state(d, 1, TSS_COLORARG1, TA_CURRENT);
    d->set_texture_stage_state(d, 1, TSS_COLORARG2, TA_TEXTURE);
    d->set_texture_stage_state(d, 1, TSS_MIPFILTER, TEXF_LINEAR);
    d->set_texture_stage_state(d, 1, TSS_MAGFILTER, TEXF_LINEAR);
    d->set_texture_stage_state(d, 1, TSS_MINFILTER, TEXF_LINEAR);
    return 1;
}

// The lit colour of this pass is floor - fade x sin(the sun's height), clamped at 0: the whole
// floor wherever the sun is down, less and less as it climbs. Added, it lifts the night side by the
// day texture times the floor and leaves the well lit day side as it was.
void sunlight_floor(RenderDevice *d, const PlanetRecord *earth)
{
    d->set_texture(d, 1, nullptr);
    d->set_texture_stage_state(d, 1, TSS_COLOROP, TOP_DISABLE);
    sun_light(d, earth, -SUNLIGHT_FLOOR_FADE);
    d->set_render_state(d, RS_AMBIENT, SUNLIGHT_FLOOR);
    d->set_render_state(d, RS_ADDITIVE, 1);
    d->draw_primitive(d, PT_TRIANGLESTRIP, earth->vertex_buffer, 0, earth->vertex_count - 2);
    d->set_render_state(d, RS_ADDITIVE, 0);
}

void sunlight_end(RenderDevice *d)
{
    d->set_texture(d, 1, nullptr);
    d->set_texture_stage_state(d, 1, TSS_COLOROP, TOP_DISABLE);
    d->set_render_state(d, RS_AMBIENT, RENDER_AMBIENT);
    scene_light_apply(d);
}
