#include "render/software/Matrix4x4.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace render {

namespace {

// The mathematical element at (row, column).
inline float& at(Matrix4x4& m, int row, int column)
{
    return m.m[column * 4 + row];
}
inline float at(const Matrix4x4& m, int row, int column)
{
    return m.m[column * 4 + row];
}

// Trigonometry in double, rounded to float.
inline float sinOf(double angle)
{
    return float(std::sin(angle));
}
inline float cosOf(double angle)
{
    return float(std::cos(angle));
}

// The new matrix stored, or appended to m.
void setOrAppend(Matrix4x4* m, const Matrix4x4& n, bool replace)
{
    if (replace)
        *m = n;
    else
        matrix4x4Append(m, n);
}

float dot4(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

Vector3 cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vector3 normalised(const Vector3& v)
{
    Vector4 w{v.x, v.y, v.z, 0};
    vector4Normalize3(&w);
    return {w.x, w.y, w.z};
}

float lengthSquared(const Vector3& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// The determinant of the n x n matrix `a` (rows of `stride` floats) by expansion along
// its first row, zero multipliers skipped.
float expand(const float* a, int n, int stride)
{
    if (n == 1)
        return a[0];
    float minor[9];
    float sum = 0;
    for (int j = 0; j < n; ++j) {
        const float multiplier = a[j];
        if (multiplier == 0)
            continue;
        // Rows 1..n-1 without column j.
        for (int r = 1; r < n; ++r) {
            int k = 0;
            for (int c = 0; c < n; ++c)
                if (c != j)
                    minor[(r - 1) * (n - 1) + k++] = a[r * stride + c];
        }
        const float term = multiplier * expand(minor, n - 1, n - 1);
        sum = (j & 1) ? sum - term : sum + term;
    }
    return sum;
}

// The 3 x 3 part's determinant.
float determinant3(const Matrix4x4& m)
{
    float rows[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rows[r * 3 + c] = at(m, r, c);
    return expand(rows, 3, 3);
}

// A scale within 0.001 of 1 is reported as exactly 1.
float snappedScale(float s)
{
    return (1 - s < 0.001f && s - 1 < 0.001f) ? 1.0f : s;
}

// Column `c` (four floats) scaled to unit length over its first three components;
// answers that length (0 when its square is not positive, the column then infinite).
float normaliseColumn(float* c)
{
    const double squared = double(c[0]) * c[0] + double(c[1]) * c[1] + double(c[2]) * c[2];
    const float length = squared > 0 ? float(std::sqrt(squared)) : 0.0f;
    const float reciprocal = 1.0f / length;
    for (int i = 0; i < 4; ++i)
        c[i] *= reciprocal;
    return length;
}

// The rotation with basis columns x, y and z.
Matrix4x4 basis(const Vector3& x, const Vector3& y, const Vector3& z)
{
    Matrix4x4 r;
    const Vector3* columns[3] = {&x, &y, &z};
    for (int c = 0; c < 3; ++c) {
        r.m[c * 4 + 0] = columns[c]->x;
        r.m[c * 4 + 1] = columns[c]->y;
        r.m[c * 4 + 2] = columns[c]->z;
    }
    r.m[15] = 1;
    return r;
}

Vector3 column3(const Matrix4x4& m, int c)
{
    return {m.m[c * 4], m.m[c * 4 + 1], m.m[c * 4 + 2]};
}

float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

// ---- Building -----------------------------------------------------------------------------

void matrix4x4SetFrom2D(Matrix4x4* out, const MATRIX& matrix, float zScale)
{
    float a;
    float b;
    float c;
    float d;
    switch (matrix.flags) {
    case 0:
    case 2:
        a = float(matrix._fixed.a / 65536.0);
        b = float(matrix._fixed.b / 65536.0);
        c = float(matrix._fixed.c / 65536.0);
        d = float(matrix._fixed.d / 65536.0);
        break;
    case MATRIX::kFloatForm:
        a = matrix._fp.a;
        b = matrix._fp.b;
        c = matrix._fp.c;
        d = matrix._fp.d;
        break;
    default:
        return;
    }
    *out = Matrix4x4{};
    out->m[0] = a;
    out->m[1] = b;
    out->m[4] = c;
    out->m[5] = d;
    out->m[10] = zScale;
    out->m[12] = float(matrix.tx);
    out->m[13] = float(matrix.ty);
    out->m[15] = 1;
}

void matrix4x4SetFrom2DUnitZ(Matrix4x4* out, const MATRIX& matrix)
{
    matrix4x4SetFrom2D(out, matrix, 1.0f);
}

void matrix4x4SetDiagonal(Matrix4x4* out, float value)
{
    *out = Matrix4x4{};
    out->m[0] = out->m[5] = out->m[10] = out->m[15] = value;
}

Matrix4x4 matrix4x4Identity()
{
    Matrix4x4 m;
    matrix4x4SetDiagonal(&m, 1.0f);
    return m;
}

void matrix4x4Prepend(Matrix4x4* m, const Matrix4x4& r)
{
    Matrix4x4 out;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            at(out, row, column) = at(*m, row, 0) * at(r, 0, column) + at(*m, row, 1) * at(r, 1, column) +
                                   at(*m, row, 2) * at(r, 2, column) + at(*m, row, 3) * at(r, 3, column);
    *m = out;
}

void matrix4x4Append(Matrix4x4* m, const Matrix4x4& l)
{
    Matrix4x4 product = l;
    matrix4x4Prepend(&product, *m);
    *m = product;
}

void matrix4x4SetOrAppend(Matrix4x4* m, const float (&values)[16], bool replace)
{
    Matrix4x4 n;
    std::copy(values, values + 16, n.m);
    setOrAppend(m, n, replace);
}

void matrix4x4Translation(Matrix4x4* m, float tx, float ty, float tz, bool replace)
{
    Matrix4x4 n = matrix4x4Identity();
    n.m[12] = tx;
    n.m[13] = ty;
    n.m[14] = tz;
    setOrAppend(m, n, replace);
}

void matrix4x4Scaling(Matrix4x4* m, float sx, float sy, float sz, bool replace)
{
    Matrix4x4 n;
    n.m[0] = sx;
    n.m[5] = sy;
    n.m[10] = sz;
    n.m[15] = 1;
    setOrAppend(m, n, replace);
}

void matrix4x4AxisRotation(Matrix4x4* m, double angle, float x, float y, float z, bool replace)
{
    const float s = sinOf(angle);
    const float c = cosOf(angle);
    const float t = 1 - c;
    Matrix4x4 n;
    n.m[0] = x * x + c * (1 - x * x);
    n.m[1] = t * x * y + s * z;
    n.m[2] = t * x * z - s * y;
    n.m[4] = t * x * y - s * z;
    n.m[5] = y * y + c * (1 - y * y);
    n.m[6] = t * y * z + s * x;
    n.m[8] = t * x * z + s * y;
    n.m[9] = t * y * z - s * x;
    n.m[10] = z * z + c * (1 - z * z);
    n.m[15] = 1;
    setOrAppend(m, n, replace);
}

void matrix4x4AxisRotationByIndex(Matrix4x4* m, int axis, double angle, bool replace)
{
    const float s = sinOf(angle);
    const float c = cosOf(angle);
    Matrix4x4 n = matrix4x4Identity();
    switch (axis) {
    case 0:
        n.m[5] = n.m[10] = c;
        n.m[6] = s;
        n.m[9] = -s;
        break;
    case 1:
        n.m[0] = n.m[10] = c;
        n.m[2] = -s;
        n.m[8] = s;
        break;
    case 2:
        n.m[0] = n.m[5] = c;
        n.m[1] = s;
        n.m[4] = -s;
        break;
    default:
        return;
    }
    setOrAppend(m, n, replace);
}

void matrix4x4PrependAxisRotation(Matrix4x4* m, int axis, double angle)
{
    Matrix4x4 rotation = matrix4x4Identity();
    matrix4x4AxisRotationByIndex(&rotation, axis, angle, true);
    matrix4x4Prepend(m, rotation);
}

void matrix4x4FromQuaternion(Matrix4x4* m, const Vector4& q, bool replace)
{
    const float x = q.x;
    const float y = q.y;
    const float z = q.z;
    const float w = q.w;
    Matrix4x4 n;
    n.m[0] = 1 - 2 * (y * y + z * z);
    n.m[1] = 2 * x * y + 2 * w * z;
    n.m[2] = 2 * x * z - 2 * w * y;
    n.m[4] = 2 * x * y - 2 * w * z;
    n.m[5] = 1 - 2 * (z * z + x * x);
    n.m[6] = 2 * y * z + 2 * w * x;
    n.m[8] = 2 * w * y + 2 * x * z;
    n.m[9] = 2 * y * z - 2 * w * x;
    n.m[10] = 1 - 2 * (y * y + x * x);
    n.m[15] = 1;
    setOrAppend(m, n, replace);
}

void matrix4x4OuterProduct(Matrix4x4* out, const Vector3& u, const Vector3& v)
{
    *out = Matrix4x4{};
    const float vs[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) {
        out->m[k * 4 + 0] = vs[k] * u.x;
        out->m[k * 4 + 1] = vs[k] * u.y;
        out->m[k * 4 + 2] = vs[k] * u.z;
    }
    out->m[15] = 1;
}

float perspectiveMatrix(Matrix4x4* m, float width, float height, double fieldOfView, bool replace)
{
    const float e = float(std::cos(fieldOfView / 2) / std::sin(fieldOfView / 2));
    Matrix4x4 n;
    n.m[0] = e;
    n.m[5] = e * (width / height);
    n.m[10] = 1;
    n.m[11] = 1;
    setOrAppend(m, n, replace);
    return width * e;
}

// ---- Reading ------------------------------------------------------------------------------

void matrix4x4Transpose(Matrix4x4* m)
{
    for (int row = 0; row < 4; ++row)
        for (int column = row + 1; column < 4; ++column)
            std::swap(at(*m, row, column), at(*m, column, row));
}

float matrix4x4Determinant(const Matrix4x4& m)
{
    float rows[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rows[r * 4 + c] = at(m, r, c);
    return expand(rows, 4, 4);
}

void matrix4x4TransformPoint4(const Matrix4x4& m, Vector4* out, const Vector3& p)
{
    const float* e = m.m;
    *out = {e[0] * p.x + e[4] * p.y + e[8] * p.z + e[12], e[1] * p.x + e[5] * p.y + e[9] * p.z + e[13],
            e[2] * p.x + e[6] * p.y + e[10] * p.z + e[14], e[3] * p.x + e[7] * p.y + e[11] * p.z + e[15]};
}

void matrix4x4ProjectPoint(const Matrix4x4& m, Vector4* out, const Vector3& point)
{
    matrix4x4TransformPoint4(m, out, point);
    if (out->w != 0) {
        out->x /= out->w;
        out->y /= out->w;
    }
}

void matrix4x4TransformPoints(const Matrix4x4& m, const void* points, size_t stride, int32_t count, Vector4* out)
{
    const auto* bytes = static_cast<const uint8_t*>(points);
    for (int32_t i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<const float*>(bytes + size_t(i) * stride);
        matrix4x4TransformPoint4(m, out + i, Vector3{p[0], p[1], p[2]});
    }
}

void matrix4x4TransformVectors(const Matrix4x4& m, Vector4* out, const Vector4* in, int32_t count)
{
    const float* e = m.m;
    const bool inPlace = out == in;
    for (int32_t i = 0; i < count; ++i) {
        const Vector4 v = in[i];
        Vector4 r{e[0] * v.x + e[4] * v.y + e[8] * v.z + e[12] * v.w, e[1] * v.x + e[5] * v.y + e[9] * v.z + e[13] * v.w,
                  e[2] * v.x + e[6] * v.y + e[10] * v.z + e[14] * v.w,
                  e[3] * v.x + e[7] * v.y + e[11] * v.z + e[15] * v.w};
        if (inPlace)
            r.w = 0;
        out[i] = r;
    }
}

void projectPoint3D(const Matrix4x4& m, const Vector3& point, IntVector3* out, const Matrix4x4* projection)
{
    Matrix4x4 p = m;
    if (projection)
        matrix4x4Append(&p, *projection);
    Vector4 r;
    matrix4x4TransformPoint4(p, &r, point);
    if (r.w != 0) {
        r.x /= r.w;
        r.y /= r.w;
        r.z /= r.w;
    }
    *out = {rintEven(r.x), rintEven(r.y), rintEven(r.z)};
}

void projectPoint2D(const Matrix4x4& m, const SPOINT& point, SPOINT* out, const Matrix4x4* projection)
{
    IntVector3 r;
    projectPoint3D(m, Vector3{float(point.x), float(point.y), 0}, &r, projection);
    *out = {r.x, r.y};
}

// ---- Vectors and quaternions ------------------------------------------------------------

void vector4Normalize3(Vector4* v)
{
    const float squared = v->x * v->x + v->y * v->y + v->z * v->z;
    if (squared == 0)
        return;
    const float k = float(1.0 / std::sqrt(double(squared)));
    v->x *= k;
    v->y *= k;
    v->z *= k;
    v->w *= k;
}

float quaternionToAxisAngle(const Vector4& q, Vector4* axis, double* angle)
{
    *angle = 2 * std::acos(double(q.w));
    const float s = sinOf(*angle / 2);
    if (s == 0)
        *axis = {0, 0, 0, 1};
    else
        *axis = {q.x / s, q.y / s, q.z / s, 1};
    return s;
}

void matrix4x4ToQuaternion(Vector4* out, const Matrix4x4& m, bool normalise)
{
    const float trace = m.m[0] + m.m[5] + m.m[10];
    float q[4];
    if (trace > 0) {
        const float r = float(std::sqrt(double(trace) + 1));
        const float k = 0.5f / r;
        q[3] = r / 2;
        q[0] = k * (m.m[6] - m.m[9]);
        q[1] = k * (m.m[8] - m.m[2]);
        q[2] = k * (m.m[1] - m.m[4]);
    } else {
        const float diagonal[3] = {m.m[0], m.m[5], m.m[10]};
        int i = diagonal[0] >= diagonal[1] ? 0 : 1;
        if (diagonal[2] > diagonal[i])
            i = 2;
        const int j = (i + 1) % 3;
        const int k = (j + 1) % 3;
        const float r = float(std::sqrt(double(diagonal[i] - (diagonal[j] + diagonal[k]) + 1)));
        const float f = r == 0 ? 0.0f : 0.5f / r;
        q[i] = r / 2;
        q[3] = f * (at(m, k, j) - at(m, j, k));
        q[j] = f * (at(m, j, i) + at(m, i, j));
        q[k] = f * (at(m, k, i) + at(m, i, k));
    }
    *out = {q[0], q[1], q[2], q[3]};
    if (normalise) {
        const float squared = dot4(q, q);
        if (squared != 0 && squared != 1) {
            const float k = float(1.0 / std::sqrt(double(squared)));
            *out = {q[0] * k, q[1] * k, q[2] * k, q[3] * k};
        }
    }
}

void quaternionSlerp(Vector4* out, const Vector4& q1, const Vector4& q2, float t)
{
    Vector4 to = q2;
    float d = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    if (d < 0) {
        to = {-q2.x, -q2.y, -q2.z, -q2.w};
        d = -d;
    }
    float a = 1 - t;
    float b = t;
    if (1 - d > 0.01f) {
        const double theta = std::acos(double(d));
        const double sine = std::sin(theta);
        a = float(std::sin((1 - t) * theta) / sine);
        b = float(std::sin(t * theta) / sine);
    }
    *out = {a * q1.x + b * to.x, a * q1.y + b * to.y, a * q1.z + b * to.z, a * q1.w + b * to.w};
}

void matrix4x4ToEuler(Vector3* out, const Matrix4x4& m)
{
    const double y = -std::asin(double(m.m[2]));
    out->y = float(y);
    // A NaN cosine (|m2| above 1) fails the test too.
    if (std::fabs(std::cos(double(out->y))) >= 1e-5) {
        out->x = float(std::atan2(double(m.m[6]), double(m.m[10])));
        out->z = float(std::atan2(double(m.m[1]), double(m.m[0])));
    } else {
        out->x = float(std::atan2(double(m.m[4]), double(m.m[5])));
        out->z = 0;
    }
}

// ---- Inverting and decomposing ----------------------------------------------------------

bool matrix4x4Invert(Matrix4x4* m)
{
    // [M | I], a row per row of the mathematical matrix.
    float a[4][8] = {};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            a[r][c] = at(*m, r, c);
        a[r][4 + r] = 1;
    }
    for (int column = 0; column < 4; ++column) {
        int pivot = column;
        for (int r = column + 1; r < 4; ++r)
            if (std::fabs(a[r][column]) > std::fabs(a[pivot][column]))
                pivot = r;
        if (a[pivot][column] == 0)
            return false;
        if (pivot != column)
            std::swap(a[pivot], a[column]);
        const float p = a[column][column];
        for (float& value : a[column])
            if (value != 0)
                value /= p;
        for (int r = 0; r < 4; ++r) {
            const float f = a[r][column];
            if (r == column || f == 0)
                continue;
            for (int j = 0; j < 8; ++j)
                if (a[column][j] != 0)
                    a[r][j] -= f * a[column][j];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            at(*m, r, c) = a[r][4 + c];
    return true;
}

bool matrix4x4Decompose(const Matrix4x4& m, Vector4* translation, Matrix4x4* rotation, Vector3* scale)
{
    if (determinant3(m) == 0)
        return false;
    *translation = {m.m[12], m.m[13], m.m[14], 0};
    float c0[4] = {m.m[0], m.m[1], m.m[2], m.m[3]};
    float c1[4] = {m.m[4], m.m[5], m.m[6], m.m[7]};
    float c2[4] = {m.m[8], m.m[9], m.m[10], m.m[11]};
    const float sx = normaliseColumn(c0);
    const float p10 = dot4(c1, c0);
    for (int i = 0; i < 4; ++i)
        c1[i] -= p10 * c0[i];
    const float sy = normaliseColumn(c1);
    const float p20 = dot4(c2, c0);
    const float p21 = dot4(c2, c1);
    for (int i = 0; i < 4; ++i)
        c2[i] -= p20 * c0[i] + p21 * c1[i];
    float sz = normaliseColumn(c2);
    Vector3 x{c0[0], c0[1], c0[2]};
    Vector3 y{c1[0], c1[1], c1[2]};
    Vector3 z{c2[0], c2[1], c2[2]};
    // A mirror: the z basis turns round and its scale takes the sign.
    if (std::fabs(dot(x, cross(y, z)) + 1) < 1e-5f) {
        sz = -sz;
        z = {-z.x, -z.y, -z.z};
    }
    *rotation = basis(x, y, z);
    *scale = {snappedScale(sx), snappedScale(sy), snappedScale(sz)};
    return true;
}

bool matrix4x4DecomposeEuler(const Matrix4x4& m, Vector4* translation, Vector3* euler, Vector3* scale)
{
    Matrix4x4 rotation;
    if (!matrix4x4Decompose(m, translation, &rotation, scale))
        return false;
    matrix4x4ToEuler(euler, rotation);
    return true;
}

bool matrix4x4DecomposeShear(const Matrix4x4& m, Vector4* translation, Matrix4x4* shear1, Matrix4x4* shear2,
                             Matrix4x4* rotation, Vector3* scale)
{
    if (!matrix4x4Decompose(m, translation, rotation, scale))
        return false;
    const Vector3 r0 = column3(*rotation, 0);
    const Vector3 r1 = column3(*rotation, 1);
    const Vector3 r2 = column3(*rotation, 2);
    const Vector3 y = column3(m, 1);
    const Vector3 z = column3(m, 2);
    const Matrix4x4 identity = matrix4x4Identity();

    // shear1 = I + h r0 r1^T.
    const float h = dot(r0, y) / scale->y;
    matrix4x4OuterProduct(shear1, r0, r1);
    for (int i = 0; i < 15; ++i)
        shear1->m[i] = identity.m[i] + h * shear1->m[i];

    // shear2 = I + g u r2^T, u the unit direction of z's part in the r0 r1 plane.
    const float a = dot(r1, z);
    const float b = dot(r0, z);
    const float g = float(std::sqrt(double(a) * a + double(b) * b)) / scale->z;
    if (g == 0) {
        *shear2 = identity;
        return true;
    }
    const float k = scale->z * g;
    const Vector3 u{(b * r0.x + a * r1.x) / k, (b * r0.y + a * r1.y) / k, (b * r0.z + a * r1.z) / k};
    matrix4x4OuterProduct(shear2, u, r2);
    for (int i = 0; i < 15; ++i)
        shear2->m[i] = identity.m[i] + g * shear2->m[i];
    return true;
}

bool matrix4x4ScaleIsValid(const Matrix4x4& m, float sx, float sy, float sz)
{
    constexpr float kSmallest = 1e-5f;
    const float factors[3] = {sx, sy, sz};
    bool shrinks = false;
    for (float s : factors) {
        if (!(std::fabs(s) >= kSmallest))
            return false;
        shrinks = shrinks || std::fabs(s) <= 1;
    }
    if (!shrinks)
        return true;
    Vector4 translation;
    Matrix4x4 rotation;
    Vector3 scale;
    if (!matrix4x4Decompose(m, &translation, &rotation, &scale))
        return false;
    return std::fabs(scale.x * sx) >= kSmallest && std::fabs(scale.y * sy) >= kSmallest &&
           std::fabs(scale.z * sz) >= kSmallest;
}

bool matrix4x4ScaleBasis(Matrix4x4* m, float sx, float sy, float sz, bool check)
{
    if (check && !matrix4x4ScaleIsValid(*m, sx, sy, sz))
        return false;
    const float factors[3] = {sx, sy, sz};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i)
            m->m[c * 4 + i] *= factors[c];
    return true;
}

// ---- Blending and aiming ----------------------------------------------------------------

void matrix4x4Interpolate(Matrix4x4* m1, const Matrix4x4& m2, float t)
{
    Vector4 q1;
    Vector4 q2;
    matrix4x4ToQuaternion(&q1, *m1, true);
    matrix4x4ToQuaternion(&q2, m2, true);
    Vector4 blend;
    quaternionSlerp(&blend, q1, q2, t);
    const float from[3] = {m1->m[12], m1->m[13], m1->m[14]};
    matrix4x4FromQuaternion(m1, blend, true);
    for (int i = 0; i < 3; ++i)
        m1->m[12 + i] = (1 - t) * from[i] + t * m2.m[12 + i];
    m1->m[15] = 1;
}

bool matrix4x4PointAt(Matrix4x4* m, const Vector4& target, const Vector4& up, int axisMode)
{
    Vector4 position;
    Matrix4x4 shear1;
    Matrix4x4 shear2;
    Matrix4x4 rotation;
    Vector3 scale;
    if (!matrix4x4DecomposeShear(*m, &position, &shear1, &shear2, &rotation, &scale))
        return false;
    if (position.x == target.x && position.y == target.y && position.z == target.z)
        return false;
    const Vector3 dir = normalised({position.x - target.x, position.y - target.y, position.z - target.z});
    const Vector3 side = normalised(cross({up.x, up.y, up.z}, dir));
    if (!(lengthSquared(side) >= 1e-5f))
        return false;
    const Vector3 upright = cross(dir, side);

    Matrix4x4 turn = basis(side, upright, dir);
    if (axisMode >= 1 && axisMode <= 6) {
        const double ry = -std::asin(double(side.z));
        double rx;
        double rz = 0;
        if (std::fabs(std::cos(ry)) >= 1e-5) {
            rx = std::atan2(double(upright.z), double(dir.z));
            rz = std::atan2(double(side.y), double(side.x));
        } else {
            rx = std::atan2(double(upright.x), double(upright.y));
        }
        // The axes each mode turns about, in order, each appended to the one before.
        static constexpr int kAxes[7][2] = {{}, {1, 2}, {0, 2}, {0, 1}, {2, -1}, {1, -1}, {0, -1}};
        const double angles[3] = {rx, ry, rz};
        turn = matrix4x4Identity();
        for (int axis : kAxes[axisMode])
            if (axis >= 0)
                matrix4x4AxisRotationByIndex(&turn, axis, float(angles[axis]), false);
    }

    Matrix4x4 out = matrix4x4Identity();
    out.m[12] = position.x;
    out.m[13] = position.y;
    out.m[14] = position.z;
    matrix4x4Prepend(&out, shear2);
    matrix4x4Prepend(&out, shear1);
    matrix4x4Prepend(&out, turn);
    matrix4x4ScaleBasis(&out, scale.x, scale.y, scale.z, false);
    *m = out;
    return true;
}

} // namespace render
