// The 4 x 4 routines against products, inverses and decompositions computed in double
// here, and their edge cases: the 2-D forms, singular matrices, opposite quaternions,
// mirrors, zero scales, points at infinity and aiming at oneself.
#include "render/software/Matrix4x4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

namespace {

using namespace render;

constexpr double kPi = std::numbers::pi;

Matrix4x4 fromRows(const double (&rows)[4][4])
{
    Matrix4x4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[c * 4 + r] = float(rows[r][c]);
    return m;
}

void expectMatrixNear(const Matrix4x4& actual, const Matrix4x4& expected, float tolerance, const std::string& what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << what << ", element " << i;
}

// The product a x b in double.
Matrix4x4 product(const Matrix4x4& a, const Matrix4x4& b)
{
    Matrix4x4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += double(a.m[k * 4 + r]) * b.m[c * 4 + k];
            out.m[c * 4 + r] = float(sum);
        }
    }
    return out;
}

Vector4 apply(const Matrix4x4& m, const Vector3& p)
{
    Vector4 out;
    matrix4x4TransformPoint4(m, &out, p);
    return out;
}

// Rotation, non-uniform scale and translation with every element in play.
Matrix4x4 randomAffine(std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(-1, 1);
    Matrix4x4 m = matrix4x4Identity();
    matrix4x4Scaling(&m, 0.5f + std::fabs(unit(random)), 0.5f + std::fabs(unit(random)),
                     0.5f + std::fabs(unit(random)), true);
    matrix4x4AxisRotationByIndex(&m, 0, unit(random) * 3, false);
    matrix4x4AxisRotationByIndex(&m, 1, unit(random) * 3, false);
    matrix4x4AxisRotationByIndex(&m, 2, unit(random) * 3, false);
    matrix4x4Translation(&m, unit(random) * 100, unit(random) * 100, unit(random) * 100, false);
    return m;
}

TEST(Matrix4x4, TwoDimensionalMatricesTakeTheirFormWordsCoefficients)
{
    MATRIX identity;
    Matrix4x4 out;
    matrix4x4SetFrom2DUnitZ(&out, identity);
    expectMatrixNear(out, matrix4x4Identity(), 0, "the 16.16 identity");

    MATRIX floats;
    floats._fp = {2.5f, -1, 0.25f, 3};
    floats.flags = MATRIX::kFloatForm;
    floats.tx = 200;
    floats.ty = -40;
    matrix4x4SetFrom2D(&out, floats, 7);
    expectMatrixNear(out, fromRows({{2.5, 0.25, 0, 200}, {-1, 3, 0, -40}, {0, 0, 7, 0}, {0, 0, 0, 1}}), 0,
                     "float form, z scale 7");

    MATRIX half;
    half._fixed = {0x8000, 0, 0, 0x18000};
    half.flags = 2;
    matrix4x4SetFrom2DUnitZ(&out, half);
    EXPECT_EQ(out.m[0], 0.5f);
    EXPECT_EQ(out.m[5], 1.5f) << "form word 2 reads 16.16 too";

    MATRIX odd = floats;
    odd.flags = 5;
    Matrix4x4 kept;
    matrix4x4SetDiagonal(&kept, 9);
    matrix4x4SetFrom2D(&kept, odd, 1);
    expectMatrixNear(kept, fromRows({{9, 0, 0, 0}, {0, 9, 0, 0}, {0, 0, 9, 0}, {0, 0, 0, 9}}), 0,
                     "form word 5 leaves the output untouched");
}

TEST(Matrix4x4, BuildersReplaceOrAppend)
{
    // Translation after scaling: (1, 1, 1) scales to (2, 3, 4), then moves.
    Matrix4x4 m = matrix4x4Identity();
    matrix4x4Scaling(&m, 2, 3, 4, true);
    matrix4x4Translation(&m, 10, 20, 30, false);
    Vector4 p = apply(m, {1, 1, 1});
    EXPECT_FLOAT_EQ(p.x, 12);
    EXPECT_FLOAT_EQ(p.y, 23);
    EXPECT_FLOAT_EQ(p.z, 34);
    EXPECT_FLOAT_EQ(p.w, 1);

    // Prepend applies its argument first.
    Matrix4x4 moved;
    matrix4x4Translation(&moved, 10, 20, 30, true);
    Matrix4x4 scale;
    matrix4x4Scaling(&scale, 2, 3, 4, true);
    matrix4x4Prepend(&moved, scale);
    expectMatrixNear(moved, m, 0, "T x S both ways");

    const float values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Matrix4x4 stored = matrix4x4Identity();
    matrix4x4SetOrAppend(&stored, values, true);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(stored.m[i], values[i]) << "storage order, element " << i;
    Matrix4x4 appended = scale;
    matrix4x4SetOrAppend(&appended, values, false);
    expectMatrixNear(appended, product(stored, scale), 1e-4f, "appended: N x M");

    // A right-handed quarter turn about each axis.
    struct Turn {
        int axis;
        Vector3 from;
        Vector3 to;
    };
    const Turn turns[] = {{0, {0, 1, 0}, {0, 0, 1}}, {1, {0, 0, 1}, {1, 0, 0}}, {2, {1, 0, 0}, {0, 1, 0}}};
    for (const Turn& t : turns) {
        Matrix4x4 byIndex;
        matrix4x4AxisRotationByIndex(&byIndex, t.axis, kPi / 2, true);
        Matrix4x4 byAxis;
        matrix4x4AxisRotation(&byAxis, kPi / 2, t.axis == 0, t.axis == 1, t.axis == 2, true);
        expectMatrixNear(byIndex, byAxis, 1e-7f, "axis " + std::to_string(t.axis));
        const Vector4 q = apply(byIndex, t.from);
        EXPECT_NEAR(q.x, t.to.x, 1e-7) << "axis " << t.axis;
        EXPECT_NEAR(q.y, t.to.y, 1e-7) << "axis " << t.axis;
        EXPECT_NEAR(q.z, t.to.z, 1e-7) << "axis " << t.axis;
    }
    Matrix4x4 unchanged = scale;
    matrix4x4AxisRotationByIndex(&unchanged, 3, 1.0, true);
    expectMatrixNear(unchanged, scale, 0, "axis index 3 changes nothing");

    Matrix4x4 turned = scale;
    matrix4x4PrependAxisRotation(&turned, 2, 0.7);
    Matrix4x4 rotation;
    matrix4x4AxisRotationByIndex(&rotation, 2, 0.7, true);
    expectMatrixNear(turned, product(scale, rotation), 1e-6f, "prepended rotation");

    Matrix4x4 outer;
    matrix4x4OuterProduct(&outer, {1, 2, 3}, {4, 5, 6});
    expectMatrixNear(outer, fromRows({{4, 5, 6, 0}, {8, 10, 12, 0}, {12, 15, 18, 0}, {0, 0, 0, 1}}), 0, "u v^T");

    Matrix4x4 perspective;
    const float focal = perspectiveMatrix(&perspective, 1000, 500, kPi / 2, true);
    EXPECT_FLOAT_EQ(focal, 1000);
    expectMatrixNear(perspective, fromRows({{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}}), 1e-7f,
                     "perspective of a quarter turn");
}

TEST(Matrix4x4, DeterminantsAndInversesMatchDouble)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(-4, 4);
    for (int round = 0; round < 50; ++round) {
        Matrix4x4 m;
        for (float& e : m.m)
            e = unit(random);
        double rows[4][4];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                rows[r][c] = m.m[c * 4 + r];
        // The double determinant by elimination.
        double det = 1;
        for (int c = 0; c < 4; ++c) {
            int p = c;
            for (int r = c + 1; r < 4; ++r)
                if (std::fabs(rows[r][c]) > std::fabs(rows[p][c]))
                    p = r;
            if (p != c) {
                std::swap(rows[p], rows[c]);
                det = -det;
            }
            det *= rows[c][c];
            for (int r = c + 1; r < 4; ++r) {
                const double f = rows[r][c] / rows[c][c];
                for (int k = c; k < 4; ++k)
                    rows[r][k] -= f * rows[c][k];
            }
        }
        EXPECT_NEAR(matrix4x4Determinant(m), det, std::fabs(det) * 1e-4 + 1e-3) << "round " << round;
        // Nearly singular ones say little about the elimination.
        if (std::fabs(det) < 1)
            continue;
        Matrix4x4 inverse = m;
        ASSERT_TRUE(matrix4x4Invert(&inverse));
        expectMatrixNear(product(m, inverse), matrix4x4Identity(), 2e-4f, "M x M^-1, round " + std::to_string(round));
    }

    for (int zero = 0; zero < 4; ++zero) {
        Matrix4x4 m = randomAffine(random);
        for (int i = 0; i < 4; ++i)
            m.m[zero * 4 + i] = 0;
        const Matrix4x4 before = m;
        EXPECT_FALSE(matrix4x4Invert(&m)) << "zero column " << zero;
        expectMatrixNear(m, before, 0, "a failed inversion leaves the matrix");
        EXPECT_EQ(matrix4x4Determinant(m), 0) << "zero column " << zero;

        Matrix4x4 row = randomAffine(random);
        for (int c = 0; c < 4; ++c)
            row.m[c * 4 + zero] = 0;
        EXPECT_FALSE(matrix4x4Invert(&row)) << "zero row " << zero;
    }

    // A zero element skips its minor, so an infinite one does not make NaN.
    Matrix4x4 m = matrix4x4Identity();
    m.m[5] = 2;
    m.m[1] = INFINITY;
    EXPECT_EQ(matrix4x4Determinant(m), 2) << "diag(1, 2, 1, 1) with an infinity below the first row's zero";

    Matrix4x4 t = fromRows({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    matrix4x4Transpose(&t);
    expectMatrixNear(t, fromRows({{1, 5, 9, 13}, {2, 6, 10, 14}, {3, 7, 11, 15}, {4, 8, 12, 16}}), 0, "transpose");
}

TEST(Matrix4x4, PointsAndVectorsMapAsColumnVectors)
{
    const Matrix4x4 m = fromRows({{1, 0, 0, 5}, {0, 2, 0, 6}, {0, 0, 3, 7}, {0, 0, 1, 0}});
    Vector4 p;
    matrix4x4ProjectPoint(m, &p, {2, 3, 4});
    EXPECT_FLOAT_EQ(p.x, 7.0f / 4);
    EXPECT_FLOAT_EQ(p.y, 12.0f / 4);
    EXPECT_FLOAT_EQ(p.z, 19) << "z is not divided";
    EXPECT_FLOAT_EQ(p.w, 4);
    matrix4x4ProjectPoint(m, &p, {2, 3, 0});
    EXPECT_EQ(p.w, 0);
    EXPECT_FLOAT_EQ(p.x, 7) << "w' = 0 leaves x unscaled";
    EXPECT_FLOAT_EQ(p.y, 12);

    struct Padded {
        float x, y, z, tag;
    };
    const Padded points[2] = {{1, 2, 3, -1}, {4, 5, 6, -1}};
    Vector4 out[2];
    matrix4x4TransformPoints(m, points, sizeof(Padded), 2, out);
    EXPECT_FLOAT_EQ(out[1].x, 9);
    EXPECT_FLOAT_EQ(out[1].y, 16);
    EXPECT_FLOAT_EQ(out[1].z, 25);
    EXPECT_FLOAT_EQ(out[1].w, 6);

    Vector4 vectors[1] = {{1, 1, 1, 2}};
    Vector4 apart[1];
    matrix4x4TransformVectors(m, apart, vectors, 1);
    EXPECT_FLOAT_EQ(apart[0].x, 11);
    EXPECT_FLOAT_EQ(apart[0].w, 1) << "the full product";
    matrix4x4TransformVectors(m, vectors, vectors, 1);
    EXPECT_FLOAT_EQ(vectors[0].x, 11);
    EXPECT_EQ(vectors[0].w, 0) << "in place, w is cleared";

    Matrix4x4 projection;
    perspectiveMatrix(&projection, 100, 100, kPi / 2, true);
    Matrix4x4 placed;
    matrix4x4Translation(&placed, 0, 0, 100, true);
    IntVector3 q;
    projectPoint3D(placed, {50, -25.5f, 0}, &q, &projection);
    EXPECT_EQ(q.x, 0) << "(50 / 100) rounds to even";
    EXPECT_EQ(q.y, 0);
    EXPECT_EQ(q.z, 1);
    SPOINT flat;
    projectPoint2D(placed, SPOINT{300, 500}, &flat, &projection);
    EXPECT_EQ(flat.x, 3);
    EXPECT_EQ(flat.y, 5);
    projectPoint2D(placed, SPOINT{300, 500}, &flat, nullptr);
    EXPECT_EQ(flat.x, 300) << "no projection: the identity, w 1";
}

TEST(Matrix4x4, QuaternionsTurnBothWays)
{
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        const Matrix4x4 a = randomAffine(random);
        // The rotation of a (no scale), so its quaternion is a unit one.
        Vector4 translation;
        Matrix4x4 rotation;
        Vector3 scale;
        ASSERT_TRUE(matrix4x4Decompose(a, &translation, &rotation, &scale));
        Vector4 q;
        matrix4x4ToQuaternion(&q, rotation, false);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1, 1e-5) << "round " << round;
        Matrix4x4 back;
        matrix4x4FromQuaternion(&back, q, true);
        expectMatrixNear(back, rotation, 2e-5f, "quaternion round trip " + std::to_string(round));

        Vector3 euler;
        matrix4x4ToEuler(&euler, rotation);
        Matrix4x4 rebuilt = matrix4x4Identity();
        matrix4x4PrependAxisRotation(&rebuilt, 2, euler.z);
        matrix4x4PrependAxisRotation(&rebuilt, 1, euler.y);
        matrix4x4PrependAxisRotation(&rebuilt, 0, euler.x);
        expectMatrixNear(rebuilt, rotation, 2e-5f, "Euler round trip " + std::to_string(round));
    }

    // 180 degrees about y: trace -1, the diagonal branch.
    Matrix4x4 half;
    matrix4x4AxisRotationByIndex(&half, 1, kPi, true);
    Vector4 q;
    matrix4x4ToQuaternion(&q, half, false);
    EXPECT_NEAR(q.x, 0, 1e-6);
    EXPECT_NEAR(q.y, 1, 1e-6);
    EXPECT_NEAR(q.z, 0, 1e-6);
    EXPECT_NEAR(q.w, 0, 1e-6);
    Vector4 axis;
    double angle = 0;
    EXPECT_NEAR(quaternionToAxisAngle(q, &axis, &angle), 1, 1e-6);
    EXPECT_NEAR(angle, kPi, 1e-6);
    EXPECT_NEAR(axis.y, 1, 1e-6);
    EXPECT_EQ(axis.w, 1);
    quaternionToAxisAngle({0, 0, 0, 1}, &axis, &angle);
    EXPECT_EQ(axis.x, 0);
    EXPECT_EQ(axis.w, 1) << "no turn: the zero axis";

    // A scaled matrix's quaternion is normalised on request.
    Matrix4x4 scaled;
    matrix4x4Scaling(&scaled, 2, 2, 2, true);
    matrix4x4ToQuaternion(&q, scaled, true);
    EXPECT_FLOAT_EQ(q.w, 1);

    // Straight up through gimbal lock: z is 0 and x carries the turn.
    Matrix4x4 locked = matrix4x4Identity();
    matrix4x4PrependAxisRotation(&locked, 2, 0.3);
    matrix4x4PrependAxisRotation(&locked, 1, kPi / 2);
    Vector3 euler;
    matrix4x4ToEuler(&euler, locked);
    EXPECT_NEAR(euler.y, kPi / 2, 1e-3);
    EXPECT_EQ(euler.z, 0);
}

TEST(Matrix4x4, SlerpTakesTheShorterWay)
{
    const Vector4 q{0, float(std::sin(0.4)), 0, float(std::cos(0.4))};
    const Vector4 opposite{-q.x, -q.y, -q.z, -q.w};
    Vector4 out;
    quaternionSlerp(&out, q, opposite, 0.5f);
    EXPECT_FLOAT_EQ(out.y, q.y) << "between q and -q lies q, not zero";
    EXPECT_FLOAT_EQ(out.w, q.w);

    // Halfway between no turn and 0.8 about y is 0.4 about y.
    quaternionSlerp(&out, {0, 0, 0, 1}, {0, float(std::sin(0.8)), 0, float(std::cos(0.8))}, 0.5f);
    EXPECT_NEAR(out.y, std::sin(0.4), 1e-6);
    EXPECT_NEAR(out.w, std::cos(0.4), 1e-6);
}

TEST(Matrix4x4, DecompositionRebuildsTheMatrix)
{
    std::mt19937 random(9);
    for (int round = 0; round < 40; ++round) {
        const Matrix4x4 m = randomAffine(random);
        Vector4 translation;
        Matrix4x4 rotation;
        Matrix4x4 shear1;
        Matrix4x4 shear2;
        Vector3 scale;
        ASSERT_TRUE(matrix4x4DecomposeShear(m, &translation, &shear1, &shear2, &rotation, &scale));
        EXPECT_NEAR(matrix4x4Determinant(rotation), 1, 1e-5) << "a proper rotation, round " << round;
        Matrix4x4 rebuilt;
        matrix4x4Translation(&rebuilt, translation.x, translation.y, translation.z, true);
        rebuilt = product(product(product(rebuilt, shear2), shear1), rotation);
        matrix4x4ScaleBasis(&rebuilt, scale.x, scale.y, scale.z, false);
        expectMatrixNear(rebuilt, m, 1e-3f, "T shear2 shear1 R S, round " + std::to_string(round));
    }

    // A sheared matrix: y leans along x, z leans in the xy plane.
    const Matrix4x4 sheared = fromRows({{2, 1, 0.5, 0}, {0, 3, -1, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}});
    Vector4 t;
    Matrix4x4 r;
    Matrix4x4 s1;
    Matrix4x4 s2;
    Vector3 s;
    ASSERT_TRUE(matrix4x4DecomposeShear(sheared, &t, &s1, &s2, &r, &s));
    Matrix4x4 back = product(product(s2, s1), r);
    matrix4x4ScaleBasis(&back, s.x, s.y, s.z, false);
    expectMatrixNear(back, sheared, 1e-5f, "shear2 shear1 R S of a sheared matrix");

    struct Case {
        const char* what;
        Matrix4x4 m;
        Vector3 scale;
    };
    Matrix4x4 mirrored;
    matrix4x4Scaling(&mirrored, 2, 2, -2, true);
    Matrix4x4 nearUnit;
    matrix4x4Scaling(&nearUnit, 1.0005f, 0.9995f, 1.002f, true);
    const Case cases[] = {
        {"identity", matrix4x4Identity(), {1, 1, 1}},
        {"diag(2, 2, -2): a mirror", mirrored, {2, 2, -2}},
        {"within 0.001 of 1", nearUnit, {1, 1, 1.002f}},
    };
    for (const Case& c : cases) {
        Vector4 translation;
        Matrix4x4 rotation;
        Vector3 scale;
        ASSERT_TRUE(matrix4x4Decompose(c.m, &translation, &rotation, &scale)) << c.what;
        EXPECT_EQ(scale.x, c.scale.x) << c.what;
        EXPECT_EQ(scale.y, c.scale.y) << c.what;
        EXPECT_EQ(scale.z, c.scale.z) << c.what;
        expectMatrixNear(rotation, matrix4x4Identity(), 1e-6f, std::string(c.what) + ": the identity turn");
        Vector3 euler;
        ASSERT_TRUE(matrix4x4DecomposeEuler(c.m, &translation, &euler, &scale)) << c.what;
        EXPECT_EQ(euler.x, 0) << c.what;
    }

    Matrix4x4 flat;
    matrix4x4Scaling(&flat, 1, 0, 1, true);
    Vector4 translation;
    Matrix4x4 rotation;
    Vector3 scale;
    EXPECT_FALSE(matrix4x4Decompose(flat, &translation, &rotation, &scale)) << "a singular 3 x 3 part";
}

TEST(Matrix4x4, ScalingTheBasisRefusesVanishingScales)
{
    const Matrix4x4 m = fromRows({{2, 0, 0, 5}, {0, 1e-3, 0, 6}, {0, 0, 1, 7}, {0, 0, 0, 1}});
    struct Case {
        const char* what;
        Vector3 factors;
        bool valid;
    };
    const Case cases[] = {
        {"a zero factor", {0, 1, 1}, false},
        {"a factor below 1e-5", {1, 1, -5e-6f}, false},
        {"a NaN factor", {NAN, 1, 1}, false},
        {"growing", {2, 3, 4}, true},
        {"shrinking within range", {0.5f, 0.5f, 0.5f}, true},
        {"shrinking the small basis vector below 1e-5", {1, 1e-3f, 1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matrix4x4ScaleIsValid(m, c.factors.x, c.factors.y, c.factors.z), c.valid) << c.what;
        Matrix4x4 scaled = m;
        EXPECT_EQ(matrix4x4ScaleBasis(&scaled, c.factors.x, c.factors.y, c.factors.z, true), c.valid) << c.what;
        if (!c.valid)
            expectMatrixNear(scaled, m, 0, std::string(c.what) + ": unchanged");
    }
    Matrix4x4 scaled = m;
    ASSERT_TRUE(matrix4x4ScaleBasis(&scaled, 0, 2, 3, false));
    EXPECT_EQ(scaled.m[0], 0) << "unchecked, a zero scale is applied";
    EXPECT_FLOAT_EQ(scaled.m[5], 2e-3f);
    EXPECT_EQ(scaled.m[12], 5) << "the translation stays";
}

TEST(Matrix4x4, InterpolationBlendsTurnAndPlace)
{
    Matrix4x4 from;
    matrix4x4Scaling(&from, 3, 3, 3, true);
    matrix4x4Translation(&from, 10, 0, 0, false);
    Matrix4x4 to;
    matrix4x4AxisRotationByIndex(&to, 2, 1.0, true);
    matrix4x4Translation(&to, 30, 40, 0, false);
    matrix4x4Interpolate(&from, to, 0.5f);
    Matrix4x4 expected;
    matrix4x4AxisRotationByIndex(&expected, 2, 0.5, true);
    matrix4x4Translation(&expected, 20, 20, 0, false);
    expectMatrixNear(from, expected, 1e-5f, "half a turn of 1 about z, halfway moved, the scale dropped");
}

TEST(Matrix4x4, PointingTurnsTheZBasisAwayFromTheTarget)
{
    Matrix4x4 m;
    matrix4x4Scaling(&m, 2, 2, 2, true);
    matrix4x4Translation(&m, 0, 0, 10, false);
    const Matrix4x4 before = m;
    EXPECT_FALSE(matrix4x4PointAt(&m, {0, 0, 10, 1}, {0, 1, 0, 0}, 0)) << "at its own position";
    expectMatrixNear(m, before, 0, "unchanged");
    EXPECT_FALSE(matrix4x4PointAt(&m, {0, 0, 0, 1}, {0, 0, 1, 0}, 0)) << "up along the direction";
    expectMatrixNear(m, before, 0, "unchanged");

    for (int mode = 0; mode <= 6; ++mode) {
        Matrix4x4 aimed = before;
        ASSERT_TRUE(matrix4x4PointAt(&aimed, {10, 0, 10, 1}, {0, 1, 0, 0}, mode)) << "mode " << mode;
        // The z basis points from the target back to the position: -x, scaled by 2.
        if (mode == 0 || mode == 1 || mode == 5) {
            EXPECT_NEAR(aimed.m[8], -2, 1e-5) << "mode " << mode;
            EXPECT_NEAR(aimed.m[9], 0, 1e-5) << "mode " << mode;
            EXPECT_NEAR(aimed.m[10], 0, 1e-5) << "mode " << mode;
        }
        EXPECT_FLOAT_EQ(aimed.m[14], 10) << "the position stays, mode " << mode;
        Vector4 t;
        Matrix4x4 r;
        Vector3 s;
        ASSERT_TRUE(matrix4x4Decompose(aimed, &t, &r, &s)) << "mode " << mode;
        EXPECT_FLOAT_EQ(s.x, 2) << "the scale stays, mode " << mode;
    }
}

} // namespace
