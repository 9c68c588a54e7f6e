// Camera moves as functions of (state, input): steering, stored views, glide and view flight.
#include "scene/camera.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace
{

// A tolerance of 0 demands exact equality, which the tests use where a pass must not move the
// camera. EXPECT_NEAR doesn't abort, so one failure still reports the other coordinates.
void expect_vec(Vec3 v, float x, float y, float z, float tol = 1e-4f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// The angle in radians, from 0 to pi. Neither vector may have zero length, since both lengths
// divide.
float angle_between(Vec3 a, Vec3 b)
{
    float c = vec3_dot(a, b) / (vec3_length(a) * vec3_length(b));
    // Rounding can lift the cosine of two parallel vectors just over 1, where acos returns NaN.
    return std::acos(c > 1.0f ? 1.0f : c);
}

struct CameraTest : ::testing::Test {
    CameraState cam;
    InputState in;
    void SetUp() override
    {
        camera_init(&cam);
        std::memset(&in, 0, sizeof in);
    }
    // Clears the whole input first, so a key or motion from an earlier call doesn't leak into the
    // next move.
    void hold(int key, int dx, int dy)
    {
        std::memset(&in, 0, sizeof in);
        in.held[key] = 1;
        in.dx = dx;
        in.dy = dy;
    }
};

TEST_F(CameraTest, StartPoseLooksAtTheGlobeFromMinusZ)
{
    // Later expectations count from this pose: eye and target are 4 units apart along z.
    expect_vec(cam.eye, 0, 0, -4);
    expect_vec(cam.target, 0, 0, 0);
    expect_vec(matrix_view_up(cam.view), 0, 1, 0);
    EXPECT_EQ(cam.step, 0);
    EXPECT_EQ(cam.view_flight, 0);
}

TEST_F(CameraTest, OrbitAcrossTurnsTheEyeFiftyDegreesAtTheSameDistance)
{
    hold(KEY_Z, 1000, 0);
    camera_control(&cam, &in);
    // 1000 counts of motion give 0.8727 rad, which is 50 degrees, so one count turns 0.05 degrees.
    EXPECT_NEAR(angle_between(cam.eye, {0, 0, -4}), 0.8727f, 1e-3f);
    EXPECT_NEAR(vec3_length(vec3_sub(cam.eye, cam.target)), 4.0f, 1e-4f);
    EXPECT_NEAR(cam.eye.y, 0.0f, 1e-5f); // about the up axis only
    expect_vec(cam.target, 0, 0, 0);
    // The view still looks at the target.
    expect_vec(matrix_view_forward(cam.view), -cam.eye.x / 4, 0, -cam.eye.z / 4);
}

TEST_F(CameraTest, OrbitUpAndDownTurnsAboutTheRightAxis)
{
    hold(KEY_Z, 0, 1000);
    camera_control(&cam, &in);
    EXPECT_NEAR(cam.eye.x, 0.0f, 1e-5f);
    // 4 * sin(50 degrees) is about 3.06. fabs leaves the direction of the turn open.
    EXPECT_NEAR(std::fabs(cam.eye.y), 4.0f * std::sin(0.872664f), 1e-3f);
    EXPECT_NEAR(vec3_length(cam.eye), 4.0f, 1e-4f);
}

TEST_F(CameraTest, DollyDownBacksEyeAndTargetAwayByOneUnit)
{
    hold(KEY_S, 0, 100);
    camera_control(&cam, &in);
    // 100 counts move one unit, 0.01 a count. The target moves as well, so the distance stays 4.
    expect_vec(cam.eye, 0, 0, -5);
    expect_vec(cam.target, 0, 0, -1);
    hold(KEY_S, 50, 0); // horizontal motion does not dolly
    camera_control(&cam, &in);
    expect_vec(cam.eye, 0, 0, -5);
}

TEST_F(CameraTest, PanMovesAgainstTheRightAxisAndAlongTheUpAxis)
{
    hold(KEY_A, 100, 0);
    camera_control(&cam, &in);
    expect_vec(cam.eye, -1, 0, -4);
    expect_vec(cam.target, -1, 0, 0);
    hold(KEY_A, 0, 100);
    camera_control(&cam, &in);
    expect_vec(cam.eye, -1, 1, -4);
    expect_vec(cam.target, -1, 1, 0);
}

TEST_F(CameraTest, RollTurnsTheUpAxisAndKeepsThePose)
{
    hold(KEY_X, 1000, 0);
    camera_control(&cam, &in);
    expect_vec(cam.eye, 0, 0, -4);
    EXPECT_NEAR(angle_between(matrix_view_up(cam.view), {0, 1, 0}), 0.8727f, 1e-3f);
    // The roll carries over into the next move: an orbit now turns about the tilted up axis.
    hold(KEY_Z, 1000, 0);
    camera_control(&cam, &in);
    // An orbit about the world's y axis would leave eye.y at 0. About an up axis tilted by 50
    // degrees it reaches 4 * sin(50) * sin(50), about 2.35 in size.
    EXPECT_GT(std::fabs(cam.eye.y), 0.1f);
    // Turning about the up axis leaves that axis itself in place, so the roll angle is unchanged.
    EXPECT_NEAR(angle_between(matrix_view_up(cam.view), {0, 1, 0}), 0.8727f, 1e-3f);
}

TEST_F(CameraTest, NoKeyOrNoMotionLeavesTheCameraAlone)
{
    CameraState before = cam;
    in.dx = 300; // motion without a key
    in.dy = -200;
    camera_control(&cam, &in);
    hold(KEY_Z, 0, 0); // key without motion
    camera_control(&cam, &in);
    // The byte comparison also covers the stored views and the step counters, not just the pose.
    EXPECT_EQ(std::memcmp(&before, &cam, sizeof cam), 0);
}

TEST_F(CameraTest, StoredViewComesBackWithItsRollAndEmptySlotsDoNothing)
{
    hold(KEY_X, 400, 0);
    camera_control(&cam, &in);
    hold(KEY_Z, 300, 200);
    camera_control(&cam, &in);
    camera_store_view(&cam, 0);
    CameraState stored = cam;

    // The reset moves the camera off the stored pose but must keep the slots, or the restore would
    // have nothing to bring back.
    camera_reset(&cam);
    camera_restore_view(&cam, 0);
    expect_vec(cam.eye, stored.eye.x, stored.eye.y, stored.eye.z, 1e-5f);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_NEAR(cam.view.m[i][j], stored.view.m[i][j], 1e-5f);

    CameraState before = cam;
    camera_restore_view(&cam, 2); // never stored
    camera_restore_view(&cam, 7); // not a slot
    EXPECT_EQ(std::memcmp(&before, &cam, sizeof cam), 0);

    camera_clear_views(&cam);
    camera_reset(&cam);
    // With slot 0 cleared, this restore must leave the start pose that the reset has just set.
    camera_restore_view(&cam, 0);
    expect_vec(cam.eye, 0, 0, -4);
}

TEST_F(CameraTest, AnUpVectorAlongTheViewKeepsAUsableView)
{
    // An up vector parallel to the viewing direction has a zero cross product with it, so it
    // yields no right axis. The view is expected to fall back to y as up.
    cam.views[1] = {1, {0, 0, -4}, {0, 0, 0}, {0, 0, 1}}; // up = viewing direction
    camera_restore_view(&cam, 1);
    expect_vec(matrix_view_right(cam.view), 1, 0, 0);
    expect_vec(matrix_view_up(cam.view), 0, 1, 0);
    hold(KEY_Z, 1000, 0); // and the next move still works
    camera_control(&cam, &in);
    EXPECT_NEAR(angle_between(cam.eye, {0, 0, -4}), 0.8727f, 1e-3f);
}

TEST_F(CameraTest, ResetKeepsARunningFlight)
{
    camera_flight_start(&cam, 90, 0, matrix_identity());
    camera_flight_step(&cam);
    // Kept to show that the reset leaves the flight's movement per pass alone, along with its flag
    // and pass count.
    Vec3 step = cam.flight_eye_step;
    camera_reset(&cam);
    EXPECT_EQ(cam.view_flight, 1);
    EXPECT_EQ(cam.step, 1);
    expect_vec(cam.flight_eye_step, step.x, step.y, step.z);
}

TEST_F(CameraTest, FlightToTheOriginOfTheTiltedEarthAndItsPhases)
{
    Matrix earth = matrix_multiply(matrix_rotation_y(-0.0f), matrix_rotation_x(-0.3f));
    hold(KEY_A, 50, 0); // start from a moved target, which flies back to the origin
    camera_control(&cam, &in);
    camera_flight_start(&cam, 0, 0, earth);
    EXPECT_EQ(cam.view_flight, 1);
    for (int i = 0; i < 60; i++)
        ASSERT_EQ(camera_flight_step(&cam), 0);
    // The tilt shows in the goal: z is -4 * cos(0.3) = -3.8213, while y is three quarters of -4 *
    // sin(0.3) = -1.1821.
    expect_vec(cam.eye, 0, -0.8866f, -3.8213f, 1e-3f);
    expect_vec(cam.target, 0, 0, 0, 1e-4f);
    Vec3 f = matrix_view_forward(cam.view);
    Vec3 to_origin = vec3_normalize(vec3_scale(cam.eye, -1));
    expect_vec(f, to_origin.x, to_origin.y, to_origin.z, 1e-4f);

    // The movement takes 60 passes. The next 120 must hold the eye exactly still while the flight
    // still counts as running.
    Vec3 held = cam.eye;
    for (int i = 60; i < 180; i++)
        ASSERT_EQ(camera_flight_step(&cam), 0) << "pass " << i;
    expect_vec(cam.eye, held.x, held.y, held.z, 0);
    EXPECT_EQ(cam.view_flight, 1);
    EXPECT_EQ(camera_flight_step(&cam), 1); // the 181st pass ends it
    EXPECT_EQ(cam.view_flight, 0);
    // At 300 the glide draws a new goal on its next pass, so no rest follows a flight.
    EXPECT_EQ(cam.step, 300);
}

// A scripted generator: hands out the queued values in order.
std::vector<int> g_draws;
// Shared between tests, so each one that scripts draws sets the queue and puts this back to 0.
size_t g_next_draw;
int scripted_rand()
{
    // Once the queue is used up, further draws give 0 and the count stays put.
    return g_next_draw < g_draws.size() ? g_draws[g_next_draw++] : 0;
}

TEST_F(CameraTest, GlideRestsThreeHundredPassesThenGlidesToTheDrawnGoal)
{
    // eye x = 1.50, y = -3.99, z = -1.00; target x = 0.25, y = -0.99, z = 0.00
    g_draws = {50, 0, 299, 1, 600, 3, 25, 2, 99, 7, 100, 5};
    g_next_draw = 0;
    // The step count starts at 0, and these 300 passes must neither move the camera nor draw a
    // number.
    for (int i = 0; i < 300; i++)
        camera_glide_step(&cam, scripted_rand);
    expect_vec(cam.eye, 0, 0, -4, 0);
    EXPECT_EQ(g_next_draw, 0u);

    camera_glide_step(&cam, scripted_rand); // chooses, does not move
    // Six coordinates take two draws each, the first for the size and the second for the sign.
    EXPECT_EQ(g_next_draw, 12u);
    EXPECT_EQ(cam.step, 0);
    expect_vec(cam.eye, 0, 0, -4, 0);

    for (int i = 0; i < 150; i++)
        camera_glide_step(&cam, scripted_rand);
    // The eye fits 1 + (draw mod 300) / 100, negative when the second draw is odd: 299, 1 gives
    // -3.99 and 600, 3 wraps to -1.00. The target fits (draw mod 100) / 100, so 99, 7 gives -0.99
    // and 100, 5 wraps to 0.
    expect_vec(cam.eye, 1.5f, -3.99f, -1.0f, 1e-3f);
    expect_vec(cam.target, 0.25f, -0.99f, 0.0f, 1e-3f);
    Vec3 arrived = cam.eye;
    // The glide arrives after 150 passes and rests for the other 150, which brings the count back
    // to 300.
    for (int i = 150; i < 300; i++)
        camera_glide_step(&cam, scripted_rand);
    expect_vec(cam.eye, arrived.x, arrived.y, arrived.z, 0);
    EXPECT_EQ(cam.step, 300);
}

TEST_F(CameraTest, AFinishedFlightMakesTheGlideChooseAtOnce)
{
    camera_flight_start(&cam, 45, 10, matrix_identity());
    // Runs the flight to its last pass, the one that returns 1.
    while (!camera_flight_step(&cam)) {
    }
    g_draws = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0};
    g_next_draw = 0;
    Vec3 eye = cam.eye;
    camera_glide_step(&cam, scripted_rand);
    // All twelve draws on the first pass show that the 300-pass rest was skipped.
    EXPECT_EQ(g_next_draw, 12u);
    expect_vec(cam.eye, eye.x, eye.y, eye.z, 0);
    camera_glide_step(&cam, scripted_rand);
    EXPECT_NE(cam.eye.x, eye.x); // and the glide is under way
}

} // namespace
