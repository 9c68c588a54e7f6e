// The mapping keeps the historic constants (0.01745329, 1.570796, 57.29579) so coordinates
// land exactly where the markers, routers and flights of every client put them; the arithmetic
// runs in double so a round trip loses no more than single-precision rounding.
#include "scene/geo.h"

#include <cmath>

namespace
{

constexpr double DEG_TO_RAD = 0.01745329;
constexpr double RAD_TO_DEG = 57.29579;
constexpr double QUARTER_TURN = 1.570796;
constexpr double RADIUS_BASE = 0.64;
constexpr double RADIUS_PER_HEIGHT = 0.001;

double clamp_unit(double v)
{
    return v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v);
}

} // namespace

Vec3 geo_to_point(float longitude, float latitude, float height)
{
    double r = RADIUS_BASE + RADIUS_PER_HEIGHT * height;
    double a = longitude * DEG_TO_RAD - QUARTER_TURN;
    double b = latitude * DEG_TO_RAD;
    return {(float)(std::cos(a) * std::cos(b) * r), (float)(std::sin(b) * r),
            (float)(std::sin(a) * std::cos(b) * r)};
}

Vec3 geo_direction(float longitude, float latitude)
{
    return geo_to_point(longitude, latitude, GEO_SURFACE_HEIGHT);
}

void point_to_geo(Vec3 p, float *longitude, float *latitude)
{
    double x = p.x, y = p.y, z = p.z;
    // A hit a rounding step outside the sphere must not turn into NaN.
    *latitude = (float)(std::asin(clamp_unit(y)) * RAD_TO_DEG);
    double horizontal = std::sqrt(x * x + z * z);
    if (horizontal == 0.0) {
        *longitude = 0.0f;
        return;
    }
    double lon = (std::asin(clamp_unit(z / horizontal)) + QUARTER_TURN) * RAD_TO_DEG;
    *longitude = (float)(x < 0.0 ? -lon : lon);
}

void degrees_to_dms(float value, int *degrees, int *minutes, int *seconds)
{
    double v = value;
    double d = std::trunc(v);
    double f = std::fabs(v - d) * 60.0;
    double m = std::trunc(f);
    *degrees = (int)d;
    *minutes = (int)m;
    *seconds = (int)std::trunc((f - m) * 60.0);
}

int pick_ray(float x, float y, int width, int height, const Matrix &projection, const Matrix &view,
             Vec3 *origin, Vec3 *direction)
{
    if (width <= 0 || height <= 0 || projection.m[0][0] == 0.0f || projection.m[1][1] == 0.0f)
        return 0;
    Vec3 v = {(2.0f * x / (float)width - 1.0f) / projection.m[0][0],
              -(2.0f * y / (float)height - 1.0f) / projection.m[1][1], 1.0f};
    Matrix m;
    if (!matrix_inverse(view, &m)) return 0;
    *direction = vec3_transform_normal(v, m);
    *origin = {m.m[3][0], m.m[3][1], m.m[3][2]};
    return 1;
}

int pick_ray_sphere(float x, float y, int width, int height, const Matrix &projection,
                    const Matrix &view, Vec3 *hit)
{
    Vec3 o, d;
    if (!pick_ray(x, y, width, height, projection, view, &o, &d)) return 0;
    double a = vec3_dot(d, d);
    double b = 2.0 * vec3_dot(o, d);
    double c = vec3_dot(o, o) - 1.0;
    double disc = b * b - 4.0 * a * c;
    if (disc < 0.0 || a == 0.0) return 0;
    double t = (-b - std::sqrt(disc)) / (2.0 * a);
    // The near intersection behind the eye: the globe is behind the camera (or around it) and
    // nothing under the cursor shows it.
    if (t < 0.0) return 0;
    *hit = vec3_add(o, vec3_scale(d, (float)t));
    return 1;
}

Vec3 world_to_earth(Vec3 world, const Matrix &earth_rotation)
{
    Matrix inv;
    if (!matrix_inverse(earth_rotation, &inv)) return world;
    return vec3_transform_normal(world, inv);
}
