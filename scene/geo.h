// Longitude/latitude on the globe: the earth model space mapping, degrees-minutes-seconds and
// the mouse ray against the unit sphere. Pure functions; any thread.
#pragma once

#include "scene/math3d.h"

// Marker and flight height: radius 1.14. GEO_SURFACE_HEIGHT gives the unit sphere itself.
inline constexpr float GEO_MARKER_HEIGHT = 500.0f;
inline constexpr float GEO_SURFACE_HEIGHT = 360.0f;

// Point in earth model space: radius 0.64 + 0.001 x height; longitude 0, latitude 0 at
// (0, 0, -1), longitude +90 at (+1, 0, 0), the north pole at (0, +1, 0).
Vec3 geo_to_point(float longitude, float latitude, float height);
// The coordinate's unit direction (radius 1).
Vec3 geo_direction(float longitude, float latitude);
// Inverse of geo_direction for a point on (or near) the unit sphere; longitude 0 at the poles.
void point_to_geo(Vec3 p, float *longitude, float *latitude);
// Whole degrees (carrying the sign), minutes and seconds, each truncated toward zero.
void degrees_to_dms(float value, int *degrees, int *minutes, int *seconds);

// The mouse ray through (x, y) in a width x height drawing, in world space: the eye and the
// direction (not of unit length). 0 when the drawing or projection is empty or the view
// cannot be inverted.
int pick_ray(float x, float y, int width, int height, const Matrix &projection, const Matrix &view,
             Vec3 *origin, Vec3 *direction);
// Nearest point where the mouse ray through (x, y) in a width x height drawing meets the unit
// sphere at the origin, for the given projection and view. Returns 1 and the world point, or 0
// when the ray misses, the globe lies behind the eye, or the view cannot be inverted.
int pick_ray_sphere(float x, float y, int width, int height, const Matrix &projection,
                    const Matrix &view, Vec3 *hit);
// A world point in earth model space, undoing the earth's rotation.
Vec3 world_to_earth(Vec3 world, const Matrix &earth_rotation);
