// A GoogleTest check of a vector's three coordinates, each within a tolerance.
#pragma once

#include "scene/math3d.h"

#include <gtest/gtest.h>

inline void expect_vec(Vec3 v, float x, float y, float z, float tol = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}
