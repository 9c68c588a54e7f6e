// Marker selection over the scene list's user markers, the view flight's highlight reset, and
// the coordinate picker "cn" driven by the pass's clicks on a recording device.
#include "scene/camera.h"
#include "scene/geo.h"
#include "scene/input.h"
#include "scene/picking.h"
#include "scene/render_device.h"
#include "scene/scene_list.h"
#include "scene/text_overlay.h"
#include "scene/user_point.h"
#include "tests/support/render_recording.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{

// Tests marker picking and the coordinate picker through their effects on scene objects and on a
// recording device. The marker tests build user markers by hand and query with a point; the
// highlight flag is kept in the marker's data block. The picker tests feed mouse events through
// the input module and then run the draw handlers, as the picker does its work while drawing.
// Scene list, camera, input and callback are shared by the whole program, so the fixtures and
// tests put them back.
SceneObject *add_marker(uint32_t id, float lon, float lat)
{
    std::string name = "upoint_" + std::to_string(id);
    SceneObject *o = scene_object_create(0, sizeof(UserPoint), name.c_str());
    UserPoint *u = static_cast<UserPoint *>(o->data);
    std::memset(u, 0, sizeof *u);
    u->user_id = id;
    u->longitude = lon;
    u->latitude = lat;
    u->height = GEO_MARKER_HEIGHT;
    u->direction = geo_direction(lon, lat);
    o->group = SCENE_GROUP_USER_POINTS;
    return o;
}

int highlighted(SceneObject *o)
{
    return static_cast<UserPoint *>(o->data)->highlighted;
}

struct PickingTest : ::testing::Test {
    void TearDown() override
    {
        scene_free_all();
    }
};

// The marker and the query points differ in y alone, so the distances are 0.26 and 0.27. The first
// still selects and the second does not, which also shows that a miss drops the previous
// selection.
TEST_F(PickingTest, SelectionReachesExactlyTheRadius)
{
    SceneObject *m = add_marker(1, 0, 0); // direction (0, 0, -1)
    EXPECT_EQ(marker_select_at({0, 0.26f, -1}), m);
    EXPECT_EQ(highlighted(m), 1);
    EXPECT_EQ(selected_marker(), m);
    EXPECT_EQ(marker_select_at({0, 0.27f, -1}), nullptr);
    EXPECT_EQ(highlighted(m), 0); // the old highlight is cleared
    EXPECT_EQ(selected_marker(), nullptr);
}

// Both markers at (10, 10) are equally far from the first query, so a tie must go to the one
// created first. The second query lies 0.1 degrees from near and 1.9 from the others, so a closer
// marker must beat older ones.
TEST_F(PickingTest, TheNearestWinsAndTheOlderOneOnATie)
{
    SceneObject *older = add_marker(1, 10, 10);
    SceneObject *newer = add_marker(2, 10, 10);
    SceneObject *near = add_marker(3, 12, 10);
    Vec3 at_first = geo_direction(10, 10);
    EXPECT_EQ(marker_select_at(at_first), older);
    EXPECT_EQ(highlighted(newer), 0);
    EXPECT_EQ(marker_select_at(geo_direction(11.9f, 10)), near);
    EXPECT_EQ(highlighted(older), 0);
}

TEST_F(PickingTest, OnlyUserMarkersTakePart)
{
    // This object has a fitting data block and a direction exactly on the query point, yet it
    // lacks the user marker group. The selection must go by group and must not touch its data.
    SceneObject *other = scene_object_create(0, sizeof(UserPoint), "router_1");
    std::memset(other->data, 0, sizeof(UserPoint));
    static_cast<UserPoint *>(other->data)->direction = {0, 0, -1};
    scene_object_create(0, 0, "upoint_9")->group = SCENE_GROUP_USER_POINTS; // no data block
    EXPECT_EQ(marker_select_at({0, 0, -1}), nullptr);
    EXPECT_EQ(static_cast<UserPoint *>(other->data)->highlighted, 0);
}

TEST_F(PickingTest, AViewFlightClearsTheHighlightWhenItStartsAndEnds)
{
    SceneObject *m = add_marker(1, 0, 0);
    marker_select_at({0, 0, -1});
    camera_fly_to(0, 0);
    EXPECT_EQ(highlighted(m), 0);
    EXPECT_EQ(camera_state()->view_flight, 1);
    // Set again by hand, because the start of the flight has already cleared it; otherwise the
    // clearing at the end could not be seen.
    static_cast<UserPoint *>(m->data)->highlighted = 1;
    while (camera_state()->view_flight)
        camera_view_flight_step();
    EXPECT_EQ(highlighted(m), 0);
    // The fixture frees scene objects but leaves the camera alone, so the flown camera is reset
    // here for later tests.
    camera_init(camera_state());
}

TEST(GeoFields, ConfigurationFieldsOfACoordinate)
{
    // The fraction .7667 times 60 gives minute 46 with about 0.002 left, which is 0.1 seconds and
    // is cut to 0. Floats near 139 are about 0.000015 apart, hence millionths of 139766693 instead
    // of 139766700.
    GeoFields f = geo_fields(139.7667f);
    EXPECT_EQ(f.degrees, 139);
    EXPECT_EQ(f.minutes, 46);
    EXPECT_EQ(f.seconds, 0);
    EXPECT_EQ(f.millionths, 139766693); // the float nearest 139.7667
    EXPECT_EQ(geo_fields(-0.5f).millionths, -500000);
}

int hovered(SceneObject *o)
{
    return static_cast<UserPoint *>(o->data)->hovered;
}

// The hover follows the selection's rule (nearest within the radius, the older on a tie) but
// leaves the selection alone; no point hovers nothing.
TEST_F(PickingTest, HoverMarksTheMarkerAClickWouldPick)
{
    SceneObject *older = add_marker(1, 10, 10);
    SceneObject *newer = add_marker(2, 10, 10);
    SceneObject *near = add_marker(3, 12, 10);
    static_cast<UserPoint *>(newer->data)->highlighted = 1; // selected by Find, say
    struct Case {
        Vec3 at;
        bool none;
        SceneObject *expected;
    } cases[] = {
        {geo_direction(10, 10), false, older},
        {geo_direction(11.9f, 10), false, near},
        {geo_direction(60, 10), false, nullptr}, // too far from them all
        {geo_direction(10, 10), true, nullptr},
    };
    for (const Case &c : cases) {
        SceneObject *got = marker_hover_at(c.none ? nullptr : &c.at);
        EXPECT_EQ(got, c.expected);
        for (SceneObject *m : {older, newer, near})
            EXPECT_EQ(hovered(m), m == c.expected ? 1 : 0);
        EXPECT_EQ(highlighted(newer), 1);
        EXPECT_EQ(selected_marker(), newer);
    }
}

// The coordinate picker with a recording device, an "earth" and the start camera.
struct PickerTest : ::testing::Test {
    RenderDevice *d = nullptr;
    static int ends, picked;
    static float lon, lat;
    static void on_end(int p, float lo, float la)
    {
        ends++;
        picked = p;
        lon = lo;
        lat = la;
    }
    void SetUp() override
    {
        d = render_device_create_recording(640, 480);
        render_device_set_projection(d);
        Matrix view = matrix_look_at_lh({0, 0, -4}, {0, 0, 0}, {0, 1, 0});
        d->set_transform(d, TRANSFORM_VIEW, &view);
        ends = picked = 0;
        coordinate_picker_set_callback(on_end);
        input_reset();
        input_set_foreground(1);
        input_set_drawing_size(640, 480);
        text_overlay_clear();
    }
    void TearDown() override
    {
        scene_free_all();
        render_device_release(d);
        coordinate_picker_set_callback(nullptr);
    }
    // One pass: the cursor goes to (x, y), then the button goes down, the update pass runs
    // and, unless the pacer skips the frame, the frame draws.
    void pass_with_click(int x, int y, int button, bool drawn = true)
    {
        input_event_motion(1, 1, x, y);
        read_mouse();
        if (button >= 0) input_event_button(button, 1);
        read_mouse();
        text_overlay_clear();
        for (SceneObject *o = scene_list_head(); o; o = o->next)
            if (o->on_update && !o->remove_mark) o->on_update(o);
        if (!drawn) return;
        for (SceneObject *o = scene_list_head(); o; o = o->next)
            if (o->on_draw) o->on_draw(o);
    }
    SceneObject *picker()
    {
        return scene_object_find(COORDINATE_PICKER_NAME);
    }
};
int PickerTest::ends, PickerTest::picked;
float PickerTest::lon, PickerTest::lat;

TEST_F(PickerTest, NeedsTheEarth)
{
    EXPECT_EQ(coordinate_picker_create(255, 255, 255), 0);
    EXPECT_EQ(picker(), nullptr);
}

TEST_F(PickerTest, LeftClickOnTheGlobeReportsTheCoordinateAndEnds)
{
    SceneObject *earth = scene_object_create(0, 0, "earth");
    ASSERT_EQ(coordinate_picker_create(255, 255, 255), 1);
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(picker()->anchor, earth);
    EXPECT_EQ(coordinate_picker_active(), 1);

    pass_with_click(360, 200, -1); // hovering draws the line and asks
    ASSERT_EQ(text_overlay_count(), 1);
    EXPECT_STREQ(text_overlay_slots()[0].text, "Please click a coordinate where you are.");
    auto draws = render_recording_calls(d, REC_DRAW_PRIMITIVE);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->primitive, PT_LINELIST);
    EXPECT_EQ(draws[0]->value, 1u);
    EXPECT_NEAR(draws[0]->draw.material.diffuse.r, 255 / 256.0f, 1e-6f);
    EXPECT_NEAR(draws[0]->draw.material.emissive.g, 1.0f, 1e-6f);
    EXPECT_EQ(ends, 0);

    pass_with_click(360, 200, 0);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(picked, 1);
    Vec3 hit;
    Matrix proj = render_device_transform(d, TRANSFORM_PROJECTION);
    ASSERT_EQ(
        pick_ray_sphere(360, 200, 640, 480, proj, render_device_transform(d, TRANSFORM_VIEW), &hit),
        1);
    float want_lon, want_lat;
    point_to_geo(hit, &want_lon, &want_lat);
    EXPECT_NEAR(lon, want_lon, 1e-4f);
    EXPECT_NEAR(lat, want_lat, 1e-4f);
    EXPECT_EQ(picker()->remove_mark, 1);
    EXPECT_EQ(coordinate_picker_active(), 0);
    scene_update_all();
    EXPECT_EQ(picker(), nullptr);
}

TEST_F(PickerTest, RightClickEndsWithoutACoordinateAndClicksOffTheGlobeAreIgnored)
{
    scene_object_create(0, 0, "earth");
    ASSERT_EQ(coordinate_picker_create(200, 100, 0), 1);
    pass_with_click(2, 2, 0); // off the globe: no line, no end
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(render_recording_calls(d, REC_DRAW_PRIMITIVE).size(), 0u);
    EXPECT_EQ(text_overlay_count(), 1); // the prompt still shows
    EXPECT_EQ(picker()->remove_mark, 0);
    // Releases the left button, so that the next pass carries the right press alone. That press
    // lands on the middle of the globe and still reports no coordinate.
    input_event_button(0, 0);
    pass_with_click(320, 240, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(picked, 0);
    EXPECT_EQ(picker()->remove_mark, 1);
}

// A click beside the globe leaves the picker waiting and is noted (for the status line) until a
// click hits the globe; hovering beside it notes nothing, and a new picker starts clean.
TEST_F(PickerTest, AClickBesideTheGlobeIsNotedUntilOneHits)
{
    scene_object_create(0, 0, "earth");
    ASSERT_EQ(coordinate_picker_create(255, 255, 255), 1);
    pass_with_click(2, 2, -1);
    EXPECT_EQ(coordinate_picker_missed(), 0);
    pass_with_click(2, 2, 0);
    EXPECT_EQ(coordinate_picker_missed(), 1);
    EXPECT_EQ(coordinate_picker_active(), 1);
    input_event_button(0, 0);
    pass_with_click(3, 3, -1); // the note stays while the cursor only moves
    EXPECT_EQ(coordinate_picker_missed(), 1);
    pass_with_click(360, 200, 0);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(coordinate_picker_missed(), 0);
    scene_update_all();

    ASSERT_EQ(coordinate_picker_create(255, 255, 255), 1);
    input_event_button(0, 0);
    pass_with_click(2, 2, 0);
    EXPECT_EQ(coordinate_picker_missed(), 1);
    coordinate_picker_cancel(); // a city chosen instead: no picker, no note
    EXPECT_EQ(coordinate_picker_missed(), 0);
    scene_update_all();
    ASSERT_EQ(coordinate_picker_create(255, 255, 255), 1);
    EXPECT_EQ(coordinate_picker_missed(), 0);
}

// A busy machine skips frames; a click in a pass without one is not lost.
TEST_F(PickerTest, AClickInAPassThatDrawsNoFrameStillPicks)
{
    scene_object_create(0, 0, "earth");
    ASSERT_EQ(coordinate_picker_create(255, 255, 255), 1);
    pass_with_click(360, 200, -1);
    pass_with_click(360, 200, 0, false);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(picked, 1);
    EXPECT_EQ(coordinate_picker_active(), 0);
}

TEST_F(PickerTest, AFailedLineBufferLeavesNoPickingRunning)
{
    // With the earth present, the failure can come from the line buffer alone. The object already
    // exists by then, so it is marked and waits for the scene update.
    scene_object_create(0, 0, "earth");
    render_recording(d)->fail_vertex_buffers = 1;
    EXPECT_EQ(coordinate_picker_create(255, 255, 255), 0);
    EXPECT_EQ(coordinate_picker_active(), 0);
    pass_with_click(320, 240, 0); // a marked picker draws nothing
    EXPECT_EQ(ends, 0);
    scene_update_all();
    EXPECT_EQ(picker(), nullptr);
}

// The pass's hover at the cursor: over the globe's middle the marker there stands out; over
// the menus or a dialog (the UI has the mouse) or outside the drawing area none does.
TEST_F(PickerTest, HoverStepFollowsTheCursorOverTheScene)
{
    scene_object_create(0, 0, "earth");
    SceneObject *m = add_marker(1, 0, 0); // faces the camera
    struct Case {
        int x, y, scene_has_mouse, hovered;
    } cases[] = {
        {320, 240, 1, 1}, {320, 240, 0, 0}, {5, 5, 1, 0}, {320, 240, 1, 1}, {700, 240, 1, 0},
    };
    for (const Case &c : cases) {
        input_set_foreground_parts(c.scene_has_mouse, 1);
        input_event_motion(1, 1, c.x, c.y);
        read_mouse();
        marker_hover_step();
        EXPECT_EQ(hovered(m), c.hovered) << c.x << "," << c.y << " " << c.scene_has_mouse;
        EXPECT_EQ(highlighted(m), 0);
    }
}

} // namespace
