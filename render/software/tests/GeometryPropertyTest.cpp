// Every geometry, curve and morph operation fed extreme values: under the sanitizer
// build none may reach undefined behaviour (overflowing integer arithmetic or
// float-to-integer conversions out of range). And for well-conditioned matrices of
// both forms, a matrix after its inverse is the identity within the scale tolerance.
#include "render/software/Curve.h"
#include "render/software/MorphLerp.h"

#include <gtest/gtest.h>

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
