// The hand on the globe and the wheel: the grabbed point stays under the cursor, the wheel
// zooms at the cursor within the distance limits; and the left button's way from click to drag.
#include "scene/camera.h"
#include "scene/render_device.h"
#include "tests/unit/scene/expect_vec.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace
{

constexpr int W = 640, H = 480;

struct HandTest : ::testing::Test {
    CameraState cam;
    CameraLens lens;
    void SetUp() override
    {
        camera_init(&cam);
        lens = {matrix_perspective_fov_lh(RENDER_FOV_Y, (float)W / H, RENDER_Z_NEAR, RENDER_Z_FAR),
                W, H};
    }
    Vec3 under(float x, float y)
    {
        Vec3 p = {0, 0, 0};
        EXPECT_TRUE(camera_globe_hit(&cam, &lens, x, y, &p)) << x << "," << y;
        return p;
    }
};

TEST_F(HandTest, TheGrabbedPointStaysUnderTheCursor)
{
    struct Case {
        const char *name;
        float from_x, from_y, to_x, to_y;
        int steps;
    } cases[] = {
        {"across", 320, 240, 400, 240, 1},
        {"up and to the left", 350, 300, 290, 200, 1},
        {"in many small moves", 300, 250, 380, 180, 20},
        {"from the edge to the middle", 250, 240, 320, 240, 5},
    };
    for (const Case &c : cases) {
        SetUp();
        Vec3 grabbed = under(c.from_x, c.from_y);
        float distance = vec3_length(cam.eye);
        for (int i = 1; i <= c.steps; i++) {
            float f = (float)i / c.steps;
            EXPECT_EQ(camera_drag_to(&cam, &lens, grabbed, c.from_x + f * (c.to_x - c.from_x),
                                     c.from_y + f * (c.to_y - c.from_y)),
                      1)
                << c.name;
        }
        Vec3 now = under(c.to_x, c.to_y);
        expect_vec(now, grabbed.x, grabbed.y, grabbed.z, 2e-3f);
        EXPECT_NEAR(vec3_length(cam.eye), distance, 1e-4f) << c.name;
        // Still looking at the centre: a turn, not a pan.
        expect_vec(cam.target, 0, 0, 0, 1e-4f);
    }
}

TEST_F(HandTest, AHandOnAPannedViewAndOffTheGlobe)
{
    cam.target = {0.3f, -0.2f, 0.0f}; // as the A key leaves it
    cam.eye = {0.3f, -0.2f, -4.0f};
    cam.view = matrix_look_at_lh(cam.eye, cam.target, {0, 1, 0});
    Vec3 grabbed = under(330, 250);
    ASSERT_EQ(camera_drag_to(&cam, &lens, grabbed, 280, 210), 1);
    Vec3 now = under(280, 210);
    expect_vec(now, grabbed.x, grabbed.y, grabbed.z, 2e-3f);
    // Off the globe the cursor holds its rim: the globe still turns, the eye keeps its distance.
    Matrix before = cam.view;
    float distance = vec3_length(cam.eye);
    Vec3 miss;
    ASSERT_FALSE(camera_globe_hit(&cam, &lens, 630, 20, &miss));
    EXPECT_EQ(camera_drag_to(&cam, &lens, grabbed, 630, 20), 1);
    EXPECT_NE(std::memcmp(&before, &cam.view, sizeof before), 0);
    EXPECT_NEAR(vec3_length(cam.eye), distance, 1e-4f);
    // Where the cursor already shows the grabbed point nothing turns.
    Vec3 here = under(320, 240);
    EXPECT_EQ(camera_drag_to(&cam, &lens, here, 320, 240), 0);
}

TEST_F(HandTest, TheWheelZoomsAtTheCursor)
{
    struct Case {
        const char *name;
        float x, y;
        int notches;
    } cases[] = {
        {"nearer at the middle", 320, 240, 1},
        {"nearer at a point off the middle", 360, 200, 2},
        {"farther", 300, 260, -1},
        {"farther by three", 320, 240, -3},
    };
    for (const Case &c : cases) {
        SetUp();
        Vec3 point = under(c.x, c.y);
        Vec3 forward = matrix_view_forward(cam.view);
        float way = vec3_length(vec3_sub(point, cam.eye));
        ASSERT_EQ(camera_zoom_at(&cam, &lens, c.notches, c.x, c.y), 1) << c.name;
        EXPECT_NEAR(vec3_length(vec3_sub(point, cam.eye)),
                    way * std::pow(CAMERA_ZOOM_STEP, (float)c.notches), 1e-3f)
            << c.name;
        Vec3 now = under(c.x, c.y);
        expect_vec(now, point.x, point.y, point.z, 1e-3f);
        Vec3 f = matrix_view_forward(cam.view);
        expect_vec(f, forward.x, forward.y, forward.z, 1e-5f); // moved, not turned
    }
}

TEST_F(HandTest, TheWheelStopsAtTheDistanceLimits)
{
    for (int i = 0; i < 100; i++)
        camera_zoom_at(&cam, &lens, 3, 320, 240);
    EXPECT_NEAR(vec3_length(cam.eye), CAMERA_ZOOM_NEAREST, 1e-4f);
    EXPECT_EQ(camera_zoom_at(&cam, &lens, 1, 320, 240), 0);
    for (int i = 0; i < 100; i++)
        camera_zoom_at(&cam, &lens, -5, 320, 240);
    EXPECT_NEAR(vec3_length(cam.eye), CAMERA_ZOOM_FARTHEST, 1e-3f);
    EXPECT_EQ(camera_zoom_at(&cam, &lens, -1, 320, 240), 0);
    EXPECT_EQ(camera_zoom_at(&cam, &lens, 0, 320, 240), 0);
    // Off the globe the wheel goes by the way to its surface.
    camera_init(&cam);
    Vec3 miss;
    ASSERT_FALSE(camera_globe_hit(&cam, &lens, 10, 10, &miss));
    // Nearer off the globe goes toward where the ray passes it, never past.
    for (int i = 0; i < 50; i++) {
        float before = vec3_length(cam.eye);
        camera_zoom_at(&cam, &lens, 1, 10, 10);
        EXPECT_LE(vec3_length(cam.eye), before + 1e-5f) << i;
    }
    EXPECT_LT(vec3_length(cam.eye), 4.0f);
    ASSERT_EQ(camera_zoom_at(&cam, &lens, -2, 10, 10), 1);
    // An eye the keys brought nearer than the limit can still back away, not come nearer.
    camera_init(&cam);
    cam.eye = {0, 0, -1.02f};
    cam.view = matrix_look_at_lh(cam.eye, cam.target, {0, 1, 0});
    EXPECT_EQ(camera_zoom_at(&cam, &lens, 1, 320, 240), 0);
    EXPECT_EQ(camera_zoom_at(&cam, &lens, -1, 320, 240), 1);
}

TEST(DragTrack, APressBecomesADragOnlyPastTheThreshold)
{
    struct Step {
        int down, click, x, y;
        int started, dragging;
    };
    const int t = INPUT_DRAG_THRESHOLD;
    struct Case {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"a click that stays a click",
         {{1, 1, 100, 100, 0, 0}, {1, 0, 100 + t, 100 - t, 0, 0}, {0, 0, 100 + t, 100, 0, 0}}},
        {"a drag starts once, lasts to the release",
         {{1, 1, 100, 100, 0, 0},
          {1, 0, 100, 101 + t, 1, 1},
          {1, 0, 100, 100, 0, 1},
          {1, 0, 300, 300, 0, 1},
          {0, 0, 300, 300, 0, 0},
          {1, 0, 400, 400, 0, 0}}}, // held again without a click in the area: no drag
        {"left of the press", {{1, 1, 50, 50, 0, 0}, {1, 0, 49 - t, 50, 1, 1}}},
        {"a new press starts over",
         {{1, 1, 10, 10, 0, 0}, {1, 0, 30, 10, 1, 1}, {1, 1, 30, 10, 0, 0}, {1, 0, 31, 11, 0, 0}}},
    };
    for (const Case &c : cases) {
        DragTrack track = {};
        int i = 0;
        for (const Step &s : c.steps) {
            EXPECT_EQ(drag_track_step(&track, s.down, s.click, s.x, s.y), s.started)
                << c.name << " step " << i;
            EXPECT_EQ(track.dragging, s.dragging) << c.name << " step " << i;
            i++;
        }
    }
}

} // namespace
