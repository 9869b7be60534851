// Single-precision 4 x 4 matrices, vectors and quaternions: what 3-D placement, Matrix3D
// arithmetic, decomposition, pointing and interpolation rest on.
//
// A matrix is 16 floats stored column by column: element i is row (i & 3), column
// (i >> 2), the order of Matrix3D's raw data. Points are column vectors:
// x' = m0 x + m4 y + m8 z + m12 w, y' = m1 x + m5 y + m9 z + m13 w, and so on, so the
// translation is m12..m14 and the basis vectors are the quadruples m0..m3, m4..m7 and
// m8..m11. A product A x B applies B first. A quaternion is a Vector4 (x, y, z, w) with w
// the scalar part. Matrices and vectors copy by assignment.
//
// Builders take a final `replace` flag: set, the matrix becomes the new one N; clear, N is
// appended, M = N x M (M applies first, then N). Angles are radians. Arithmetic is single
// precision; sines, cosines, arc functions and square roots are taken in double and
// rounded to float. Every float-to-integer conversion saturates and maps NaN to 0.
#pragma once

#include "render/software/Geometry.h"

#include <cstddef>
#include <cstdint>

namespace render {

struct Matrix4x4 {
    float m[16] = {};
};

struct Vector3 {
    float x = 0;
    float y = 0;
    float z = 0;
};

struct Vector4 {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;
};

struct IntVector3 {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};

// ---- Building -----------------------------------------------------------------------------

// (a, b, 0, 0 / c, d, 0, 0 / 0, 0, zScale, 0 / tx, ty, 0, 1), the translation as it
// stands (twips) in float. a..d are read as 16.16 for form words 0 and 2 and as floats for
// form word 1; any other form word leaves `out` unchanged.
void matrix4x4SetFrom2D(Matrix4x4* out, const MATRIX& matrix, float zScale);
void matrix4x4SetFrom2DUnitZ(Matrix4x4* out, const MATRIX& matrix);
// `value` on the diagonal, 0 elsewhere: 1 gives the identity.
void matrix4x4SetDiagonal(Matrix4x4* out, float value);
Matrix4x4 matrix4x4Identity();

// m = m x r: r applies first.
void matrix4x4Prepend(Matrix4x4* m, const Matrix4x4& r);
// m = l x m: m applies first.
void matrix4x4Append(Matrix4x4* m, const Matrix4x4& l);
// The 16 values in storage order, stored or appended.
void matrix4x4SetOrAppend(Matrix4x4* m, const float (&values)[16], bool replace);
void matrix4x4Translation(Matrix4x4* m, float tx, float ty, float tz, bool replace);
void matrix4x4Scaling(Matrix4x4* m, float sx, float sy, float sz, bool replace);
// Rotation about the axis (x, y, z), taken as a unit vector, right-handed.
void matrix4x4AxisRotation(Matrix4x4* m, double angle, float x, float y, float z, bool replace);
// About axis 0 (x), 1 (y) or 2 (z); any other index leaves m unchanged.
void matrix4x4AxisRotationByIndex(Matrix4x4* m, int axis, double angle, bool replace);
// m = m x (the rotation about axis 0, 1 or 2).
void matrix4x4PrependAxisRotation(Matrix4x4* m, int axis, double angle);
// The rotation of the quaternion (taken as a unit quaternion).
void matrix4x4FromQuaternion(Matrix4x4* m, const Vector4& q, bool replace);
// out = u v^T in the 3 x 3 part (column k = v_k u), m15 = 1, the rest 0.
void matrix4x4OuterProduct(Matrix4x4* out, const Vector3& u, const Vector3& v);
// With e = cot(fieldOfView / 2): m0 = e, m5 = e width / height, m10 = m11 = 1, the rest 0.
// Answers the focal length, width x e.
float perspectiveMatrix(Matrix4x4* m, float width, float height, double fieldOfView, bool replace);

// ---- Reading ------------------------------------------------------------------------------

void matrix4x4Transpose(Matrix4x4* m);
// By cofactor expansion; zero multipliers are skipped, so a zero element never meets an
// infinite minor.
float matrix4x4Determinant(const Matrix4x4& m);

// (x, y, z, 1) through m, no division.
void matrix4x4TransformPoint4(const Matrix4x4& m, Vector4* out, const Vector3& point);
// The same, then x and y (not z) divided by w' when w' is not 0.
void matrix4x4ProjectPoint(const Matrix4x4& m, Vector4* out, const Vector3& point);
// `count` points of three floats, `stride` bytes apart, each as matrix4x4TransformPoint4.
void matrix4x4TransformPoints(const Matrix4x4& m, const void* points, size_t stride, int32_t count, Vector4* out);
// The full 4-component product of each vector. When `out` and `in` are the same array the
// results' w is set to 0 instead.
void matrix4x4TransformVectors(const Matrix4x4& m, Vector4* out, const Vector4* in, int32_t count);
// P = projection (or the identity) x m; P (x, y, z, 1) with x, y and z divided by w when w
// is not 0, each rounded to the nearest integer.
void projectPoint3D(const Matrix4x4& m, const Vector3& point, IntVector3* out, const Matrix4x4* projection);
// The same for (x, y, 0, 1), x and y out.
void projectPoint2D(const Matrix4x4& m, const SPOINT& point, SPOINT* out, const Matrix4x4* projection);

// ---- Vectors and quaternions ------------------------------------------------------------

// All four components times 1 / |(x, y, z)|; a zero (x, y, z) is left as it is.
void vector4Normalize3(Vector4* v);
// angle = 2 acos(w); the axis is (x, y, z) / sin(angle / 2) with w 1, or (0, 0, 0, 1) when
// that sine is 0. Answers the sine.
float quaternionToAxisAngle(const Vector4& q, Vector4* axis, double* angle);
// The quaternion of m's 3 x 3 part; with `normalise`, rescaled to unit length unless its
// squared length is 0 or 1.
void matrix4x4ToQuaternion(Vector4* out, const Matrix4x4& m, bool normalise);
// The shorter way from q1 (t = 0) to q2 (t = 1); not renormalised.
void quaternionSlerp(Vector4* out, const Vector4& q1, const Vector4& q2, float t);
// The angles x, y, z of m = Rz Ry Rx; in gimbal lock (|cos y| below 1e-5, or no y at all)
// z is 0 and x carries the whole turn.
void matrix4x4ToEuler(Vector3* out, const Matrix4x4& m);

// ---- Inverting and decomposing ----------------------------------------------------------

// Gauss-Jordan with partial pivoting, in place; false, m untouched, when singular.
bool matrix4x4Invert(Matrix4x4* m);
// m = T R S by Gram-Schmidt over the basis quadruples: the translation (w 0), a proper
// rotation and the three scales, a mirror showing as a negative z scale. Scales within
// 0.001 of 1 are reported as exactly 1. False when the 3 x 3 part is singular.
bool matrix4x4Decompose(const Matrix4x4& m, Vector4* translation, Matrix4x4* rotation, Vector3* scale);
// The same with the rotation as Euler angles.
bool matrix4x4DecomposeEuler(const Matrix4x4& m, Vector4* translation, Vector3* euler, Vector3* scale);
// m = T shear2 shear1 R S: shear1 carries the part of the y basis along x, shear2 the part
// of the z basis in the xy plane.
bool matrix4x4DecomposeShear(const Matrix4x4& m, Vector4* translation, Matrix4x4* shear1, Matrix4x4* shear2,
                             Matrix4x4* rotation, Vector3* scale);
// False when a factor is below 1e-5 in magnitude, or when one is at most 1 and m does not
// decompose or a scaled basis vector would fall below 1e-5.
bool matrix4x4ScaleIsValid(const Matrix4x4& m, float sx, float sy, float sz);
// The basis quadruples times sx, sy and sz; with `check`, false and m unchanged when the
// scale is not valid.
bool matrix4x4ScaleBasis(Matrix4x4* m, float sx, float sy, float sz, bool check);

// ---- Blending and aiming ----------------------------------------------------------------

// m1 becomes the rotation of the spherical blend of both matrices' rotations at t with the
// linear blend of their translations; scale and shear are dropped.
void matrix4x4Interpolate(Matrix4x4* m1, const Matrix4x4& m2, float t);
// Turns m about its own position so that its z basis points away from `target` and its y
// basis leans toward `up`, keeping its scale and shear. Axis modes 1 to 6 rebuild the turn
// from axis rotations only: 1 y then z, 2 x then z, 3 x then y, 4 z, 5 y, 6 x. False, m
// unchanged, when the target is the position or `up` is along the direction.
bool matrix4x4PointAt(Matrix4x4* m, const Vector4& target, const Vector4& up, int axisMode);

} // namespace render
