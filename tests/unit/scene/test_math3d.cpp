// The Direct3D conventions the whole scene depends on: row vectors, left-handed axes.
#include "scene/math3d.h"
#include "tests/unit/scene/expect_vec.h"

#include <gtest/gtest.h>

namespace
{

TEST(Math3d, LookAtPutsTheTargetOnThePositiveZAxis)
{
    // The eye sits four units behind the target on -z, so the target comes out at z = +4.
    Matrix v = matrix_look_at_lh({0, 0, -4}, {0, 0, 0}, {0, 1, 0});
    expect_vec(vec3_transform_coord({0, 0, 0}, v), 0, 0, 4);
    expect_vec(vec3_transform_coord({1, 0, 0}, v), 1, 0, 4); // +x stays to the right
    expect_vec(matrix_view_right(v), 1, 0, 0);
    expect_vec(matrix_view_up(v), 0, 1, 0);
    expect_vec(matrix_view_forward(v), 0, 0, 1);
}

TEST(Math3d, RotationsTurnRowVectorsLikeTheDevice)
{
    // Left-handed: a positive turn about +Y takes +Z toward +X.
    expect_vec(vec3_transform_coord({0, 0, 1}, matrix_rotation_y(MATH_PI / 2)), 1, 0, 0);
    expect_vec(vec3_transform_coord({0, 1, 0}, matrix_rotation_x(MATH_PI / 2)), 0, 0, 1);
    // The axis has length 2, so the entries match the plain Y rotation only if it is normalised
    // first.
    Matrix axis = matrix_rotation_axis({0, 2, 0}, 0.7f);
    Matrix y = matrix_rotation_y(0.7f);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_NEAR(axis.m[i][j], y.m[i][j], 1e-6f) << i << "," << j;
}

TEST(Math3d, MultiplyAppliesTheLeftMatrixFirst)
{
    // The turn takes (0, 0, 1) to (1, 0, 0) and the move then gives (1, 0, 5). In the other order
    // the point would reach (0, 0, 6) and turn to (6, 0, 0).
    Matrix m = matrix_multiply(matrix_rotation_y(MATH_PI / 2), matrix_translation(0, 0, 5));
    expect_vec(vec3_transform_coord({0, 0, 1}, m), 1, 0, 5);
}

TEST(Math3d, InverseUndoesAViewAndRefusesASingularMatrix)
{
    Matrix v = matrix_look_at_lh({1, 2, -3}, {0, 0.5f, 0}, {0, 1, 0});
    Matrix inv;
    ASSERT_EQ(matrix_inverse(v, &inv), 1);
    Matrix id = matrix_multiply(v, inv);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
    // The view takes the eye to the origin, so the inverse takes the origin, and with it row 3,
    // back to the eye.
    expect_vec({inv.m[3][0], inv.m[3][1], inv.m[3][2]}, 1, 2, -3); // the eye
    Matrix zero = {};
    EXPECT_EQ(matrix_inverse(zero, &inv), 0);
}

TEST(Math3d, PerspectiveMapsNearAndFarToZeroAndOne)
{
    // The angle is 30 degrees in radians, so half of it gives cot(15) in m[1][1], and dividing by
    // the aspect 4/3 gives the 0.75 in m[0][0].
    Matrix p = matrix_perspective_fov_lh(0.5235987f, 4.0f / 3.0f, 0.005f, 100.0f);
    EXPECT_NEAR(vec3_transform_coord({0, 0, 0.005f}, p).z, 0.0f, 1e-5f);
    EXPECT_NEAR(vec3_transform_coord({0, 0, 100.0f}, p).z, 1.0f, 1e-5f);
    EXPECT_NEAR(p.m[1][1], 3.7320508f, 1e-4f); // cot(15 degrees)
    EXPECT_NEAR(p.m[0][0], 3.7320508f * 0.75f, 1e-4f);
}

TEST(Math3d, NormalizeLeavesTheZeroVectorAlone)
{
    expect_vec(vec3_normalize({3, 0, 4}), 0.6f, 0, 0.8f);
    expect_vec(vec3_normalize({0, 0, 0}), 0, 0, 0);
}

} // namespace
