// Every geometry, curve and morph operation fed extreme values: under the sanitizer
// build none may reach undefined behaviour (overflowing integer arithmetic or
// float-to-integer conversions out of range). And for well-conditioned matrices of
// both forms, a matrix after its inverse is the identity within the scale tolerance.
#include "render/software/Curve.h"
#include "render/software/MorphLerp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace render;

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

const std::vector<int32_t> kExtremeInts = {kMin, kMin + 1, -0x10000, -1, 0, 1, 0x8000, 0x10000, kRectEmpty, kMax - 1, kMax};
const std::vector<float> kExtremeFloats = {0.0f,
                                           -0.0f,
                                           1e-40f,
                                           -1e-40f,
                                           1.0f,
                                           -2.5f,
                                           65536.0f,
                                           3e9f,
                                           std::numeric_limits<float>::max(),
                                           -std::numeric_limits<float>::max(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity(),
                                           std::numeric_limits<float>::quiet_NaN()};

class Extremes {
public:
    explicit Extremes(uint32_t seed) : m_random(seed) {}

    int32_t integer()
    {
        if (m_random() % 4 == 0)
            return static_cast<int32_t>(m_random());
        return kExtremeInts[m_random() % kExtremeInts.size()];
    }
    float real() { return kExtremeFloats[m_random() % kExtremeFloats.size()]; }
    SPOINT point() { return {integer(), integer()}; }
    FloatPoint floatPoint() { return {real(), real()}; }
    SRECT rect() { return {integer(), integer(), integer(), integer()}; }
    MATRIX matrix()
    {
        MATRIX m;
        if (m_random() % 2 == 0) {
            m._fixed = {integer(), integer(), integer(), integer()};
            m.flags = MATRIX::kFixedForm;
        } else {
            m._fp = {real(), real(), real(), real()};
            m.flags = MATRIX::kFloatForm;
        }
        m.tx = integer();
        m.ty = integer();
        return m;
    }
    MatrixForm form() { return m_random() % 2 == 0 ? MatrixForm::kFixed : MatrixForm::kFloat; }
    CURVE curve()
    {
        CURVE c;
        curveSet(&c, point(), point(), point());
        c.isLine = m_random() % 2;
        return c;
    }

private:
    std::mt19937 m_random;
};

void exerciseRects(Extremes& x)
{
    SRECT r = x.rect();
    SRECT s = x.rect();
    SRECT out;
    SPOINT p;
    rectSet(x.integer(), x.integer(), x.integer(), x.integer(), &out);
    rectFromPoint(x.point(), &out);
    rectFromPoints(x.point(), x.point(), &out);
    rectValidate(&r);
    rectOffset(x.integer(), x.integer(), &r);
    rectScale(&r, x.integer());
    rectInflate(x.integer(), &r);
    rectDeflate(x.integer(), &s);
    rectShiftByLevel(&r, 4, LevelShift::kMultiply);
    rectShiftByLevel(&s, 2, LevelShift::kDivide);
    rectGetCorner(x.rect(), x.integer() & 15, &p);
    rectUnionPoint(x.point(), &r);
    rectUnion(x.rect(), x.rect(), &out);
    rectIntersect(x.rect(), x.rect(), &out);
    (void)rectTestOverlap(x.rect(), x.rect());
    (void)rectPointIn(x.rect(), x.point());
    (void)rectContainsRect(x.rect(), x.rect());
    (void)rectNearlyEqual(x.rect(), x.rect(), x.integer());
    SRECT target = x.rect();
    rectMapEdges(x.rect(), x.rect(), &target);
    SRECT aligned = x.rect();
    rectAlignOut(&aligned, 1 << (x.integer() & 15));
    (void)rectDistance(x.rect(), x.rect());
    (void)rectDiagonal(x.rect());
}

void exercisePoints(Extremes& x)
{
    SPOINT p = x.point();
    (void)pointApproxLength(x.point());
    (void)pointApproxDistance(x.point(), x.point());
    (void)vectorLength(x.point());
    (void)pointDistance(x.point(), x.point());
    (void)pointAngle(x.point(), x.point());
    pointOnCircle(&p, x.integer(), x.integer(), x.point());
    pointNormalize(&p, x.integer());
}

void exerciseMatrices(Extremes& x)
{
    MATRIX m = x.matrix();
    MATRIX n = x.matrix();
    MATRIX out;
    SPOINT p;
    SRECT r;
    matrixIdentity(&out, x.form());
    matrixSetScaleFixed(x.integer(), x.integer(), &out);
    matrixSetScaleFloat(x.real(), x.real(), &out);
    matrixSetRotationDegrees(x.real(), &out);
    matrixSetRotationFixed(x.integer(), &out);
    matrixSetABCD(&m, x.real(), x.real(), x.real(), x.real(), x.integer(), x.integer());
    m = x.matrix();
    (void)(matrixGetA(m) + matrixGetB(m) + matrixGetC(m) + matrixGetD(m));
    matrixSetA(&m, x.real());
    matrixSetB(&m, x.real());
    matrixSetC(&m, x.real() * 1e30);
    matrixSetD(&m, -1e300);
    matrixToFloat(&m);
    matrixToFixed(&m);
    m = x.matrix();
    matrixTransformPoint(m, x.point(), &p);
    matrixTransformVector(m, x.point(), &p);
    MATRIX f = x.matrix();
    matrixToFloat(&f);
    FloatPoint fp;
    matrixTransformPointFloat(f, x.floatPoint(), &fp);
    matrixTransformRect(m, x.rect(), &r);
    SPOINT p2, p3;
    matrixTransformRectCorners(m, x.rect(), &p, &p2, &p3);
    matrixConcat(&m, &n, &out);
    m = x.matrix();
    n = x.matrix();
    matrixConcat(&m, &n, &m);
    matrixConcatFloat(x.matrix(), x.matrix(), &out, x.integer() & 1);
    (void)matrixInvert(x.matrix(), &out, x.form());
    matrixMapRectToRect(x.rect(), x.rect(), &out, x.form());
    matrixFromTriangles({x.floatPoint(), x.floatPoint(), x.floatPoint()},
                        {x.floatPoint(), x.floatPoint(), x.floatPoint()}, &out);
    SPOINT scales;
    int32_t angle;
    bool skewed;
    matrixDecompose(x.matrix(), &scales, &angle, &skewed);
    (void)matrixScaleLength(x.matrix(), x.integer());
    (void)matrixIsIdentity(x.matrix());
    (void)matrixIsPositiveScale(x.matrix());
    (void)matrixIsNearUnitScale(x.matrix());
    (void)matrixIsNotAxisAligned(x.matrix());
    (void)matrixNearlyEqualRaw(x.matrix(), x.matrix(), x.integer());
    (void)matrixNearlyEqualFloat(f, f, x.real());
    m = x.matrix();
    n = x.matrix();
    (void)matrixNearlyEqual(&m, &n, x.integer());
    (void)matrixNearlyEqualByPlayer(&m, &n, x.integer(), x.form());
}

void exerciseCurvesAndMorphs(Extremes& x)
{
    CURVE c = x.curve();
    CURVE first, second;
    SRECT r;
    curveSetFromFloats(&c, x.floatPoint(), x.floatPoint(), x.floatPoint());
    curveSetLineFromFloats(&c, x.floatPoint(), x.floatPoint());
    curveSetLine(&c, x.point(), x.point());
    c = x.curve();
    curveReverse(&c);
    curveReversedCopy(c, &first);
    curveControlBounds(&r, x.curve());
    curveTightBounds(&r, x.curve());
    (void)curveFlatness(x.curve());
    (void)curveIsTight(x.curve());
    curveSplitHalf(x.curve(), &first, &second);
    curveSplitAt(x.curve(), x.integer(), &first, &second);
    (void)curveCrossings(x.curve(), x.point(), 0);
    curveRebuildOnChord(&first, x.curve(), x.point(), x.point());

    const auto byte = [&x] { return static_cast<uint8_t>(x.integer()); };
    const auto word = [&x] { return static_cast<uint16_t>(x.integer()); };
    uint8_t rgba[4];
    lerpRGBA({byte(), byte(), byte(), byte()}, {byte(), byte(), byte(), byte()}, x.integer(), rgba);
    uint16_t wide[4];
    lerpColor16({word(), word(), word(), word()}, {word(), word(), word(), word()}, x.integer(), wide);
    lerpRect(x.rect(), x.rect(), x.integer(), &r);
    MATRIX m = x.matrix();
    MATRIX n = x.matrix();
    MATRIX out;
    lerpMatrix(&m, &n, x.integer(), &out, x.form());
}

TEST(GeometryProperty, ExtremeInputsStayDefined)
{
    Extremes x(20261213);
    for (int i = 0; i < 4000; ++i) {
        exerciseRects(x);
        exercisePoints(x);
        exerciseMatrices(x);
        exerciseCurvesAndMorphs(x);
    }
}

// The plain arithmetic of the point mapping and the concatenation, one value at a time,
// against which the vector kernels must give the same words.
SPOINT plainTransform(const MATRIX& m, const SPOINT& p)
{
    if (matrixIsFloat(m)) {
        const float x = static_cast<float>(p.x);
        const float y = static_cast<float>(p.y);
        float xs = m._fp.a * x;
        float ys = m._fp.d * y;
        if (m._fp.c != 0.0f)
            xs = m._fp.c * y + xs;
        if (m._fp.b != 0.0f)
            ys = m._fp.b * x + ys;
        return {wrapAdd(sat_cast<int32_t>(std::nearbyint(xs)), m.tx), wrapAdd(sat_cast<int32_t>(std::nearbyint(ys)), m.ty)};
    }
    const MATRIX::Fixed& f = m._fixed;
    return {wrapAdd(wrapAdd(fixedMul(f.a, p.x), fixedMul(f.c, p.y)), m.tx),
            wrapAdd(wrapAdd(fixedMul(f.d, p.y), fixedMul(f.b, p.x)), m.ty)};
}

int32_t plainTranslation(int32_t p1, int32_t p2, int32_t q1, int32_t q2, int32_t t)
{
    const __int128 sum = static_cast<__int128>(int64_t(p1) * p2) + int64_t(q1) * q2 + 0x8000;
    return static_cast<int32_t>(std::clamp<__int128>((sum >> 16) + t, kMin, kMax));
}

MATRIX plainConcatFixed(const MATRIX& m1, const MATRIX& m2)
{
    const MATRIX::Fixed& f = m1._fixed;
    const MATRIX::Fixed& g = m2._fixed;
    const auto sum = [](int32_t p1, int32_t p2, int32_t q1, int32_t q2) {
        return static_cast<int32_t>(
            static_cast<uint32_t>((static_cast<__int128>(int64_t(p1) * p2) + int64_t(q1) * q2 + 0x8000) >> 16));
    };
    MATRIX out;
    out._fixed = {sum(f.a, g.a, f.b, g.c), sum(f.a, g.b, f.b, g.d), sum(f.c, g.a, f.d, g.c), sum(f.c, g.b, f.d, g.d)};
    out.tx = plainTranslation(m1.tx, g.a, m1.ty, g.c, m2.tx);
    out.ty = plainTranslation(m1.tx, g.b, m1.ty, g.d, m2.ty);
    return out;
}

// Runs `check` with the SSE2 16.16 concatenation, then with the AVX2 one where the
// processor has it.
template <typename Check>
void forEachFixedKernel(Check check)
{
#if defined(__x86_64__)
    const bool wideAvailable = detail::hasWideConcat;
    detail::hasWideConcat = false;
    check(false);
    detail::hasWideConcat = wideAvailable;
    if (wideAvailable)
        check(true);
#else
    check(false);
#endif
}

// Values on both sides of the powers of two where the 16.16 concatenation changes path,
// or anywhere below them.
int32_t nearLimit(std::mt19937& random)
{
    const int32_t power = int32_t(1) << (22 + random() % 9);
    switch (random() % 5) {
    case 0: return power - 1;
    case 1: return power;
    case 2: return -power;
    case 3: return -power - 1;
    default: return int32_t(random()) >> (8 + random() % 20);
    }
}

bool sameFloat(float x, float y)
{
    return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y) || (x != x && y != y);
}

TEST(GeometryProperty, VectorKernelsGiveThePlainArithmeticsWords)
{
    Extremes x(590);
    std::mt19937 random(591);
    for (int i = 0; i < 20000; ++i) {
        MATRIX m = x.matrix();
        MATRIX n = x.matrix();
        // Every other case in the everyday range, where the fast paths run.
        if (i % 2) {
            for (MATRIX* k : {&m, &n}) {
                if (matrixIsFloat(*k))
                    k->_fp = {float(int32_t(random())) / 1e5f, float(int32_t(random())) / 1e5f,
                              float(int32_t(random())) / 1e5f, float(int32_t(random())) / 1e5f};
                else
                    k->_fixed = {nearLimit(random), nearLimit(random), nearLimit(random), nearLimit(random)};
                k->tx = i % 4 == 1 ? nearLimit(random) : k->tx >> random() % 32;
                k->ty = i % 4 == 1 ? nearLimit(random) : k->ty >> random() % 32;
            }
        }
        const SPOINT p = i % 2 ? SPOINT{int32_t(random()) >> 8, int32_t(random()) >> 8} : x.point();
        SPOINT mapped;
        matrixTransformPoint(m, p, &mapped);
        const SPOINT expected = plainTransform(m, p);
        EXPECT_EQ(mapped.x, expected.x) << "case " << i;
        EXPECT_EQ(mapped.y, expected.y) << "case " << i;
        MATRIX moved = m;
        moved.tx = moved.ty = 0;
        matrixTransformVector(moved, p, &mapped);
        EXPECT_EQ(mapped.x, plainTransform(moved, p).x) << "case " << i;
        EXPECT_EQ(mapped.y, plainTransform(moved, p).y) << "case " << i;

        if (!matrixIsFloat(m) && !matrixIsFloat(n)) {
            const MATRIX want = plainConcatFixed(m, n);
            forEachFixedKernel([&](bool wide) {
                MATRIX out;
                matrixConcat(&m, &n, &out);
                EXPECT_EQ(out.flags, MATRIX::kFixedForm);
                EXPECT_TRUE(out._fixed.a == want._fixed.a && out._fixed.b == want._fixed.b
                            && out._fixed.c == want._fixed.c && out._fixed.d == want._fixed.d && out.tx == want.tx
                            && out.ty == want.ty)
                    << "case " << i << (wide ? " wide" : " narrow");
            });
        } else if (matrixIsFloat(m) && matrixIsFloat(n)) {
            const MATRIX::Float& f = m._fp;
            const MATRIX::Float& g = n._fp;
            if (f.b == 0.0f && f.c == 0.0f && g.b == 0.0f && g.c == 0.0f)
                continue;
            MATRIX out;
            matrixConcat(&m, &n, &out);
            MATRIX t1;
            t1._fp = {0, 0, 0, 0};
            t1.flags = MATRIX::kFloatForm;
            t1.tx = m.tx;
            t1.ty = m.ty;
            MATRIX t2 = t1;
            t2._fp = {g.a, g.b, g.c, g.d};
            t2.tx = n.tx;
            t2.ty = n.ty;
            // The translation is m1's offset mapped through m2.
            const SPOINT wantT = plainTransform(t2, {m.tx, m.ty});
            EXPECT_TRUE(sameFloat(out._fp.a, f.a * g.a + f.b * g.c) && sameFloat(out._fp.b, f.a * g.b + f.b * g.d)
                        && sameFloat(out._fp.c, f.c * g.a + f.d * g.c) && sameFloat(out._fp.d, f.c * g.b + f.d * g.d))
                << "case " << i;
            EXPECT_EQ(out.tx, wantT.x) << "case " << i;
            EXPECT_EQ(out.ty, wantT.y) << "case " << i;
        }
    }
}

// Matrices whose every product and sum is as large as a path allows, just inside and
// just outside the everyday range, with equal and opposite signs.
TEST(GeometryProperty, FixedConcatenationAtTheRangeLimits)
{
    const int32_t coefficients[] = {(1 << 23) - 1, -(1 << 23), 1 << 23, -(1 << 23) - 1, 1 << 25, kMin, kMax};
    const int32_t firstOffsets[] = {(1 << 22) - 1, -(1 << 22), 1 << 22, kMax};
    const int32_t secondOffsets[] = {(1 << 30) - 1, -(1 << 30), 1 << 30, kMin};
    for (int32_t v : coefficients)
        for (int32_t w : coefficients)
            for (int32_t t1 : firstOffsets)
                for (int32_t t2 : secondOffsets)
                    for (int32_t sign : {1, -1}) {
                        MATRIX m;
                        MATRIX n;
                        matrixIdentity(&m, MatrixForm::kFixed);
                        matrixIdentity(&n, MatrixForm::kFixed);
                        m._fixed = {v, v, v, v};
                        m.tx = m.ty = t1;
                        n._fixed = {w, sign == 1 ? w : ~w, w, sign == 1 ? w : ~w};
                        n.tx = n.ty = t2;
                        const MATRIX want = plainConcatFixed(m, n);
                        forEachFixedKernel([&](bool wide) {
                            MATRIX out;
                            matrixConcat(&m, &n, &out);
                            EXPECT_TRUE(out._fixed.a == want._fixed.a && out._fixed.b == want._fixed.b
                                        && out._fixed.c == want._fixed.c && out._fixed.d == want._fixed.d
                                        && out.tx == want.tx && out.ty == want.ty)
                                << v << " " << w << " " << t1 << " " << t2 << " " << sign << (wide ? " wide" : "");
                        });
                    }
}

// Translations one step inside and one step past the 32-bit range, halves rounding up
// to the limit, and sums of products that reach 2^63: the wide kernel saturates none of
// these itself, so each must land on the same side of its test as the exact path.
TEST(GeometryProperty, FixedConcatenationTranslationAtTheSaturationEdge)
{
    struct Case {
        int32_t tx1, ty1, ga, gc, tx2, want;
    };
    const Case cases[] = {
        {kMax, 0, 0x10000, 0, 0, kMax},
        {kMax, 0, 0x10000, 0, 1, kMax},
        {kMax - 1, 0, 0x10000, 0, 1, kMax},
        {kMin, 0, 0x10000, 0, 0, kMin},
        {kMin, 0, 0x10000, 0, -1, kMin},
        {kMin + 1, 0, 0x10000, 0, -1, kMin},
        {1 << 30, 0, 0x10000, 0, (1 << 30) - 1, kMax},
        {1 << 30, 0, 0x10000, 0, 1 << 30, kMax},
        // R((2^31 - 1) / 2) rounds the half up to 2^30.
        {kMax, 0, 0x8000, 0, (1 << 30) - 1, kMax},
        {kMax, 0, 0x8000, 0, 1 << 30, kMax},
        {kMax, 0, 0x8000, 0, (1 << 30) - 2, kMax - 1},
        {kMin, 0, 0x8000, 0, -(1 << 30), kMin},
        {kMin, 0, 0x8000, 0, -(1 << 30) - 1, kMin},
        {kMin, 0, 0x8000, 0, -(1 << 30) + 1, kMin + 1},
        // Products of 2^62 each: the sum is 2^63, past the signed 64-bit range.
        {kMin, kMin, kMin, kMin, 0, kMax},
        {kMin, kMin, kMin, kMin, kMin, kMax},
        {kMin, kMax, kMin, kMin, kMin, kMin + (1 << 15)},
        {kMax, kMax, kMax, kMax, kMax, kMax},
        {kMax, kMin, kMax, kMax, kMin, kMin},
        {kMin, kMin, kMax, kMax, kMax, kMin},
    };
    for (const Case& c : cases) {
        MATRIX m;
        MATRIX n;
        m.tx = c.tx1;
        m.ty = c.ty1;
        n._fixed = {c.ga, c.ga, c.gc, c.gc};
        n.tx = n.ty = c.tx2;
        const MATRIX want = plainConcatFixed(m, n);
        EXPECT_EQ(want.tx, c.want) << c.tx1 << " " << c.ty1 << " " << c.ga << " " << c.gc << " " << c.tx2;
        forEachFixedKernel([&](bool wide) {
            MATRIX out;
            matrixConcat(&m, &n, &out);
            EXPECT_TRUE(out._fixed.a == want._fixed.a && out._fixed.b == want._fixed.b && out._fixed.c == want._fixed.c
                        && out._fixed.d == want._fixed.d && out.tx == want.tx && out.ty == want.ty)
                << c.tx1 << " " << c.ty1 << " " << c.ga << " " << c.gc << " " << c.tx2 << (wide ? " wide" : "");
        });
    }
}

TEST(GeometryProperty, InverseThenConcatenationIsNearUnitScale)
{
    std::mt19937 random(59);
    std::uniform_real_distribution<double> scale(0.5, 4.0);
    std::uniform_real_distribution<double> angle(0.0, 360.0);
    std::uniform_int_distribution<int32_t> shift(-200000, 200000);
    for (int i = 0; i < 2000; ++i) {
        const double sx = scale(random);
        const double sy = scale(random);
        const double turn = angle(random) * M_PI / 180.0;
        for (const MatrixForm form : {MatrixForm::kFixed, MatrixForm::kFloat}) {
            MATRIX m;
            matrixIdentity(&m, form);
            matrixSetABCD(&m, sx * std::cos(turn), sx * std::sin(turn), -sy * std::sin(turn), sy * std::cos(turn),
                          shift(random), shift(random));
            MATRIX inverse;
            ASSERT_TRUE(matrixInvert(m, &inverse, form)) << "case " << i;
            MATRIX product;
            MATRIX copy = m;
            matrixConcat(&copy, &inverse, &product);
            EXPECT_TRUE(matrixIsNearUnitScale(product))
                << "case " << i << (form == MatrixForm::kFixed ? " 16.16" : " float") << ": a " << matrixGetA(product)
                << " b " << matrixGetB(product) << " c " << matrixGetC(product) << " d " << matrixGetD(product);
        }
    }
}

} // namespace
