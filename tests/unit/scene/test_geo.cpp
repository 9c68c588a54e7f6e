// Coordinates on the globe, degrees-minutes-seconds, and the mouse ray against the globe.
#include "scene/geo.h"
#include "tests/unit/scene/expect_vec.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{

// Checks the way from longitude, latitude and height to a point and back, the split into degrees,
// minutes and seconds, and the ray from a pixel to the globe. In the globe's frame longitude 0
// lies at -z, 90 east at +x and the north pole at +y. The pick tests look from (0, 0, -4) at the
// origin, and the last one joins the parts: a pixel gives a point in the world, world_to_earth
// takes it into the turned earth's frame, and point_to_geo gives its coordinates.
TEST(Geo, CoordinatesLandWhereTheEarthTextureHasThem)
{
    // Height 360 is radius 1, and each 1000 above or below it changes the radius by 1: 500 gives 1
    // + 140 / 1000 = 1.14, and 300 gives 1 - 60 / 1000 = 0.94.
    struct Case {
        float lon, lat, height;
        Vec3 p;
    } cases[] = {
        {0, 0, 360, {0, 0, -1}},     {90, 0, 360, {1, 0, 0}},     {-90, 0, 360, {-1, 0, 0}},
        {180, 0, 360, {0, 0, 1}},    {0, 90, 360, {0, 1, 0}},     {0, -90, 360, {0, -1, 0}},
        {0, 0, 500, {0, 0, -1.14f}}, {90, 0, 300, {0.94f, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lon << "," << c.lat << "," << c.height);
        expect_vec(geo_to_point(c.lon, c.lat, c.height), c.p.x, c.p.y, c.p.z);
    }
    // The tolerance of 0 asks for the very same floats as geo_to_point at height 360.
    expect_vec(geo_direction(139.7f, 35.6f), geo_to_point(139.7f, 35.6f, 360).x,
               geo_to_point(139.7f, 35.6f, 360).y, geo_to_point(139.7f, 35.6f, 360).z, 0);
}

TEST(Geo, PointToGeoUndoesGeoToPointOverTheWholeGlobe)
{
    int checked = 0;
    // The steps run from -89.5 to 86.25 and so miss the poles, where longitude has no single value
    // to come back to.
    for (float lat = -89.5f; lat < 90.0f; lat += 4.75f) {
        for (float lon = -179.75f; lon <= 180.0f; lon += 6.25f) {
            float back_lon, back_lat;
            point_to_geo(geo_to_point(lon, lat, 360), &back_lon, &back_lat);
            // Longitude loses precision toward the poles, where its circle shrinks.
            float lon_tol = 2e-4f / std::cos(lat * 0.01745329f);
            EXPECT_NEAR(back_lat, lat, 2e-4f) << lon << "," << lat;
            // At latitude -89.5 the cosine is about 0.0087, which widens the tolerance to some
            // 0.023 degrees.
            EXPECT_NEAR(back_lon, lon, lon_tol) << lon << "," << lat;
            checked++;
        }
    }
    // 38 latitudes by 58 longitudes make 2204 points; the bound fails if the loops barely run.
    EXPECT_GT(checked, 1000);
    float lon, lat;
    point_to_geo(geo_to_point(180, 20, 360), &lon, &lat); // 180 stays 180, not -180
    EXPECT_NEAR(lon, 180.0f, 1e-3f);
}

TEST(Geo, PolesAndPointsJustOffTheSphere)
{
    // Starting from 5 shows that both values are written, the longitude at a pole being exactly 0.
    float lon = 5, lat = 5;
    point_to_geo({0, 1, 0}, &lon, &lat);
    EXPECT_EQ(lon, 0.0f);
    EXPECT_NEAR(lat, 90.0f, 1e-4f);
    // An arcsine of a value beyond -1 would be NaN, which EXPECT_NEAR does not accept.
    point_to_geo({0, -1.0000002f, 0}, &lon, &lat); // rounding outside the sphere
    EXPECT_NEAR(lat, -90.0f, 1e-4f);
    point_to_geo({0.5f, 0, -0.5f}, &lon, &lat); // not unit length: only the direction counts
    EXPECT_NEAR(lon, 45.0f, 1e-3f);
    EXPECT_NEAR(lat, 0.0f, 1e-5f);
}

TEST(Geo, DegreesToDmsTruncatesAndTheSignStaysOnTheDegrees)
{
    // Worked: 35.6813 leaves 0.6813 * 60 = 40.878, so 40 minutes, then 0.878 * 60 = 52.68, so 52
    // seconds, not 53. Minutes and seconds are never negative here; at -0.5 the whole degrees are
    // 0, and an int 0 carries no sign.
    struct Case {
        float value;
        int d, m, s;
    } cases[] = {{139.7667f, 139, 46, 0}, {35.6813f, 35, 40, 52}, {-12.5f, -12, 30, 0},
                 {-0.5f, 0, 30, 0},       {0.0f, 0, 0, 0},        {-122.4194f, -122, 25, 9}};
    for (const Case &c : cases) {
        int d = 99, m = 99, s = 99;
        degrees_to_dms(c.value, &d, &m, &s);
        EXPECT_EQ(d, c.d) << c.value;
        EXPECT_EQ(m, c.m) << c.value;
        EXPECT_EQ(s, c.s) << c.value;
    }
}

// A vertical field of 30 degrees (0.5235987 radians) and an eye 4 from the centre of the globe,
// shared by the pick tests.
struct PickTest : ::testing::Test {
    Matrix projection = matrix_perspective_fov_lh(0.5235987f, 640.0f / 480.0f, 0.005f, 100.0f);
    Matrix view = matrix_look_at_lh({0, 0, -4}, {0, 0, 0}, {0, 1, 0});
};

TEST_F(PickTest, TheCentreOfTheStartViewHitsTheNearSide)
{
    Vec3 hit;
    ASSERT_EQ(pick_ray_sphere(320, 240, 640, 480, projection, view, &hit), 1);
    // The ray runs along +z and meets the globe at z = -1 and z = 1; the nearer point is the one
    // returned.
    expect_vec(hit, 0, 0, -1);
}

TEST_F(PickTest, RaysMissBesideTheGlobeAndBehindTheEye)
{
    Vec3 hit = {7, 7, 7};
    EXPECT_EQ(pick_ray_sphere(0, 0, 640, 480, projection, view, &hit), 0);
    // The right edge is about 19.7 degrees off the axis, well past the rim.
    EXPECT_EQ(pick_ray_sphere(640, 240, 640, 480, projection, view, &hit), 0);
    // From distance 4 the globe's rim is asin(1/4) = 14.48 degrees off the axis: 231 of the
    // 240 pixels to the top edge (which is 15 degrees off).
    EXPECT_EQ(pick_ray_sphere(320, 240 - 228, 640, 480, projection, view, &hit), 1);
    EXPECT_EQ(pick_ray_sphere(320, 240 - 235, 640, 480, projection, view, &hit), 0);
    // Looking the other way, the line through the centre pixel still meets the globe, but only
    // behind the eye, which must not count.
    Matrix away = matrix_look_at_lh({0, 0, -4}, {0, 0, -8}, {0, 1, 0});
    EXPECT_EQ(pick_ray_sphere(320, 240, 640, 480, projection, away, &hit), 0);
    // With a drawing of no size a pixel has no direction, so the answer is a miss.
    EXPECT_EQ(pick_ray_sphere(320, 240, 0, 0, projection, view, &hit), 0);
}

TEST_F(PickTest, TheHitIsOnTheRayUnderTheCursor)
{
    Vec3 hit;
    ASSERT_EQ(pick_ray_sphere(360, 200, 640, 480, projection, view, &hit), 1);
    EXPECT_NEAR(vec3_length(hit), 1.0f, 1e-5f);
    EXPECT_GT(hit.x, 0.0f); // right of centre on screen is +x
    EXPECT_GT(hit.y, 0.0f); // above centre is +y
    // Projected back, the hit lands on the same pixel.
    Vec3 clip = vec3_transform_coord(hit, matrix_multiply(view, projection));
    // Clip x and y run from -1 to 1, and pixels count downwards, hence the 1 - y for the row.
    EXPECT_NEAR((clip.x + 1) * 320, 360.0f, 1e-2f);
    EXPECT_NEAR((1 - clip.y) * 240, 200.0f, 1e-2f);
}

TEST_F(PickTest, TheTiltedEarthShowsLatitudeSeventeenAtTheCentre)
{
    // The spin about y is applied first and the tilt about x second, so the globe turns about its
    // own tilted axis.
    Matrix earth = matrix_multiply(matrix_rotation_y(-0.0f), matrix_rotation_x(-0.3f));
    Vec3 hit;
    ASSERT_EQ(pick_ray_sphere(320, 240, 640, 480, projection, view, &hit), 1);
    float lon, lat;
    point_to_geo(world_to_earth(hit, earth), &lon, &lat);
    EXPECT_NEAR(lat, 0.3f * 57.29579f, 1e-3f);
    EXPECT_NEAR(lon, 0.0f, 1e-3f);
    // A quarter spin later the same pixel shows longitude 90 west.
    Matrix spun = matrix_multiply(matrix_rotation_y(-1.570796f), matrix_rotation_x(-0.3f));
    // The same world point is read through the spun earth: only the longitude changes, as the tilt
    // is as before.
    point_to_geo(world_to_earth(hit, spun), &lon, &lat);
    EXPECT_NEAR(lon, -90.0f, 1e-2f);
    EXPECT_NEAR(lat, 0.3f * 57.29579f, 1e-3f);
}

} // namespace
