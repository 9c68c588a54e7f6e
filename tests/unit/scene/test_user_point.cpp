// User markers: creation from the join handler's values, lookup and removal by id, the drawn
// line, and the blinking of a selected marker.
#include "scene/camera.h"
#include "scene/geo.h"
#include "scene/marker_hooks.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"
#include "scene/user_point.h"
#include "tests/support/render_recording.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{

// Creates user markers above a plain "earth" object, draws them through their on_draw callbacks
// and reads the lines back from a recording device. This value is what the installed send_request
// hook answers; together with the camera's view_flight it decides whether a selected marker
// blinks, so SetUp resets both. Removal by id takes effect at once, while marking the group waits
// for the next scene_update_all.
int g_send_request;
int send_request()
{
    return g_send_request;
}

struct UserPointTest : ::testing::Test {
    RenderDevice *device = nullptr;
    SceneObject *earth = nullptr;

    void SetUp() override
    {
        // The device has to exist before any marker, because creating a marker also creates its
        // vertex buffer.
        device = render_device_create_recording(640, 480);
        earth = scene_object_create(0, 0, "earth");
        g_send_request = 0;
        MarkerHooks hooks = {};
        hooks.send_request = send_request;
        marker_hooks_install(&hooks);
        camera_state()->view_flight = 0;
    }
    void TearDown() override
    {
        // Markers hold vertex buffers of this device, so they are freed before it is released.
        scene_free_all();
        render_device_release(device);
        marker_hooks_install(nullptr);
    }
    // Draws every object once; returns how many lines the marker's buffer drew.
    size_t draw_once(const UserPoint *u)
    {
        // Calls of an earlier draw would otherwise be counted again.
        render_recording(device)->calls.clear();
        for (SceneObject *o = scene_list_head(); o; o = o->next)
            if (o->on_draw) o->on_draw(o);
        // Only primitives from this marker's own buffer count, whatever else the scene draws.
        size_t n = 0;
        for (const RecordedCall *c : render_recording_calls(device, REC_DRAW_PRIMITIVE))
            n += c->object == u->vertex_buffer;
        return n;
    }
};

TEST_F(UserPointTest, JoinAtTokyoShowsALineEndingAtRadius114)
{
    // The product with 0.000001 gives 139.7 and 35.6 degrees, the values the expected direction is
    // computed from below.
    int32_t lon = 139700000, lat = 35600000; // as sent, millionths of a degree
    ASSERT_EQ(user_point_create(77, "alice", lon * 0.000001f, lat * 0.000001f, GEO_MARKER_HEIGHT,
                                earth, 255, 128, 0),
              1);
    SceneObject *o = user_point_find(77);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->name, "upoint_77");
    EXPECT_EQ(o->group, SCENE_GROUP_USER_POINTS);
    EXPECT_EQ(o->anchor, earth);
    UserPoint *u = user_point_data(o);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->nickname, "alice");
    EXPECT_EQ(u->highlighted, 0);
    Vec3 dir = geo_direction(139.7f, 35.6f);
    EXPECT_NEAR(u->direction.x, dir.x, 1e-6);
    EXPECT_NEAR(u->direction.z, dir.z, 1e-6);

    EXPECT_EQ(draw_once(u), 1u);
    const RecordedCall *draw = render_recording_calls(device, REC_DRAW_PRIMITIVE)[0];
    EXPECT_EQ(draw->primitive, PT_LINELIST);
    EXPECT_EQ(draw->value, 1u);
    // Diffuse is scaled by 256 and emissive by 255, so a full channel is 0.996 in the one and 1.0
    // in the other.
    EXPECT_FLOAT_EQ(draw->draw.material.diffuse.r, 255 / 256.0f);
    EXPECT_FLOAT_EQ(draw->draw.material.emissive.g, 128 / 255.0f);
    EXPECT_FLOAT_EQ(draw->draw.material.emissive.b, 0.0f);
    EXPECT_FLOAT_EQ(draw->draw.material.ambient.g, 0.0f);
    // The lock gives access to the vertices the marker wrote: a line's base comes first, its tip
    // second. Each lock is paired with an unlock.
    Vec3 *v = static_cast<Vec3 *>(device->vertex_buffer_lock(device, u->vertex_buffer));
    EXPECT_EQ(vec3_length(v[0]), 0.0f);
    EXPECT_NEAR(vec3_length(v[1]), 1.14f, 1e-5);
    Vec3 tip = vec3_normalize(v[1]);
    EXPECT_NEAR(tip.x, dir.x, 1e-5);
    EXPECT_NEAR(tip.y, dir.y, 1e-5);
    device->vertex_buffer_unlock(device, u->vertex_buffer);

    // No update pass is needed here: the marker is gone on the next line, and its anchor stays.
    user_point_remove(77);
    EXPECT_EQ(user_point_find(77), nullptr);
    EXPECT_EQ(scene_object_find("earth"), earth);
}

// A highlighted marker (the selected one) and a hovered one (the one a click would pick) reach
// twice as high above the surface and are three pixels wide; the others stay thin. Above a plain
// object (no solid planet) both run from the centre.
TEST_F(UserPointTest, AHighlightedMarkerIsTallerAndWider)
{
    ASSERT_EQ(user_point_create(5, "bob", 10.0f, 20.0f, GEO_MARKER_HEIGHT, earth, 150, 60, 230), 1);
    UserPoint *u = user_point_data(user_point_find(5));
    // start is the first vertex of the drawn pair, with the base at start and the tip at start +
    // 1. The thin line uses the pair at 2, the wide one the pair at 6. Doubling the height of 0.14
    // moves the tip from 1.14 to 1.28; selected and hovered together do not add up.
    struct Case {
        int highlighted, hovered;
        uint32_t start, width;
        float tip_radius;
    } cases[] = {{0, 0, 2, 0, 1.14f},
                 {1, 0, 6, USER_POINT_HIGHLIGHT_WIDTH, 1.28f},
                 {0, 1, 6, USER_POINT_HIGHLIGHT_WIDTH, 1.28f},
                 {1, 1, 6, USER_POINT_HIGHLIGHT_WIDTH, 1.28f}};
    for (const Case &c : cases) {
        u->highlighted = c.highlighted;
        u->hovered = c.hovered;
        // The assertion also guards the index 0 on the next line, which needs at least one
        // recorded primitive.
        ASSERT_EQ(draw_once(u), 1u);
        const RecordedCall *draw = render_recording_calls(device, REC_DRAW_PRIMITIVE)[0];
        EXPECT_EQ(draw->start, c.start);
        EXPECT_EQ(draw->draw.render_states[RS_LINEWIDTH], c.width);
        Vec3 *v = static_cast<Vec3 *>(device->vertex_buffer_lock(device, u->vertex_buffer));
        EXPECT_EQ(vec3_length(v[c.start]), 0.0f);
        EXPECT_NEAR(vec3_length(v[c.start + 1]), c.tip_radius, 1e-5);
        device->vertex_buffer_unlock(device, u->vertex_buffer);
    }
    // This reads the device's current state, not the copy kept with the recorded call. The last
    // case drew a wide line, so a width that was not reset would show here.
    EXPECT_EQ(device->render_states[RS_LINEWIDTH], 0u); // given back after the wide line
}

TEST_F(UserPointTest, LongNicknameIsCutAndOtherObjectsAreNoMarkers)
{
    std::string name(40, 'n');
    ASSERT_EQ(user_point_create(1, name.c_str(), 0, 0, 500, earth, 1, 2, 3), 1);
    // 40 characters are cut to 32, and the creation still succeeds.
    EXPECT_EQ(std::strlen(user_point_data(user_point_find(1))->nickname), 32u);
    // Callers can pass any scene object, or none, and tell a marker by the non-null result.
    EXPECT_EQ(user_point_data(earth), nullptr);
    EXPECT_EQ(user_point_data(nullptr), nullptr);
    user_point_remove(2); // no such marker: nothing happens
    EXPECT_NE(user_point_find(1), nullptr);
}

TEST_F(UserPointTest, LogoutMarksEveryMarkerAndNothingElse)
{
    user_point_create(1, "a", 0, 0, 500, earth, 1, 2, 3);
    user_point_create(2, "b", 10, 10, 500, earth, 1, 2, 3);
    scene_mark_group(SCENE_GROUP_USER_POINTS);
    scene_update_all();
    EXPECT_EQ(user_point_find(1), nullptr);
    EXPECT_EQ(user_point_find(2), nullptr);
    EXPECT_EQ(scene_list_head(), earth);
}

TEST_F(UserPointTest, NoVertexBufferFailsAndMarksTheObject)
{
    // Set before the creation, since that is when the buffer is requested.
    render_recording(device)->fail_vertex_buffers = 1;
    EXPECT_EQ(user_point_create(5, "x", 0, 0, 500, earth, 1, 2, 3), 0);
    // The object is already in the list when the buffer fails. It stays there with its mark, so a
    // lookup still finds it until the next update pass frees it.
    SceneObject *o = user_point_find(5);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->remove_mark, 1);
    scene_update_all();
    EXPECT_EQ(user_point_find(5), nullptr);
}

TEST_F(UserPointTest, ASelectedMarkerBlinksOnlyWhilePickingOrFlying)
{
    user_point_create(1, "a", 0, 0, 500, earth, 1, 2, 3);
    UserPoint *u = user_point_data(user_point_find(1));
    u->highlighted = 1;
    EXPECT_EQ(draw_once(u) + draw_once(u), 2u); // selected but idle: always shown

    // From here the hook reports a request, and the selected marker is shown on every second draw,
    // starting with a shown one.
    g_send_request = 1;
    std::string shown;
    for (int frame = 0; frame < 6; frame++)
        shown += draw_once(u) ? '1' : '0';
    EXPECT_EQ(shown, "101010");

    g_send_request = 0;
    // The flight alone is enough: the hook answers 0 again. The six frames before ended on a
    // hidden one, so this run starts shown.
    camera_state()->view_flight = 1;
    shown.clear();
    for (int frame = 0; frame < 4; frame++)
        shown += draw_once(u) ? '1' : '0';
    EXPECT_EQ(shown, "1010");

    // view_flight is still 1, so only the missing selection keeps the marker from blinking.
    u->highlighted = 0; // an unselected marker never blinks, nor does a hovered one
    u->hovered = 1;
    EXPECT_EQ(draw_once(u) + draw_once(u), 2u);
}

} // namespace
