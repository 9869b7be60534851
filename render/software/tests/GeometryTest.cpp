#include "render/software/Geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace render;

constexpr int32_t kOne = 0x10000;

SRECT emptyRect()
{
    SRECT r;
    rectSetEmpty(&r);
    return r;
}

bool sameRect(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

std::string show(const SRECT& r)
{
    return "(" + std::to_string(r.xmin) + ", " + std::to_string(r.xmax) + ", " + std::to_string(r.ymin) + ", "
           + std::to_string(r.ymax) + ")";
}

MATRIX fixedMatrix(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx = 0, int32_t ty = 0)
{
    MATRIX m;
    m._fixed = {a, b, c, d};
    m.flags = MATRIX::kFixedForm;
    m.tx = tx;
    m.ty = ty;
    return m;
}

MATRIX floatMatrix(float a, float b, float c, float d, int32_t tx = 0, int32_t ty = 0)
{
    MATRIX m;
    m._fp = {a, b, c, d};
    m.flags = MATRIX::kFloatForm;
    m.tx = tx;
    m.ty = ty;
    return m;
}

TEST(LengthTable, FollowsItsRule)
{
    for (int i = 0; i <= 64; ++i) {
        const double exact = std::sqrt(1.0 + (i / 64.0) * (i / 64.0)) * 1048576.0;
        EXPECT_EQ(kLengthTable[i], static_cast<int32_t>(std::floor(exact + 0.5))) << "entry " << i;
    }
    EXPECT_EQ(kLengthTable[64], 1482910);
    EXPECT_EQ(kLengthTable[65], kLengthTable[64]);
}

// ---- Rectangles -------------------------------------------------------------------------

TEST(Rect, EdgeOperationsKeepOrValidateTheEmptyMarker)
{
    struct Case {
        const char* name;
        SRECT in;
        void (*op)(SRECT*);
        SRECT expected;
    };
    const SRECT empty = emptyRect();
    const std::vector<Case> cases = {
        {"offset moves both edges", {0, 10, 0, 20}, [](SRECT* r) { rectOffset(5, -5, r); }, {5, 15, -5, 15}},
        {"offset leaves empty alone", empty, [](SRECT* r) { rectOffset(5, 5, r); }, empty},
        {"scale by 3", {-1, 2, 3, 4}, [](SRECT* r) { rectScale(r, 3); }, {-3, 6, 9, 12}},
        {"scale by -1 inverts and empties", {1, 2, 3, 4}, [](SRECT* r) { rectScale(r, -1); }, empty},
        {"inflate", {0, 10, 0, 10}, [](SRECT* r) { rectInflate(2, r); }, {-2, 12, -2, 12}},
        {"inflate by more than half the width negative empties", {0, 10, 0, 30},
         [](SRECT* r) { rectInflate(-6, r); }, empty},
        {"inflate by half the width negative keeps a point", {0, 10, 0, 30},
         [](SRECT* r) { rectInflate(-5, r); }, {5, 5, 5, 25}},
        {"deflate", {0, 10, 0, 10}, [](SRECT* r) { rectDeflate(2, r); }, {2, 8, 2, 8}},
        {"deflate by a negative amount grows", {0, 10, 0, 10}, [](SRECT* r) { rectDeflate(-1, r); }, {-1, 11, -1, 11}},
        {"deflate leaves empty alone", empty, [](SRECT* r) { rectDeflate(-1, r); }, empty},
        {"validate empties an inverted rectangle", {5, 4, 0, 0}, rectValidate, empty},
        {"validate keeps a zero-width one", {5, 5, 0, 0}, rectValidate, {5, 5, 0, 0}},
        {"align out by 16", {3, 17, -5, 31}, [](SRECT* r) { rectAlignOut(r, 16); }, {0, 32, -16, 32}},
        {"align out leaves empty alone", empty, [](SRECT* r) { rectAlignOut(r, 16); }, empty},
        {"level 2 divides with an arithmetic shift", {-3, 5, 7, 9},
         [](SRECT* r) { rectShiftByLevel(r, 2, LevelShift::kDivide); }, {-2, 2, 3, 4}},
        {"level 4 multiplies", {-3, 5, 7, 9}, [](SRECT* r) { rectShiftByLevel(r, 4, LevelShift::kMultiply); },
         {-12, 20, 28, 36}},
        {"level 1 leaves the edges", {-3, 5, 7, 9}, [](SRECT* r) { rectShiftByLevel(r, 1, LevelShift::kDivide); },
         {-3, 5, 7, 9}},
        {"level shift keeps the empty marker", empty,
         [](SRECT* r) { rectShiftByLevel(r, 4, LevelShift::kMultiply); }, empty},
        {"huge", {}, rectSetHuge, {-4194304, 4194303, -4194304, 4194303}},
        {"unbounded is huge", {}, rectSetUnbounded, {-4194304, 4194303, -4194304, 4194303}},
    };
    for (const auto& c : cases) {
        SRECT r = c.in;
        c.op(&r);
        EXPECT_TRUE(sameRect(r, c.expected)) << c.name << ": " << show(r);
    }
}

TEST(Rect, IntersectionUnionAndComparison)
{
    const SRECT empty = emptyRect();
    const SRECT left{0, 10, 0, 10};
    const SRECT touching{10, 20, 0, 10};
    const SRECT far{30, 40, 0, 10};
    SRECT out;

    rectIntersect(left, touching, &out);
    EXPECT_TRUE(sameRect(out, {10, 10, 0, 10})) << "a shared edge is a zero-width rectangle: " << show(out);
    rectIntersect(left, far, &out);
    EXPECT_TRUE(sameRect(out, empty)) << "disjoint gives the marker in all four fields: " << show(out);
    rectIntersect(empty, left, &out);
    EXPECT_TRUE(sameRect(out, empty));

    rectUnion(empty, left, &out);
    EXPECT_TRUE(sameRect(out, left));
    rectUnion(left, empty, &out);
    EXPECT_TRUE(sameRect(out, left));
    rectUnion(empty, empty, &out);
    EXPECT_TRUE(sameRect(out, empty));
    rectUnion(left, far, &out);
    EXPECT_TRUE(sameRect(out, {0, 40, 0, 10}));

    EXPECT_TRUE(rectNearlyEqual(empty, empty, 0));
    EXPECT_FALSE(rectNearlyEqual(empty, left, 100));
    EXPECT_FALSE(rectNearlyEqual(left, empty, 100));
    EXPECT_TRUE(rectNearlyEqual(left, {1, 9, -1, 11}, 1));
    EXPECT_FALSE(rectNearlyEqual(left, {1, 9, -1, 12}, 1));

    EXPECT_TRUE(rectTestOverlap(left, touching)) << "touching edges overlap";
    EXPECT_FALSE(rectTestOverlap(left, far));
    EXPECT_FALSE(rectTestOverlap(empty, left));
    EXPECT_TRUE(rectPointIn(left, {10, 0}));
    EXPECT_FALSE(rectPointIn(left, {11, 0}));
    EXPECT_TRUE(rectContainsRect(left, {0, 10, 2, 3}));
    EXPECT_FALSE(rectContains(left, {0, 11, 2, 3}));
}

TEST(Rect, CornersAndCentres)
{
    const SRECT r{-3, 0, -5, 0};
    struct Case {
        int32_t k;
        SPOINT expected;
    };
    // Centres round towards minus infinity: (-3 + 0) >> 1 = -2, (-5 + 0) >> 1 = -3.
    const std::vector<Case> cases = {{0, {-3, 0}},  {1, {0, 0}},   {2, {0, -5}},   {3, {-3, -5}},
                                     {4, {-2, 0}},  {5, {0, -3}},  {6, {-2, -5}},  {7, {-3, -3}},
                                     {8, {-2, -3}}, {99, {-2, -3}}, {-1, {-2, -3}}};
    for (const auto& c : cases) {
        SPOINT p;
        rectGetCorner(r, c.k, &p);
        EXPECT_EQ(p.x, c.expected.x) << "k = " << c.k;
        EXPECT_EQ(p.y, c.expected.y) << "k = " << c.k;
    }
    SPOINT p;
    rectGetCorner({std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 0, 0}, 8, &p);
    EXPECT_EQ(p.x, std::numeric_limits<int32_t>::max()) << "the centre sum does not overflow";
}

TEST(Rect, PointsDistancesAndEdgeMapping)
{
    SRECT r = emptyRect();
    rectUnionPoint({5, 6}, &r);
    EXPECT_TRUE(sameRect(r, {5, 5, 6, 6}));
    rectUnionPoint({-1, 10}, &r);
    EXPECT_TRUE(sameRect(r, {-1, 5, 6, 10}));

    rectFromPoints({5, -2}, {-1, 7}, &r);
    EXPECT_TRUE(sameRect(r, {-1, 5, -2, 7}));
    rectSet(5, 7, -1, -2, &r);
    EXPECT_TRUE(sameRect(r, {-1, 5, -2, 7}));

    EXPECT_EQ(rectDistance({0, 10, 0, 10}, {13, 20, 14, 20}), 5);
    EXPECT_EQ(rectDistance({13, 20, 14, 20}, {0, 10, 0, 10}), 5);
    EXPECT_EQ(rectDistance({0, 10, 0, 10}, {10, 20, 5, 20}), 0);
    EXPECT_EQ(rectDiagonal({0, 3, 0, 4}), 5);

    SRECT target{0, 200, 0, 400};
    rectMapEdges({0, 100, 0, 100}, {10, 100, 0, 50}, &target);
    EXPECT_TRUE(sameRect(target, {20, 200, 0, 200})) << show(target);
    SRECT fromFlat{0, 200, 0, 400};
    rectMapEdges({0, 0, 0, 0}, {1, 0, 0, 0}, &fromFlat);
    EXPECT_TRUE(sameRect(fromFlat, {200, 200, 0, 400})) << "a zero base size counts as 1: " << show(fromFlat);
}

// ---- Points ---------------------------------------------------------------------------------

TEST(Point, Lengths)
{
    struct Case {
        SPOINT v;
        int32_t length;
    };
    const std::vector<Case> cases = {{{3, 4}, 5},       {{0, -7}, 7},         {{0, 0}, 0},        {{-4, -3}, 5},
                                     {{1000, 1000}, 1414}, {{30000, 40000}, 50000}, {{-7, 0}, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(vectorLength(c.v), c.length) << c.v.x << ", " << c.v.y;
    EXPECT_EQ(vectorLength({std::numeric_limits<int32_t>::min(), 0}), std::numeric_limits<int32_t>::min())
        << "2^31 wraps like every 16.16 result";
    EXPECT_EQ(pointApproxLength({3, -4}), 6);
    EXPECT_EQ(pointApproxDistance({3, 4}, {0, 0}), 6);
    EXPECT_EQ(pointDistance({3, 4}, {0, 0}), 5);
}

// The ends of the range beside the double square root, rounded and kept to 32 bits like
// the length: an axis alone gives its magnitude exactly, and elsewhere the table's
// interpolation stays within 2^-14 of the longer side (twice its worst) plus one for
// the rounding.
TEST(Point, LengthsAtTheEndsOfTheRangeStayNearTheSquareRoot)
{
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        SPOINT v;
        int32_t length;
    };
    const std::vector<Case> cases = {
        {{0, 0}, 0},
        {{kMax, 0}, kMax},
        {{0, -kMax}, kMax},
        {{kMin, 0}, kMin},
        {{0, kMin}, kMin},
        {{kMin, 1}, kMin},
        {{1, kMax}, kMax},
        {{-1, -1}, 1},
        {{46341, 46341}, 65535},
        {{1 << 30, -(1 << 30)}, 1518485504},
        {{1518500250, 1518500250}, 2147462794},
        {{-2000000000, 1000000000}, -2058913829},
        {{kMax, kMax}, -1257996289},
        {{kMax, kMin}, -1257996288},
        {{kMin, kMin}, -1257996288},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vectorLength(c.v), c.length) << c.v.x << ", " << c.v.y;
        const double x = c.v.x;
        const double y = c.v.y;
        const double root = std::sqrt(x * x + y * y);
        const int32_t nearest = wrapTo32(std::llround(root));
        const auto gap = static_cast<int32_t>(static_cast<uint32_t>(c.length) - static_cast<uint32_t>(nearest));
        EXPECT_LE(std::abs(double(gap)), std::max(std::fabs(x), std::fabs(y)) / 16384 + 1)
            << c.v.x << ", " << c.v.y << ": " << c.length << " against " << root;
        if (c.v.x == 0 || c.v.y == 0) {
            EXPECT_EQ(c.length, nearest) << c.v.x << ", " << c.v.y;
        }
    }
}

// The table length with its ratio taken by the 16.16 quotient in 64-bit integers, as
// the length was first written: the floating-point quotient must give the same results.
int32_t lengthByIntegerQuotient(const SPOINT& v)
{
    const int64_t x = v.x < 0 ? -int64_t(v.x) : v.x;
    const int64_t y = v.y < 0 ? -int64_t(v.y) : v.y;
    const int64_t e = std::max(x, y);
    const int64_t m = std::min(x, y);
    if (m == 0)
        return wrapTo32(e);
    const int32_t g = fixedDiv(m, e);
    const int64_t f = g & 1023;
    const int64_t l = (f * kLengthTable[size_t(g >> 10) + 1] + (1024 - f) * kLengthTable[size_t(g >> 10)]) >> 14;
    return fixedRound(e * l);
}

TEST(Point, LengthsEqualTheIntegerQuotientForm)
{
    std::mt19937 random(90);
    std::vector<SPOINT> vectors;
    // Quotients just below, at and above the integers of the grid, where a rounded
    // quotient would first go wrong, across the whole range of the longer side.
    for (int64_t e : {1LL, 3LL, 65535LL, 65536LL, 65537LL, 1000003LL, (1LL << 30) + 1, (1LL << 31) - 1, 1LL << 31}) {
        for (int64_t m : {int64_t(1), e / 3, e / 2, e / 2 + 1, e - 1, e}) {
            for (int64_t d : {-1, 0, 1}) {
                const int64_t n = std::clamp<int64_t>(m + d, 1, e);
                // 2^31 wraps to -2^31, whose magnitude it is.
                vectors.push_back({wrapTo32(e), wrapTo32(n)});
                vectors.push_back({wrapTo32(-n), wrapTo32(-e)});
            }
        }
    }
    // Ratios whose table position g = floor((m 2^17 + e) / 2e) is just short of the next
    // one, and ratios exactly at one: a quotient rounded up or down would move them.
    for (int i = 0; i < 20000; ++i) {
        const uint64_t g = 1 + random() % 65535;
        const uint64_t e = (uint64_t(1) << 30) + random() % (uint64_t(1) << 30);
        vectors.push_back({int32_t(e), int32_t((2 * g * e - e - 1) >> 17)});
        const uint64_t k = 1 + random() % 16383;
        vectors.push_back({int32_t(k * (2 * g - 1)), -int32_t(k << 17)});
    }
    for (int i = 0; i < 200000; ++i) {
        const int shift = int(random() % 32);
        const auto mask = uint32_t((uint64_t(1) << shift) - 1) | 1u;
        vectors.push_back({int32_t(random() & mask), int32_t(random() & mask)});
        vectors.push_back({int32_t(random()), int32_t(random())});
    }
    for (const SPOINT& v : vectors)
        ASSERT_EQ(vectorLength(v), lengthByIntegerQuotient(v)) << v.x << ", " << v.y;
}

TEST(Point, AngleCircleAndNormalize)
{
    EXPECT_NEAR(pointAngle({10, 10}, {0, 0}), 45 * kOne, 4);
    EXPECT_NEAR(pointAngle({0, 0}, {10, 10}), -135 * kOne, 4);

    SPOINT p;
    pointOnCircle(&p, 100, 90 * kOne, {5, 5});
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 105);

    SPOINT v{3, 4};
    pointNormalize(&v, 10);
    EXPECT_EQ(v.x, 6);
    EXPECT_EQ(v.y, 8);
    SPOINT zero{0, 0};
    pointNormalize(&zero, 10);
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);
    // Past 32 bits of squared length the table length and a 16.16 ratio take over:
    // the ratio 10 / 100000 rounds to 7/65536.
    SPOINT longVector{100000, 0};
    pointNormalize(&longVector, 10);
    EXPECT_EQ(longVector.x, 11);
    EXPECT_EQ(longVector.y, 0);
}

// ---- Matrices ---------------------------------------------------------------------------------

TEST(Matrix, TransformRounding)
{
    struct Case {
        const char* name;
        MATRIX m;
        SPOINT in;
        SPOINT expected;
    };
    const std::vector<Case> cases = {
        {"16.16 half rounds up", fixedMatrix(0x8000, 0, 0, kOne), {1, 1}, {1, 1}},
        {"16.16 negative half rounds up to 0", fixedMatrix(-0x8000, 0, 0, kOne), {1, 1}, {0, 1}},
        {"16.16 rotation adds each rounded product", fixedMatrix(0, kOne, -kOne, 0, 100, 7), {3, 5}, {95, 10}},
        {"float ties to even", floatMatrix(2.5f, 0, 0, 1, 7, 0), {1, 1}, {9, 1}},
        {"float 3.5 ties to even", floatMatrix(3.5f, 0, 0, 1), {1, 0}, {4, 0}},
        {"float general rounds the sum", floatMatrix(0.25f, 0.25f, 0.25f, 0.25f, 1, 2), {1, 1}, {1, 2}},
    };
    for (const auto& c : cases) {
        SPOINT out;
        matrixTransformPoint(c.m, c.in, &out);
        EXPECT_EQ(out.x, c.expected.x) << c.name;
        EXPECT_EQ(out.y, c.expected.y) << c.name;
        SPOINT vector;
        matrixTransformVector(c.m, c.in, &vector);
        EXPECT_EQ(vector.x, c.expected.x - c.m.tx) << c.name;
        EXPECT_EQ(vector.y, c.expected.y - c.m.ty) << c.name;
    }
    FloatPoint f;
    matrixTransformPointFloat(floatMatrix(2, 0, 0, 3, 1, 2), {1.5f, 2}, &f);
    EXPECT_FLOAT_EQ(f.x, 4.0f);
    EXPECT_FLOAT_EQ(f.y, 8.0f);
    matrixTransformPointFloat(floatMatrix(0, 1, -1, 0, 1, 2), {1.5f, 2}, &f);
    EXPECT_FLOAT_EQ(f.x, -1.0f);
    EXPECT_FLOAT_EQ(f.y, 3.5f);
}

TEST(Matrix, TransformRect)
{
    SRECT out;
    matrixTransformRect(fixedMatrix(2 * kOne, 0, 0, -kOne, 5, 0), {0, 10, 0, 20}, &out);
    EXPECT_TRUE(sameRect(out, {5, 25, -20, 0})) << show(out);
    matrixTransformRect(fixedMatrix(0, kOne, -kOne, 0), {0, 10, 0, 20}, &out);
    EXPECT_TRUE(sameRect(out, {-20, 0, 0, 10})) << show(out);
    matrixTransformRect(floatMatrix(1, 0, 0, 1), emptyRect(), &out);
    EXPECT_TRUE(sameRect(out, emptyRect()));

    SPOINT p1, p2, p3;
    matrixTransformRectCorners(fixedMatrix(kOne, 0, 0, kOne, 1, 1), {0, 10, 0, 20}, &p1, &p2, &p3);
    EXPECT_EQ(p1.x, 1);
    EXPECT_EQ(p1.y, 1);
    EXPECT_EQ(p2.x, 11);
    EXPECT_EQ(p2.y, 1);
    EXPECT_EQ(p3.x, 1);
    EXPECT_EQ(p3.y, 21);
}

TEST(Matrix, ConstructionAndFormConversion)
{
    MATRIX m;
    matrixIdentity(&m, MatrixForm::kFloat);
    EXPECT_EQ(m.flags, MATRIX::kFloatForm);
    EXPECT_TRUE(matrixIsIdentity(m));
    matrixIdentity(&m, MatrixForm::kFixed);
    EXPECT_EQ(m.flags, MATRIX::kFixedForm);
    EXPECT_TRUE(matrixIsIdentity(m));
    m.tx = 1;
    EXPECT_FALSE(matrixIsIdentity(m));

    matrixSetABCD(&m, 1.99999, -0.5, 0, 1, 3, 4);
    EXPECT_EQ(m._fixed.a, 131071) << "the 16.16 form truncates";
    EXPECT_EQ(m._fixed.b, -0x8000);
    EXPECT_EQ(m.tx, 3);
    matrixSetA(&m, 1.99999);
    EXPECT_EQ(m._fixed.a, 131071);
    matrixSetB(&m, 0.0000076293945);
    EXPECT_EQ(m._fixed.b, 0) << "half a unit ties to even";
    matrixSetC(&m, 0.25);
    matrixSetD(&m, -1.5);
    EXPECT_DOUBLE_EQ(matrixGetC(m), 0.25);
    EXPECT_DOUBLE_EQ(matrixGetD(m), -1.5);

    matrixToFloat(&m);
    EXPECT_EQ(m.flags, MATRIX::kFloatForm);
    EXPECT_FLOAT_EQ(m._fp.d, -1.5f);
    matrixSetA(&m, 0.1);
    EXPECT_FLOAT_EQ(m._fp.a, 0.1f);
    EXPECT_DOUBLE_EQ(matrixGetA(m), double(0.1f));
    matrixToFixed(&m);
    EXPECT_EQ(m.flags, MATRIX::kFixedForm);
    EXPECT_EQ(m._fixed.a, 6554);
    EXPECT_EQ(m._fixed.d, -0x18000);

    matrixSetRotationFixed(90 * kOne, &m);
    EXPECT_EQ(m._fixed.a, 0);
    EXPECT_EQ(m._fixed.b, kOne);
    EXPECT_EQ(m._fixed.c, -kOne);
    matrixSetRotationDegrees(90, &m);
    EXPECT_EQ(m.flags, MATRIX::kFloatForm);
    EXPECT_NEAR(m._fp.a, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m._fp.b, 1.0f);
    EXPECT_FLOAT_EQ(m._fp.c, -1.0f);
    matrixSetScaleFloat(2, 3, &m);
    EXPECT_EQ(m.flags, MATRIX::kFloatForm);
    matrixSetScaleFixed(2 * kOne, 3 * kOne, &m);
    EXPECT_EQ(m.flags, MATRIX::kFixedForm);
    EXPECT_EQ(m._fixed.d, 3 * kOne);
}

TEST(Matrix, Concatenation)
{
    // (1, 0) through a quarter turn with translation, then a scale by 2 with translation.
    MATRIX turn = fixedMatrix(0, kOne, -kOne, 0, 100, 0);
    MATRIX scale = fixedMatrix(2 * kOne, 0, 0, 2 * kOne, 5, 0);
    MATRIX out;
    matrixConcat(&turn, &scale, &out);
    EXPECT_EQ(out.flags, MATRIX::kFixedForm);
    SPOINT p;
    matrixTransformPoint(out, {1, 0}, &p);
    EXPECT_EQ(p.x, 205);
    EXPECT_EQ(p.y, 2);

    // Each output coefficient is one rounded sum: 0.5 x 0.5 + 0.5 x 0.5 in units of 2^-17.
    MATRIX halves = fixedMatrix(1, 1, 0, kOne);
    MATRIX m2 = fixedMatrix(0x8000, 0, 0x8000, kOne);
    matrixConcat(&halves, &m2, &out);
    EXPECT_EQ(out._fixed.a, 1) << "(0x8000 + 0x8000) rounded once, not each half rounded up";

    MATRIX farRight = fixedMatrix(kOne, 0, 0, kOne, 0x7fff0000, -0x7fff0000);
    MATRIX again = farRight;
    matrixConcat(&farRight, &again, &out);
    EXPECT_EQ(out.tx, std::numeric_limits<int32_t>::max()) << "translations saturate";
    EXPECT_EQ(out.ty, std::numeric_limits<int32_t>::min());

    MATRIX fixed = fixedMatrix(2 * kOne, 0, 0, kOne, 3, 0);
    MATRIX flt = floatMatrix(1.5f, 0, 0, 1, 1, 0);
    matrixConcat(&fixed, &flt, &out);
    EXPECT_EQ(fixed.flags, MATRIX::kFloatForm) << "the 16.16 input is converted in place";
    EXPECT_EQ(flt.flags, MATRIX::kFloatForm);
    EXPECT_EQ(out.flags, MATRIX::kFloatForm);
    EXPECT_FLOAT_EQ(out._fp.a, 3.0f);
    EXPECT_EQ(out.tx, 5) << "rint(3 x 1.5) + 1 = rint(4.5) + 1";

    MATRIX rotated = floatMatrix(0, 1, -1, 0, 10, 20);
    MATRIX shifted = floatMatrix(1, 0, 0, 1, 1, 2);
    matrixConcat(&rotated, &shifted, &out);
    EXPECT_EQ(out.tx, 11);
    EXPECT_EQ(out.ty, 22);

    // The float concatenation leaves its inputs and rounds as asked.
    const MATRIX halfStep = fixedMatrix(kOne, 0, 0, kOne, 1, 1);
    const MATRIX stretch = floatMatrix(2.5f, 0, 0, 1.5f);
    matrixConcatFloat(halfStep, stretch, &out, true);
    EXPECT_EQ(halfStep.flags, MATRIX::kFixedForm);
    EXPECT_EQ(out.flags, MATRIX::kFloatForm);
    EXPECT_EQ(out.tx, 3);
    EXPECT_EQ(out.ty, 2);
    matrixConcatFloat(halfStep, stretch, &out, false);
    EXPECT_EQ(out.tx, 2);
    EXPECT_EQ(out.ty, 2);
}

TEST(Matrix, Inversion)
{
    struct Case {
        const char* name;
        MATRIX m;
        MatrixForm form;
        bool invertible;
    };
    const std::vector<Case> cases = {
        {"zero 16.16 matrix, float identity wanted", fixedMatrix(0, 0, 0, 0), MatrixForm::kFloat, false},
        {"zero 16.16 matrix, 16.16 identity wanted", fixedMatrix(0, 0, 0, 0, 5, 5), MatrixForm::kFixed, false},
        {"float denormal scale", floatMatrix(1e-40f, 0, 0, 1), MatrixForm::kFixed, false},
        {"float zero scale", floatMatrix(2, 0, 0, 0), MatrixForm::kFloat, false},
        {"float singular", floatMatrix(1, 2, 2, 4), MatrixForm::kFloat, false},
        {"16.16 singular", fixedMatrix(kOne, 2 * kOne, 2 * kOne, 4 * kOne), MatrixForm::kFixed, false},
        {"16.16 one zero scale", fixedMatrix(kOne, 0, 0, 0), MatrixForm::kFixed, false},
    };
    for (const auto& c : cases) {
        MATRIX out = fixedMatrix(7, 7, 7, 7, 7, 7);
        EXPECT_EQ(matrixInvert(c.m, &out, c.form), c.invertible) << c.name;
        EXPECT_TRUE(matrixIsIdentity(out)) << c.name;
        EXPECT_EQ(out.flags, static_cast<uint32_t>(c.form)) << c.name;
    }

    MATRIX out;
    ASSERT_TRUE(matrixInvert(fixedMatrix(2 * kOne, 0, 0, 4 * kOne, 10, 20), &out, MatrixForm::kFixed));
    EXPECT_EQ(out._fixed.a, 0x8000);
    EXPECT_EQ(out._fixed.d, 0x4000);
    EXPECT_EQ(out.tx, -5);
    EXPECT_EQ(out.ty, -5);
    ASSERT_TRUE(matrixInvert(fixedMatrix(0, kOne, -kOne, 0, 100, 0), &out, MatrixForm::kFixed));
    SPOINT p;
    matrixTransformPoint(out, {100, 1}, &p);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 0);
    ASSERT_TRUE(matrixInvert(floatMatrix(0, 2, -2, 0, 100, 0), &out, MatrixForm::kFixed));
    EXPECT_EQ(out.flags, MATRIX::kFloatForm) << "an inverse keeps its matrix's form";
    matrixTransformPoint(out, {100, 2}, &p);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 0);
    MATRIX inPlace = floatMatrix(4, 0, 0, 0.5f, 8, 8);
    ASSERT_TRUE(matrixInvert(inPlace, &inPlace, MatrixForm::kFixed));
    EXPECT_FLOAT_EQ(inPlace._fp.a, 0.25f);
    EXPECT_EQ(inPlace.tx, -2);
    EXPECT_EQ(inPlace.ty, -16);
}

TEST(Matrix, MappingRectanglesAndTriangles)
{
    for (const MatrixForm form : {MatrixForm::kFixed, MatrixForm::kFloat}) {
        MATRIX m;
        matrixMapRectToRect({0, 100, 0, 100}, {10, 210, 20, 70}, &m, form);
        EXPECT_EQ(m.flags, static_cast<uint32_t>(form));
        SPOINT p;
        matrixTransformPoint(m, {100, 100}, &p);
        EXPECT_EQ(p.x, 210);
        EXPECT_EQ(p.y, 70);
        matrixTransformPoint(m, {0, 0}, &p);
        EXPECT_EQ(p.x, 10);
        EXPECT_EQ(p.y, 20);
    }
    MATRIX flat;
    matrixMapRectToRect({0, 100, 0, 100}, {5, 5, 0, 100}, &flat, MatrixForm::kFixed);
    EXPECT_EQ(flat._fixed.a, 0);
    EXPECT_EQ(flat.tx, 5);

    MATRIX t;
    matrixFromTriangles({{0, 0}, {1, 0}, {0, 1}}, {{10, 20}, {12, 20}, {10, 23}}, &t);
    EXPECT_EQ(t.flags, MATRIX::kFloatForm);
    EXPECT_FLOAT_EQ(t._fp.a, 2);
    EXPECT_FLOAT_EQ(t._fp.d, 3);
    EXPECT_EQ(t.tx, 10);
    EXPECT_EQ(t.ty, 20);
    const FloatPoint from[3] = {{1, 1}, {5, 2}, {2, 6}};
    const FloatPoint to[3] = {{100, 50}, {90, 70}, {130, 40}};
    matrixFromTriangles(from, to, &t);
    for (int i = 0; i < 3; ++i) {
        FloatPoint q;
        matrixTransformPointFloat(t, from[i], &q);
        EXPECT_NEAR(q.x, to[i].x, 0.51f) << "corner " << i;
        EXPECT_NEAR(q.y, to[i].y, 0.51f) << "corner " << i;
    }
    matrixFromTriangles({{0, 0}, {1, 1}, {2, 2}}, {{3, 4}, {5, 6}, {7, 8}}, &t);
    EXPECT_FLOAT_EQ(t._fp.a, 2) << "a degenerate first triangle maps through its identity inverse";
    EXPECT_FLOAT_EQ(t._fp.b, 2);
}

TEST(Matrix, MeasuresAndTests)
{
    MATRIX zero = fixedMatrix(0, 0, 0, 0);
    EXPECT_EQ(matrixScaleLength(zero, 20), 1);
    EXPECT_EQ(matrixScaleLength(zero, 0), 0);
    EXPECT_EQ(matrixScaleLength(fixedMatrix(kOne, 0, 0, kOne), 20), 20);
    EXPECT_EQ(matrixScaleLength(floatMatrix(3, 0, 0, 3), 20), 60);

    MATRIX quarter;
    matrixSetRotationFixed(90 * kOne, &quarter);
    EXPECT_FALSE(matrixIsNotAxisAligned(quarter));
    MATRIX diagonal;
    matrixSetRotationFixed(45 * kOne, &diagonal);
    EXPECT_TRUE(matrixIsNotAxisAligned(diagonal));
    matrixSetRotationDegrees(45, &diagonal);
    EXPECT_TRUE(matrixIsNotAxisAligned(diagonal));
    EXPECT_FALSE(matrixIsNotAxisAligned(floatMatrix(2, 0, 0, -1)));

    EXPECT_TRUE(matrixIsPositiveScale(fixedMatrix(3, 16, -16, 1)));
    EXPECT_FALSE(matrixIsPositiveScale(fixedMatrix(3, 17, 0, 1)));
    EXPECT_FALSE(matrixIsPositiveScale(fixedMatrix(-3, 0, 0, 1)));
    EXPECT_TRUE(matrixIsPositiveScale(floatMatrix(3, 0.000244140625f, 0, 1)));
    EXPECT_FALSE(matrixIsPositiveScale(floatMatrix(3, 0.0003f, 0, 1)));
    EXPECT_TRUE(matrixIsNearUnitScale(fixedMatrix(kOne + 16, -16, 16, kOne - 16, 999, 999)));
    EXPECT_FALSE(matrixIsNearUnitScale(fixedMatrix(kOne + 17, 0, 0, kOne)));
    EXPECT_TRUE(matrixIsNearUnitScale(floatMatrix(1.0002f, 0, 0, 1)));
    EXPECT_FALSE(matrixIsNearUnitScale(floatMatrix(1.0003f, 0, 0, 1)));

    SPOINT scales;
    int32_t angle = 0;
    bool skewed = true;
    MATRIX rotation;
    matrixSetRotationFixed(30 * kOne, &rotation);
    MATRIX scale = fixedMatrix(2 * kOne, 0, 0, 3 * kOne);
    MATRIX m;
    matrixConcat(&scale, &rotation, &m);
    matrixDecompose(m, &scales, &angle, &skewed);
    EXPECT_NEAR(scales.x, 2 * kOne, 16);
    EXPECT_NEAR(scales.y, 3 * kOne, 16);
    EXPECT_NEAR(angle, 30 * kOne, 64);
    EXPECT_FALSE(skewed);
    matrixDecompose(floatMatrix(1, 0, 1, 1), &scales, &angle, &skewed);
    EXPECT_TRUE(skewed);
    matrixDecompose(floatMatrix(-1, 0, 0, 1), &scales, &angle, nullptr);
    EXPECT_EQ(scales.x, kOne);
    EXPECT_EQ(angle, 180 * kOne);
}

TEST(Matrix, NearlyEqualConvertsAsDocumented)
{
    EXPECT_TRUE(matrixNearlyEqualRaw(fixedMatrix(1, 2, 3, 4, 5, 6), fixedMatrix(2, 1, 4, 3, 6, 5), 1));
    EXPECT_FALSE(matrixNearlyEqualRaw(fixedMatrix(1, 2, 3, 4, 5, 6), fixedMatrix(1, 2, 3, 4, 5, 8), 1));
    EXPECT_TRUE(matrixNearlyEqualFloat(floatMatrix(1, 0, 0, 1, 0, 0), floatMatrix(1.25f, 0, 0, 1, 0, 0), 0.25f));
    EXPECT_FALSE(matrixNearlyEqualFloat(floatMatrix(1, 0, 0, 1, 0, 0), floatMatrix(1, 0, 0, 1, 1, 0), 0.5f));

    const MATRIX floatIdentity = floatMatrix(1, 0, 0, 1, 0, 0);
    MATRIX shifted = fixedMatrix(kOne, 0, 0, kOne, 1, 0);
    EXPECT_TRUE(matrixNearlyEqual(&floatIdentity, &shifted, kOne)) << "tol / 65536 covers one twip";
    EXPECT_EQ(shifted.flags, MATRIX::kFloatForm) << "the second matrix takes the first one's form";
    EXPECT_FALSE(matrixNearlyEqual(&floatIdentity, &shifted, 1));
    const MATRIX fixedIdentity = fixedMatrix(kOne, 0, 0, kOne);
    MATRIX nearOne = floatMatrix(1.00002f, 0, 0, 1);
    EXPECT_TRUE(matrixNearlyEqual(&fixedIdentity, &nearOne, 1));
    EXPECT_EQ(nearOne.flags, MATRIX::kFixedForm);

    MATRIX m1 = fixedMatrix(kOne, 0, 0, kOne, 0, 0);
    MATRIX m2 = floatMatrix(1.5f, 0, 0, 1, 100, 100);
    EXPECT_TRUE(matrixNearlyEqualByPlayer(&m1, &m2, 1, MatrixForm::kFloat)) << "a tolerance of 1.0, translation ignored";
    EXPECT_EQ(m1.flags, MATRIX::kFloatForm);
    EXPECT_FALSE(matrixLinearNearlyEqual(&m1, &m2, 1, MatrixForm::kFixed));
    EXPECT_EQ(m1.flags, MATRIX::kFixedForm);
    EXPECT_EQ(m2.flags, MATRIX::kFixedForm);
    EXPECT_EQ(m2._fixed.a, 0x18000);
}

} // namespace
