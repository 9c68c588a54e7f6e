// The horizon of the solid earth: which points of its frame it hides from the eye, and the
// flights that draw nothing of what it hides (their trails and sparks behind it).
#include "horizon.h"

#include "base/settings.h"
#include "camera.h"
#include "frame.h"
#include "geo.h"
#include "message_flight.h"
#include "planet.h"
#include "scene_list.h"
#include "spark.h"
#include "tests/support/render_recording.h"
#include "user_point.h"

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

} // namespace
