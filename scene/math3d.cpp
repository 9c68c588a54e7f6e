// Direct3D-convention matrix helpers. glm does the general inverse; the named matrices are
// written out so their layout matches the row-vector convention element for element.
#include "scene/math3d.h"

#include <cmath>
#include <cstring>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

// Supplies vector arithmetic and builds, multiplies, inverts and applies transform matrices. The
// small vector helpers carry the larger functions: normalising goes through length and dot, and
// the look-at matrix is made from differences, cross products and dots. The translation, rotation
// and look-at matrices start from the identity and overwrite the cells that differ. Nothing is
// kept between calls, and results come back by value except the inverse, which reports success and
// writes through a pointer.
Vec3 vec3_add(Vec3 a, Vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vec3 vec3_sub(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 vec3_scale(Vec3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}

float vec3_dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// With this component order x cross y gives z; swapping the arguments flips the sign, which
// matters to matrix_look_at_lh.
Vec3 vec3_cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float vec3_length(Vec3 a)
{
    return std::sqrt(vec3_dot(a, a));
}

Vec3 vec3_normalize(Vec3 a)
{
    float len = vec3_length(a);
    // A zero length would make 1 / len infinite and the components NaN.
    if (len == 0.0f) return {0.0f, 0.0f, 0.0f};
    return vec3_scale(a, 1.0f / len);
}

Vec3 vec3_transform_coord(Vec3 p, const Matrix &m)
{
    float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    float z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    // With w at 0 there is nothing to divide by, so the undivided sums are returned. When the
    // fourth column is 0, 0, 0, 1, w is 1 and the division changes nothing.
    if (w == 0.0f) return {x, y, z};
    return {x / w, y / w, z / w};
}

Vec3 vec3_transform_normal(Vec3 v, const Matrix &m)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

Matrix matrix_identity()
{
    Matrix r = {};
    for (int i = 0; i < 4; i++)
        r.m[i][i] = 1.0f;
    return r;
}

Matrix matrix_multiply(const Matrix &a, const Matrix &b)
{
    // Left uninitialised because the loops write all 16 cells. Being separate from a and b, it
    // also lets a caller assign the product over either operand.
    Matrix r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

// Loading our row-major array as glm's column-major matrix gives the transpose; the inverse of
// the transpose is the transpose of the inverse, so storing the result back the same way is exact.
int matrix_inverse(const Matrix &m, Matrix *out)
{
    glm::mat4 g;
    std::memcpy(&g[0][0], &m.m[0][0], sizeof m.m);
    float det = glm::determinant(g);
    // Refuses a determinant of exactly 0, or one that overflowed or is NaN, before out is written.
    // A nearly singular matrix is still inverted.
    if (det == 0.0f || !std::isfinite(det)) return 0;
    glm::mat4 inv = glm::inverse(g);
    std::memcpy(&out->m[0][0], &inv[0][0], sizeof out->m);
    return 1;
}

Matrix matrix_translation(float x, float y, float z)
{
    Matrix r = matrix_identity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

// A quarter turn takes +y to +z: row 1 becomes 0, 0, 1.
Matrix matrix_rotation_x(float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    Matrix r = matrix_identity();
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

// A quarter turn takes +z to +x and +x to -z, hence the minus sign in row 0 here and in row 2 of
// matrix_rotation_x.
Matrix matrix_rotation_y(float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    Matrix r = matrix_identity();
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}

Matrix matrix_rotation_axis(Vec3 axis, float angle)
{
    Vec3 v = vec3_normalize(axis);
    // t weights the part along the axis, c the part across it and s the turn itself. For the axis
    // (1, 0, 0) the cells reduce to those of matrix_rotation_x. The axis must have a direction,
    // since a zero one leaves just c on the diagonal.
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    Matrix r = matrix_identity();
    r.m[0][0] = t * v.x * v.x + c;
    r.m[0][1] = t * v.x * v.y + s * v.z;
    r.m[0][2] = t * v.x * v.z - s * v.y;
    r.m[1][0] = t * v.x * v.y - s * v.z;
    r.m[1][1] = t * v.y * v.y + c;
    r.m[1][2] = t * v.y * v.z + s * v.x;
    r.m[2][0] = t * v.x * v.z + s * v.y;
    r.m[2][1] = t * v.y * v.z - s * v.x;
    r.m[2][2] = t * v.z * v.z + c;
    return r;
}

Matrix matrix_look_at_lh(Vec3 eye, Vec3 at, Vec3 up)
{
    Vec3 f = vec3_normalize(vec3_sub(at, eye));
    // up must not be parallel to the viewing direction, or the cross product is zero and the right
    // axis vanishes. u needs no normalising, as f and r are perpendicular unit vectors.
    Vec3 r = vec3_normalize(vec3_cross(up, f));
    Vec3 u = vec3_cross(f, r);
    Matrix m = matrix_identity();
    m.m[0][0] = r.x;
    m.m[1][0] = r.y;
    m.m[2][0] = r.z;
    m.m[0][1] = u.x;
    m.m[1][1] = u.y;
    m.m[2][1] = u.z;
    m.m[0][2] = f.x;
    m.m[1][2] = f.y;
    m.m[2][2] = f.z;
    // Moves the eye to the origin of view space: each term cancels what the eye's own position
    // contributes along that axis.
    m.m[3][0] = -vec3_dot(r, eye);
    m.m[3][1] = -vec3_dot(u, eye);
    m.m[3][2] = -vec3_dot(f, eye);
    return m;
}

Matrix matrix_perspective_fov_lh(float fov_y, float aspect, float z_near, float z_far)
{
    float ys = 1.0f / std::tan(fov_y * 0.5f);
    float xs = ys / aspect;
    Matrix m = {};
    m.m[0][0] = xs;
    m.m[1][1] = ys;
    // Depth runs from 0 at z_near to 1 at z_far after the divide by w, which is the view z. With 1
    // and 3 the terms are 1.5 and -1.5: z = 1 gives 0 / 1 = 0, and z = 3 gives 3 / 3 = 1. The two
    // distances must differ.
    m.m[2][2] = z_far / (z_far - z_near);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -z_near * z_far / (z_far - z_near);
    return m;
}

Vec3 matrix_view_right(const Matrix &view)
{
    return {view.m[0][0], view.m[1][0], view.m[2][0]};
}

Vec3 matrix_view_up(const Matrix &view)
{
    return {view.m[0][1], view.m[1][1], view.m[2][1]};
}

Vec3 matrix_view_forward(const Matrix &view)
{
    return {view.m[0][2], view.m[1][2], view.m[2][2]};
}
