// The horizon of the solid earth: which points of its frame it hides from the eye, and the
// flights that draw nothing of what it hides (their trails and sparks behind it).
#include "scene/horizon.h"

#include "base/settings.h"
#include "scene/camera.h"
#include "scene/frame.h"
#include "scene/geo.h"
#include "scene/message_flight.h"
#include "scene/planet.h"
#include "scene/router_object.h"
#include "scene/scene_list.h"
#include "scene/spark.h"
#include "scene/user_point.h"
#include "tests/support/render_recording.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

class Horizons : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        settings_reset_defaults();
        setting_set_number(Setting::view_rotate, 0);
        setting_set_number(Setting::view_findroute, 0);
        d = render_device_create_recording(640, 480);
        ASSERT_EQ(planets_create(d), 1);
        earth = scene_object_find("earth");
        scene_update_all();
        standing = scene_object_create(0, 0, "standing");
        standing->anchor = earth;
        Horizon h = horizon_of(standing, 2.0f);
        towards_eye = vec3_normalize(h.eye);
    }
    void TearDown() override
    {
        scene_free_all();
        render_device_release(d);
        settings_reset_defaults();
    }
    // The point at radius r, the given angle (degrees) away from the eye's direction.
    Vec3 at(float r, float degrees)
    {
        Vec3 side = vec3_normalize(vec3_cross(towards_eye, {0.0f, 1.0f, 0.0f}));
        float a = degrees * 3.14159265f / 180.0f;
        return vec3_scale(
            vec3_add(vec3_scale(towards_eye, std::cos(a)), vec3_scale(side, std::sin(a))), r);
    }
    RenderDevice *d = nullptr;
    SceneObject *earth = nullptr, *standing = nullptr;
    Vec3 towards_eye = {};
};

// The marker height (radius 1.14) seen from the start pose: the limb of the hidden sphere and
// the horizon of a point at 1.14 lie together some 104 to 115 degrees from the eye's direction.
TEST_F(Horizons, HidesWhatLiesBehindTheEarthAndNothingElse)
{
    struct Case {
        const char *name;
        float r, degrees, reach;
        int wireframe;
        bool hidden;
    } cases[] = {
        {"facing the eye", 1.14f, 0.0f, 1.2f, 0, false},
        {"above the limb", 1.14f, 90.0f, 1.2f, 0, false},
        {"right behind", 1.14f, 180.0f, 1.2f, 0, true},
        {"well past the horizon", 1.14f, 140.0f, 1.2f, 0, true},
        {"higher than the horizon's reach", 1.3f, 180.0f, 1.2f, 0, false},
        {"a lower reach than the point", 1.14f, 180.0f, 1.1f, 0, false},
        {"the wireframe earth hides nothing", 1.14f, 180.0f, 1.2f, 1, false},
    };
    for (const Case &c : cases) {
        setting_set_number(Setting::view_wireframe, c.wireframe);
        Horizon h = horizon_of(standing, c.reach);
        EXPECT_EQ(horizon_hides(&h, at(c.r, c.degrees)), c.hidden) << c.name;
    }
    setting_set_number(Setting::view_wireframe, 0);
    // Where the bound lies: the last angle still seen and the first hidden, at 1.14.
    Horizon h = horizon_of(standing, 1.14f);
    int first_hidden = 0;
    for (int deg = 0; deg <= 180 && !first_hidden; deg++)
        if (horizon_hides(&h, at(1.14f, float(deg)))) first_hidden = deg;
    EXPECT_GE(first_hidden, 100);
    EXPECT_LE(first_hidden, 120);
    // An object on no planet, or none at all, has nothing hidden.
    SceneObject *loose = scene_object_create(0, 0, "loose");
    Horizon none = horizon_of(loose, 1.2f);
    EXPECT_FALSE(horizon_hides(&none, at(1.14f, 180.0f)));
    Horizon null = horizon_of(nullptr, 1.2f);
    EXPECT_FALSE(horizon_hides(&null, at(1.14f, 180.0f)));
}

// A flight between two markers behind the earth draws neither its trail nor its sparks, but
// flies on all the same; in front of it, or over the wireframe earth, both are drawn.
TEST_F(Horizons, AFlightBehindTheEarthDrawsNeitherTrailNorSparks)
{
    struct Case {
        const char *name;
        float degrees; // of both markers from the eye's direction
        int wireframe;
        bool drawn;
    } cases[] = {
        {"behind", 170.0f, 0, false},
        {"in front", 10.0f, 0, true},
        {"behind the wireframe earth", 170.0f, 1, true},
    };
    uint32_t id = 1;
    for (const Case &c : cases) {
        setting_set_number(Setting::view_wireframe, c.wireframe);
        float lon[2], lat[2];
        for (int k = 0; k < 2; k++) {
            Vec3 p = at(1.0f, c.degrees + (k ? 5.0f : -5.0f));
            point_to_geo(p, &lon[k], &lat[k]);
            ASSERT_EQ(user_point_create(id + k, "u", lon[k], lat[k], GEO_MARKER_HEIGHT, earth, 10,
                                        200, 30),
                      1);
        }
        ASSERT_EQ(
            message_flight_create(user_point_find(id), user_point_find(id + 1), earth, "", 0, "u"),
            1);
        SceneObject *flight = scene_list_head();
        while (flight->next)
            flight = flight->next;
        auto *f = static_cast<MessageFlight *>(flight->data);
        for (int i = 0; i < 3; i++) {
            scene_update_all();
            draw_frame(d);
        }
        ASSERT_EQ(f->trail.count, 3) << c.name << ": it flies on";
        render_recording(d)->calls.clear();
        draw_frame(d);
        int trail = 0, sparks = 0;
        for (const RecordedCall *call : render_recording_calls(d, REC_DRAW_PRIMITIVE)) {
            trail += call->object == f->trail_buffer;
            sparks += call->object == f->vertex_buffer;
        }
        EXPECT_EQ(trail > 0, c.drawn) << c.name;
        EXPECT_EQ(sparks, c.drawn ? 1 : 0) << c.name;
        scene_mark_group(SCENE_GROUP_USER_POINTS);
        flight->remove_mark = 1;
        scene_update_all();
        id += 2;
    }
}

// Whether the straight way from the eye to p crosses the sphere of radius inner (the planet's
// frame): the ray's own test, apart from the horizon's angles.
bool ray_blocked(Vec3 eye, Vec3 p, float inner)
{
    Vec3 d = vec3_sub(p, eye);
    float a = vec3_dot(d, d), b = 2.0f * vec3_dot(eye, d), c = vec3_dot(eye, eye) - inner * inner;
    float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f) return false;
    float t = (-b - std::sqrt(disc)) / (2.0f * a);
    return t > 0.0f && t < 1.0f;
}

// Router stars and links draw nothing of what lies behind the earth: a star wholly behind it
// not at all, a link only the runs of segments with an end in sight; every segment left out is
// hidden by the sphere the facets hide, whichever way the link runs. Over the wireframe earth
// all of it is drawn.
TEST_F(Horizons, RoutersAndLinksDrawOnlyWhatMayShow)
{
    struct Case {
        const char *name;
        float from, to; // degrees of the two routers from the eye's direction
        int wireframe;
        bool from_star, to_star;
        int segments_min, segments_max; // of the link, drawn
    } cases[] = {
        {"both behind", 150.0f, 175.0f, 0, false, false, 0, 0},
        {"both in front", 10.0f, 40.0f, 0, true, true, ROUTE_LINK_SEGMENTS, ROUTE_LINK_SEGMENTS},
        {"front to back", 60.0f, 175.0f, 0, true, false, 1, ROUTE_LINK_SEGMENTS - 1},
        {"back to front", 175.0f, 60.0f, 0, false, true, 1, ROUTE_LINK_SEGMENTS - 1},
        {"behind the wireframe earth", 150.0f, 175.0f, 1, true, true, ROUTE_LINK_SEGMENTS,
         ROUTE_LINK_SEGMENTS},
    };
    int32_t id = 1;
    for (const Case &c : cases) {
        setting_set_number(Setting::view_wireframe, c.wireframe);
        RouterEntry ends[2] = {{id, 0, 0}, {id + 1, 0, 0}};
        point_to_geo(at(1.0f, c.from), &ends[0].longitude, &ends[0].latitude);
        point_to_geo(at(1.0f, c.to), &ends[1].longitude, &ends[1].latitude);
        SceneObject *stars[2] = {router_object_create(&ends[0], earth),
                                 router_object_create(&ends[1], earth)};
        RtiEntry rti = {id, id + 1};
        SceneObject *link = route_link_object_create(&rti, earth);
        ASSERT_TRUE(stars[0] && stars[1] && link && link->on_draw) << c.name;
        const auto *l = static_cast<const RouteLinkObject *>(link->data);
        render_recording(d)->calls.clear();
        for (SceneObject *o : {stars[0], stars[1], link})
            o->on_draw(o);
        bool star_drawn[2] = {false, false}, link_drawn[ROUTE_LINK_SEGMENTS] = {};
        for (const RecordedCall *call : render_recording_calls(d, REC_DRAW_PRIMITIVE)) {
            for (int k = 0; k < 2; k++)
                star_drawn[k] |= call->object ==
                                 static_cast<const RouterObject *>(stars[k]->data)->vertex_buffer;
            if (call->object != l->vertex_buffer) continue;
            for (uint32_t s = call->start / 2; s < call->start / 2 + call->value; s++)
                if (s < uint32_t(ROUTE_LINK_SEGMENTS)) link_drawn[s] = true;
        }
        EXPECT_EQ(star_drawn[0], c.from_star) << c.name;
        EXPECT_EQ(star_drawn[1], c.to_star) << c.name;
        int drawn = 0;
        Vec3 eye = horizon_of(standing, 2.0f).eye;
        float inner = planet_inner_radius(earth);
        for (int s = 0; s < ROUTE_LINK_SEGMENTS; s++) {
            drawn += link_drawn[s];
            if (link_drawn[s]) continue;
            EXPECT_TRUE(ray_blocked(eye, l->starts[s], inner) &&
                        ray_blocked(eye, l->ends[s], inner))
                << c.name << ": segment " << s << " is left out but shows";
        }
        EXPECT_GE(drawn, c.segments_min) << c.name;
        EXPECT_LE(drawn, c.segments_max) << c.name;
        for (SceneObject *o : {stars[0], stars[1], link})
            o->remove_mark = 1;
        scene_update_all();
        id += 2;
    }
}

} // namespace
