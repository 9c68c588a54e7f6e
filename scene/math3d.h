// 3D vectors and 4x4 matrices in the Direct3D convention: left-handed, row vectors (p' = p x M),
// translation in the fourth row. Pure functions; any thread.
#pragma once

struct Vec3 {
    float x, y, z;
};

// m[row][col]; m[3][0..2] is the translation, so _11 is m[0][0] and _43 is m[3][2].
struct Matrix {
    float m[4][4];
};

inline constexpr float MATH_PI = 3.141592654f;

Vec3 vec3_add(Vec3 a, Vec3 b);
Vec3 vec3_sub(Vec3 a, Vec3 b);
Vec3 vec3_scale(Vec3 a, float s);
float vec3_dot(Vec3 a, Vec3 b);
Vec3 vec3_cross(Vec3 a, Vec3 b);
float vec3_length(Vec3 a);
// Unit vector of a; the zero vector stays zero.
Vec3 vec3_normalize(Vec3 a);
// Full point transform with the divide by w (D3DXVec3TransformCoord).
Vec3 vec3_transform_coord(Vec3 p, const Matrix &m);
// Upper 3x3 only: directions, no translation (D3DXVec3TransformNormal).
Vec3 vec3_transform_normal(Vec3 v, const Matrix &m);

Matrix matrix_identity();
// a x b: applying the result equals applying a first, then b.
Matrix matrix_multiply(const Matrix &a, const Matrix &b);
// Inverse of m; returns 0 and leaves *out untouched when m is singular, else 1.
int matrix_inverse(const Matrix &m, Matrix *out);
Matrix matrix_translation(float x, float y, float z);
Matrix matrix_rotation_x(float angle);
Matrix matrix_rotation_y(float angle);
// Rotation by angle about axis (normalised here), counter-clockwise looking down the axis
// toward the origin in a left-handed frame, like D3DXMatrixRotationAxis.
Matrix matrix_rotation_axis(Vec3 axis, float angle);
// Left-handed look-at: columns 0, 1, 2 of the upper 3x3 are the right, up and viewing axes.
Matrix matrix_look_at_lh(Vec3 eye, Vec3 at, Vec3 up);
// Left-handed perspective with depth mapped to 0..1 (the device adapter maps it to GL's range).
Matrix matrix_perspective_fov_lh(float fov_y, float aspect, float z_near, float z_far);

// The camera axes a look-at view carries in its columns.
Vec3 matrix_view_right(const Matrix &view);
Vec3 matrix_view_up(const Matrix &view);
Vec3 matrix_view_forward(const Matrix &view);
