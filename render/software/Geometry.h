// The renderer's geometry records and every operation on them: rectangles, points,
// 2-D matrices, colour transforms and colours. The player, the display list and the
// text and bitmap code all share them; the SWF bit reader fills them from movie data.
//
// Coordinates are twips (1/20 pixel) as signed 32-bit integers; matrix coefficients are
// 16.16 fixed point or single-precision floats; colour-transform multipliers are 8.8
// fixed point (256 = 1.0).
//
// Every operation is a free function on plain records: nothing allocates or keeps
// state, so band workers call them freely. Records an operation writes are passed by
// pointer (so a change shows at the call), records it only reads by const reference.
// 16.16 arithmetic wraps modulo 2^32 as the renderer always has (computed unsigned, so
// it is defined); every float-to-integer conversion saturates and maps NaN to 0.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace render {

// Both x edges first, then both y edges: the field order of the SWF RECT record.
// Empty is all four fields kRectEmpty; operations test `xmin` alone.
struct SRECT {
    int32_t xmin = 0;
    int32_t xmax = 0;
    int32_t ymin = 0;
    int32_t ymax = 0;
};

// 0x7ffffff, not 0x7fffffff: the marker stays far from the 32-bit limits.
constexpr int32_t kRectEmpty = 0x7ffffff;
// The huge rectangle's edges: a 23-bit twip range on both axes.
constexpr int32_t kRectHugeMin = -4194304;
constexpr int32_t kRectHugeMax = 4194303;

struct SPOINT {
    int32_t x = 0;
    int32_t y = 0;
};

// A point in float twips (triangle mapping, float curves, float transforms).
struct FloatPoint {
    float x = 0;
    float y = 0;
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct MATRIX {
    struct Fixed {
        int32_t a;
        int32_t b;
        int32_t c;
        int32_t d;
    };
    struct Float {
        float a;
        float b;
        float c;
        float d;
    };
    // The coefficients in the form `flags` names.
    union {
        Fixed _fixed;
        Float _fp;
    };
    int32_t tx = 0;
    int32_t ty = 0;
    uint32_t flags = kFixedForm;

    static constexpr uint32_t kFixedForm = 0;
    static constexpr uint32_t kFloatForm = 1;

    MATRIX() : _fixed{0x10000, 0, 0, 0x10000} {}
};

// The form a new matrix gets. Player code asks for kFloat when the movie in force uses
// the SWF 8 feature set, and kFixed otherwise (or without a player).
enum class MatrixForm : uint32_t { kFixed = MATRIX::kFixedForm, kFloat = MATRIX::kFloatForm };

constexpr MatrixForm matrixFormFor(bool useSwf8Features)
{
    return useSwf8Features ? MatrixForm::kFloat : MatrixForm::kFixed;
}

// Multiplier and offset pairs for alpha, red, green and blue.
struct ColorTransform {
    // Bit 0: some multiplier is not 256; bit 1: some offset is not 0.
    uint32_t flags = 0;
    int16_t alphaMultiplier = 256;
    int16_t alphaOffset = 0;
    int16_t redMultiplier = 256;
    int16_t redOffset = 0;
    int16_t greenMultiplier = 256;
    int16_t greenOffset = 0;
    int16_t blueMultiplier = 256;
    int16_t blueOffset = 0;

    static constexpr uint32_t kHasMultiply = 1;
    static constexpr uint32_t kHasAdd = 2;
};

// One colour word, 0xAARRGGBB (in memory on a little-endian machine: blue, green, red,
// alpha).
struct SRGB {
    uint32_t argb = 0;
};

// ---- Number helpers --------------------------------------------------------------

// A float converted to an integer type, truncating towards zero, saturated to the
// type's range; NaN gives 0.
template<typename Int, typename Real>
constexpr Int sat_cast(Real v)
{
    if (v != v)
        return 0;
    if (v <= static_cast<Real>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    // The maximum's float image may round up past it: compare with >=.
    if (v >= static_cast<Real>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

// Round to nearest, ties to even (a cast truncates, which is not the same), then
// saturated to 32 bits. This is std::nearbyint under the default rounding mode, which
// the player never changes, done inline: adding and removing 1.5 x 2^23 (2^52 for
// doubles) leaves the float rounded to an integer, where nearbyint is a library call
// that saves and restores the floating-point environment on every rounding. Values at
// or beyond the constant are integers (or NaN) already.
inline int32_t rintEven(float v)
{
    constexpr float kShift = 12582912.0f;
    if (!(std::fabs(v) < 8388608.0f))
        return sat_cast<int32_t>(v);
    const float shifted = v + kShift;
    return static_cast<int32_t>(shifted - kShift);
}
inline int32_t rintEven(double v)
{
    constexpr double kShift = 6755399441055744.0;
    if (!(std::fabs(v) < 4503599627370496.0))
        return sat_cast<int32_t>(v);
    const double shifted = v + kShift;
    return sat_cast<int32_t>(shifted - kShift);
}

// 32-bit sums and differences that wrap modulo 2^32.
constexpr int32_t wrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t wrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t wrapNeg(int32_t a)
{
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}
constexpr int32_t wrapTo32(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// R: a product with 16 fraction bits too many, shifted back by 16 with bit 15 added
// (halves round towards plus infinity), kept to 32 bits. Only bits 15 to 47 of the
// product matter, so a sum of products may wrap modulo 2^64 first.
constexpr int32_t fixedRound(uint64_t product)
{
    // Adding 2^15 carries into bit 16 exactly when bit 15 is set.
    return static_cast<int32_t>(static_cast<uint32_t>((product + 0x8000) >> 16));
}
constexpr int32_t fixedRound(int64_t product)
{
    return fixedRound(static_cast<uint64_t>(product));
}

// R(a b) for two 32-bit values.
constexpr int32_t fixedMul(int32_t a, int32_t b)
{
    return fixedRound(static_cast<int64_t>(a) * b);
}

// start + R(t (end - start)) with the difference and the product exact, kept to 32
// bits: the interpolation of de Casteljau splits and morph shapes.
constexpr int32_t fixedLerp(int32_t start, int32_t end, int32_t t)
{
    const __int128 product = static_cast<__int128>(t) * (static_cast<int64_t>(end) - start);
    return wrapAdd(start, fixedRound(static_cast<uint64_t>(product)));
}

// A quotient in 2 fraction bits more than wanted, halved with halves rounded away from
// zero, saturated to 32 bits.
constexpr int32_t halveRoundedSaturated(int64_t q)
{
    const uint64_t magnitude = q < 0 ? 0 - static_cast<uint64_t>(q) : static_cast<uint64_t>(q);
    const uint64_t half = (magnitude >> 1) + (magnitude & 1);
    if (q < 0)
        return half >= uint64_t(1) << 31 ? std::numeric_limits<int32_t>::min() : -static_cast<int32_t>(half);
    return half > uint64_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                  : static_cast<int32_t>(half);
}

// Q: the 16.16 quotient n / m, rounded half away from zero and saturated. Numerators
// are at most 34 bits wide, so n x 2^17 fits 64 bits. m must not be 0.
constexpr int32_t fixedDiv(int64_t n, int64_t m)
{
    return halveRoundedSaturated(n * (int64_t(1) << 17) / m);
}

// ---- Rectangles ------------------------------------------------------------------------

void rectSet(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRECT* out);
void rectFromPoint(const SPOINT& point, SRECT* out);
void rectFromPoints(const SPOINT& p, const SPOINT& q, SRECT* out);
void rectSetEmpty(SRECT* rect);
void rectSetHuge(SRECT* rect);
inline void rectSetUnbounded(SRECT* rect)
{
    rectSetHuge(rect);
}
inline bool rectIsEmpty(const SRECT& rect)
{
    return rect.xmin == kRectEmpty;
}
void rectValidate(SRECT* rect);
void rectOffset(int32_t dx, int32_t dy, SRECT* rect);
void rectScale(SRECT* rect, int32_t k);
void rectInflate(int32_t d, SRECT* rect);
void rectDeflate(int32_t d, SRECT* rect);
// Which way rectShiftByLevel moves the edges for an anti-alias level of 2 or 4.
enum class LevelShift { kMultiply, kDivide };
// Every edge shifted by 1 (level 2) or 2 (level 4): left to multiply, arithmetically
// right to divide. Other levels leave the edges alone; so does an empty rectangle.
void rectShiftByLevel(SRECT* rect, int32_t level, LevelShift direction);
// k 0 to 3: the corners (xmin, ymax), (xmax, ymax), (xmax, ymin), (xmin, ymin); 4 to 7
// the edge midpoints (bottom, right, top, left); any other k the centre. Centres round
// towards minus infinity.
void rectGetCorner(const SRECT& rect, int32_t k, SPOINT* out);
void rectUnionPoint(const SPOINT& point, SRECT* rect);
void rectUnion(const SRECT& r1, const SRECT& r2, SRECT* out);
void rectIntersect(const SRECT& r1, const SRECT& r2, SRECT* out);
// Touching edges count as overlap.
bool rectTestOverlap(const SRECT& r1, const SRECT& r2);
bool rectPointIn(const SRECT& rect, const SPOINT& point);
bool rectContainsRect(const SRECT& outer, const SRECT& inner);
inline bool rectContains(const SRECT& outer, const SRECT& inner)
{
    return rectContainsRect(outer, inner);
}
bool rectNearlyEqual(const SRECT& r1, const SRECT& r2, int32_t tolerance);
// Moves each edge of target by the movement of the same edge from base to moved,
// scaled by the ratio of the target's size to the base's.
void rectMapEdges(const SRECT& base, const SRECT& moved, SRECT* target);
// n a power of two: the minimum edges down and the maximum edges up to multiples of n.
void rectAlignOut(SRECT* rect, int32_t n);
int32_t rectDistance(const SRECT& r1, const SRECT& r2);
int32_t rectDiagonal(const SRECT& rect);

// ---- Points and vectors ---------------------------------------------------------------

int32_t pointApproxLength(const SPOINT& vector);
int32_t pointApproxDistance(const SPOINT& p, const SPOINT& q);
// vectorLength (below the table it reads) is the integer length from a 65-step table of
// sqrt(1 + r^2): no square root.
int32_t pointDistance(const SPOINT& p, const SPOINT& q);
// The direction from q to p in 16.16 degrees.
int32_t pointAngle(const SPOINT& p, const SPOINT& q);
// centre + radius (cos, sin) of the 16.16-degree angle.
void pointOnCircle(SPOINT* out, int32_t radius, int32_t angle, const SPOINT& centre);
// Rescales the vector to the given length; a zero vector is left alone.
void pointNormalize(SPOINT* vector, int32_t length);

// sqrt(1 + (i/64)^2) x 2^20 rounded for i = 0..64, the last entry repeated.
extern const std::array<int32_t, 66> kLengthTable;

// One step of the table's linear interpolation, for the positions g = 1024 i + f
// (f = 0..1023) of entry i: slope = T[i + 1] - T[i] and start = 1024 T[i] - 1024 i slope
// modulo 2^32, so that start + g slope is f T[i + 1] + (1024 - f) T[i] (below 2^31) in
// one product and one sum, with no need to take f out of g.
struct LengthStep {
    uint32_t start;
    uint32_t slope;
};
extern const std::array<LengthStep, 65> kLengthSteps;

// The integer length from the table: no square root. Inline, as distances and scales
// take it in their loops.
inline int32_t vectorLength(const SPOINT& vector)
{
    // The sides as doubles, exactly (-2^31 too), the longer e and the shorter m without a
    // branch on which is which.
    const double x = std::fabs(static_cast<double>(vector.x));
    const double y = std::fabs(static_cast<double>(vector.y));
    const double e = std::max(x, y);
    const double m = std::min(x, y);
    // The table position g = fixedDiv(m, e), the 16.16 ratio rounded half up, is
    // floor((m 2^17 / e + 1) / 2) = floor((m 2^17 + e) / 2e), taken without an integer
    // division: numerator (below 2^49) and denominator are exact doubles, and their
    // rounded quotient (at most 2^16 + 1/2) is within 2^-36 of the true one, which lies at
    // least 1 / 2e >= 2^-32 from the next integer when it is not one itself. A zero m
    // gives g = 0 and so e itself; a zero vector divides 0 by 0.5 (a floor of 1 would let
    // the compiler branch around the division, which costs more than the maximum).
    const double quotient = (m * 131072.0 + e) / std::max(e + e, 0.5);
    const auto g = static_cast<uint32_t>(static_cast<int32_t>(quotient));
    const LengthStep& step = kLengthSteps[g >> 10];
    const uint32_t l = (step.start + g * step.slope) >> 14;
    // fixedRound(e l) with its shift moved into the factor: the top half of
    // e 2^16 l + 2^31 is bits 16 to 47 of e l + 2^15 (the product may wrap modulo 2^64, as
    // fixedRound's may), and the arithmetic shift leaves it sign-extended for 64-bit sums.
    const auto scaled = static_cast<uint64_t>(static_cast<int64_t>(e * 65536.0));
    return static_cast<int32_t>(static_cast<int64_t>(scaled * l + (uint64_t(1) << 31)) >> 32);
}

// ---- Matrices ----------------------------------------------------------------------------

inline bool matrixIsFloat(const MATRIX& m)
{
    return (m.flags & MATRIX::kFloatForm) != 0;
}

void matrixIdentity(MATRIX* m, MatrixForm form);
void matrixSetScaleFixed(int32_t a, int32_t d, MATRIX* out);
void matrixSetScaleFloat(float a, float d, MATRIX* out);
void matrixSetRotationDegrees(float degrees, MATRIX* out);
// angle in 16.16 degrees.
void matrixSetRotationFixed(int32_t angle, MATRIX* out);
// Keeps the form; the 16.16 form truncates value x 65536.
void matrixSetABCD(MATRIX* m, double a, double b, double c, double d, int32_t tx, int32_t ty);
double matrixGetA(const MATRIX& m);
double matrixGetB(const MATRIX& m);
double matrixGetC(const MATRIX& m);
double matrixGetD(const MATRIX& m);
// Keep the form; the 16.16 form rounds (float)value x 65536 to nearest even.
void matrixSetA(MATRIX* m, double value);
void matrixSetB(MATRIX* m, double value);
void matrixSetC(MATRIX* m, double value);
void matrixSetD(MATRIX* m, double value);
void matrixToFloat(MATRIX* m);
void matrixToFixed(MATRIX* m);

// Inline below: the mapping of one point and the concatenation are the hot paths.
inline void matrixTransformPoint(const MATRIX& m, const SPOINT& point, SPOINT* out);
inline void matrixTransformVector(const MATRIX& m, const SPOINT& point, SPOINT* out);
// Float-form matrices only.
void matrixTransformPointFloat(const MATRIX& m, const FloatPoint& point, FloatPoint* out);
void matrixTransformRect(const MATRIX& m, const SRECT& rect, SRECT* out);
// Maps (xmin, ymin), (xmax, ymin) and (xmin, ymax).
void matrixTransformRectCorners(const MATRIX& m, const SRECT& rect, SPOINT* out1, SPOINT* out2, SPOINT* out3);

// out maps a point through m1, then through m2. When either input is in float form the
// other is converted to float in place first: pass copies to keep a form.
inline void matrixConcat(MATRIX* m1, MATRIX* m2, MATRIX* out);
// The same in float, inputs unchanged, result in float form; translations round
// floor(v + 0.5) with roundHalfUp, to nearest even otherwise.
void matrixConcatFloat(const MATRIX& m1, const MATRIX& m2, MATRIX* out, bool roundHalfUp);
// false, with out the identity of the wanted form, when m has no inverse.
bool matrixInvert(const MATRIX& m, MATRIX* out, MatrixForm form);
void matrixMapRectToRect(const SRECT& src, const SRECT& dst, MATRIX* out, MatrixForm form);
// The affine map of the first triangle onto the second, float form.
void matrixFromTriangles(const FloatPoint (&from)[3], const FloatPoint (&to)[3], MATRIX* out);
// Scales (x, y) as integer lengths of the columns, the rotation in 16.16 degrees, and,
// when asked, whether scale-then-rotate misses the matrix by more than 1/16 (a skew).
void matrixDecompose(const MATRIX& m, SPOINT* scales, int32_t* angle, bool* skewed);
// The length n after the matrix's linear part, with a positive n never shrinking to 0.
int32_t matrixScaleLength(const MATRIX& m, int32_t n);

bool matrixIsIdentity(const MATRIX& m);
bool matrixIsPositiveScale(const MATRIX& m);
bool matrixIsNearUnitScale(const MATRIX& m);
bool matrixIsNotAxisAligned(const MATRIX& m);
// a, b, c, d, tx and ty compared as integer words, whatever the form.
bool matrixNearlyEqualRaw(const MATRIX& m1, const MATRIX& m2, int32_t tolerance);
bool matrixNearlyEqualFloat(const MATRIX& m1, const MATRIX& m2, float tolerance);
// m2 is converted in place to m1's form; in float form the tolerance is scaled by 2^-16.
bool matrixNearlyEqual(const MATRIX* m1, MATRIX* m2, int32_t tolerance);
// The linear parts compared in the wanted form, both converted in place.
bool matrixNearlyEqualByPlayer(MATRIX* m1, MATRIX* m2, int32_t tolerance, MatrixForm form);
inline bool matrixLinearNearlyEqual(MATRIX* m1, MATRIX* m2, int32_t tolerance, MatrixForm form)
{
    return matrixNearlyEqualByPlayer(m1, m2, tolerance, form);
}

// ---- Matrices: the inline hot paths ----------------------------------------------------
//
// With SSE2 (the x86-64 baseline) the float kernels work on both coordinates, or all
// four coefficients, at once and round with the vector unit's conversion, which rounds
// to nearest even under the default rounding mode, as rintEven does. A lane that does
// not fit 32 bits converts to INT32_MIN; such a pair is rounded again by rintEven, which
// saturates and maps NaN to 0, so both paths give the same integers. Elsewhere the
// plain forms below run.

namespace detail {

#if defined(__SSE2__)
// rintEven of the two low lanes, plus the two words at `add` (modulo 2^32), to `out`.
inline void roundPairAdd(__m128 v, const int32_t* add, int32_t* out)
{
    __m128i rounded = _mm_cvtps_epi32(v);
    const __m128i overflow = _mm_cmpeq_epi32(rounded, _mm_set1_epi32(std::numeric_limits<int32_t>::min()));
    if (__builtin_expect((_mm_movemask_epi8(overflow) & 0xff) != 0, 0)) {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, v);
        rounded = _mm_setr_epi32(rintEven(lanes[0]), rintEven(lanes[1]), 0, 0);
    }
    const __m128i addend = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(add));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_add_epi32(rounded, addend));
}

inline __m128 loadCoefficients(const MATRIX::Float& f)
{
    return _mm_loadu_ps(&f.a);
}
#endif

// R of (p1 p2 + q1 q2) with the sum exact, plus t, saturated to 32 bits: a translation
// of the 16.16 concatenation. Each product lies within (-2^62, 2^62], so the sum
// overflows 64 bits only upwards, and then the result saturates high.
inline int32_t roundedTranslation(int32_t p1, int32_t p2, int32_t q1, int32_t q2, int32_t t)
{
    int64_t sum;
    if (__builtin_add_overflow(static_cast<int64_t>(p1) * p2, static_cast<int64_t>(q1) * q2, &sum)
        || __builtin_add_overflow(sum, int64_t(0x8000), &sum)) [[unlikely]]
        return std::numeric_limits<int32_t>::max();
    const int64_t rounded = (sum >> 16) + t;
    return static_cast<int32_t>(
        rounded < std::numeric_limits<int32_t>::min()   ? std::numeric_limits<int32_t>::min()
        : rounded > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                        : rounded);
}

inline uint64_t product64(int32_t a, int32_t b)
{
    return static_cast<uint64_t>(static_cast<int64_t>(a) * b);
}

// The exact concatenation: each coefficient is the sum of its two products rounded
// once, wrapped to 32 bits; each translation is rounded the same way, then saturated.
inline void concatFixedExact(const MATRIX& m1, const MATRIX& m2, MATRIX* out)
{
    const MATRIX::Fixed f = m1._fixed;
    const MATRIX::Fixed g = m2._fixed;
    const int32_t tx = roundedTranslation(m1.tx, g.a, m1.ty, g.c, m2.tx);
    const int32_t ty = roundedTranslation(m1.tx, g.b, m1.ty, g.d, m2.ty);
    out->_fixed = {fixedRound(product64(f.a, g.a) + product64(f.b, g.c)),
                   fixedRound(product64(f.a, g.b) + product64(f.b, g.d)),
                   fixedRound(product64(f.c, g.a) + product64(f.d, g.c)),
                   fixedRound(product64(f.c, g.b) + product64(f.d, g.d))};
    out->tx = tx;
    out->ty = ty;
    out->flags = MATRIX::kFixedForm;
}

#if defined(__SSE2__)
// Whether every lane of `v` lies in [-2^bits, 2^bits): then v + 2^bits has no bit at
// position bits + 1 or above (a wrapped sum sets bit 31).
template <int bits>
inline __m128i outsideRange(__m128i v)
{
    return _mm_srli_epi32(_mm_add_epi32(v, _mm_set1_epi32(int32_t(1) << bits)), bits + 1);
}

// The bias that rounds an exact integer sum S of products in a double: for |S| < 2^50
// the bits of S + 2^15 + 1.5 * 2^52 (exact, between 2^52 and 2^53) end in the 52 bits
// S + 2^15 + 2^51, so shifting right by 16 leaves R(S) in the low 32 bits (2^51 / 2^16
// is a multiple of 2^32, and the exponent lands above them).
inline constexpr double kRoundingBias = 0x1.8p52 + 0x8000;

// x (ga, gb) + y (gc, gd) for the lanes (x, y) of `row`, exact, rounded as above.
inline __m128i roundedRow(__m128d row, __m128d gab, __m128d gcd)
{
    const __m128d sum = _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(row, row), gab),
                                   _mm_mul_pd(_mm_unpackhi_pd(row, row), gcd));
    return _mm_srli_epi64(_mm_castpd_si128(_mm_add_pd(sum, _mm_set1_pd(kRoundingBias))), 16);
}
#endif

#if defined(__x86_64__)
// Set at start-up when the processor has AVX2 (false before that, and elsewhere).
// concatFixedWide then runs the 16.16 concatenation: the exact integer arithmetic in
// 64-bit lanes, without the SSE2 kernel's range test, with the same results. Tests clear
// it for a while to check the SSE2 kernel too.
extern bool hasWideConcat;
void concatFixedWide(const MATRIX& m1, const MATRIX& m2, MATRIX* out);
#endif

// With SSE2 the common matrices (every coefficient of magnitude below 2^23, a scale below
// 128; the first translation below 2^22, the second below 2^30) run through doubles:
// every product and sum is then exact below 2^47, no translation can saturate, and the
// rounding is the integer one. Other matrices take the exact integer path.
inline void concatFixed(const MATRIX& m1, const MATRIX& m2, MATRIX* out)
{
#if defined(__x86_64__)
    if (hasWideConcat) {
        concatFixedWide(m1, m2, out);
        return;
    }
#endif
#if defined(__SSE2__)
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&m1._fixed));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&m2._fixed));
    const __m128i t1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&m1.tx));
    const __m128i t2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&m2.tx));
    const __m128i outside = _mm_or_si128(_mm_or_si128(outsideRange<23>(f), outsideRange<23>(g)),
                                         _mm_or_si128(outsideRange<22>(t1), outsideRange<30>(t2)));
    if (__builtin_expect(_mm_movemask_epi8(_mm_cmpeq_epi32(outside, _mm_setzero_si128())) == 0xffff, 1)) {
        const __m128d gab = _mm_cvtepi32_pd(g);
        const __m128d gcd = _mm_cvtepi32_pd(_mm_unpackhi_epi64(g, g));
        const __m128i ab = roundedRow(_mm_cvtepi32_pd(f), gab, gcd);
        const __m128i cd = roundedRow(_mm_cvtepi32_pd(_mm_unpackhi_epi64(f, f)), gab, gcd);
        const __m128i t = roundedRow(_mm_cvtepi32_pd(t1), gab, gcd);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&out->_fixed),
                         _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(ab), _mm_castsi128_ps(cd),
                                                         _MM_SHUFFLE(2, 0, 2, 0))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(&out->tx),
                         _mm_add_epi32(_mm_shuffle_epi32(t, _MM_SHUFFLE(2, 0, 2, 0)), t2));
        out->flags = MATRIX::kFixedForm;
        return;
    }
#endif
    concatFixedExact(m1, m2, out);
}

// Both inputs in float form. Without rotation or skew on either side the products of
// the zero coefficients are left out (they could make NaN of an infinite scale).
void concatFloatAxisAligned(const MATRIX& m1, const MATRIX& m2, MATRIX* out);

// The bits of b and c in one word.
static_assert(offsetof(MATRIX::Float, c) == offsetof(MATRIX::Float, b) + sizeof(float));
inline uint64_t offAxisBits(const MATRIX::Float& f)
{
    uint64_t bits;
    std::memcpy(&bits, reinterpret_cast<const unsigned char*>(&f) + offsetof(MATRIX::Float, b), sizeof bits);
    return bits;
}

inline void concatFloat(const MATRIX& m1, const MATRIX& m2, MATRIX* out)
{
    const MATRIX::Float& f = m1._fp;
    const MATRIX::Float& g = m2._fp;
    // All four are zeros of either sign: b and c sit side by side, so one test on the
    // bits of both pairs without their signs.
    if (((offAxisBits(f) | offAxisBits(g)) & 0x7fffffff7fffffffu) == 0) {
        concatFloatAxisAligned(m1, m2, out);
        return;
    }
#if defined(__SSE2__)
    const __m128 fv = loadCoefficients(f);
    const __m128 gv = loadCoefficients(g);
    // (a, b, c, d) = (fa ga + fb gc, fa gb + fb gd, fc ga + fd gc, fc gb + fd gd).
    const __m128 first = _mm_mul_ps(_mm_shuffle_ps(fv, fv, _MM_SHUFFLE(2, 2, 0, 0)), _mm_movelh_ps(gv, gv));
    const __m128 second = _mm_mul_ps(_mm_shuffle_ps(fv, fv, _MM_SHUFFLE(3, 3, 1, 1)), _mm_movehl_ps(gv, gv));
    const __m128 coefficients = _mm_add_ps(first, second);
    // (tx, ty) = (tx1 ga + ty1 gc, tx1 gb + ty1 gd), rounded, plus m2's translation: the
    // products of (tx1, tx1, ty1, ty1) and g, the high pair added to the low one.
    const __m128 t1 = _mm_cvtepi32_ps(
        _mm_shuffle_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&m1.tx)), _MM_SHUFFLE(1, 1, 0, 0)));
    const __m128 products = _mm_mul_ps(t1, gv);
    roundPairAdd(_mm_add_ps(products, _mm_movehl_ps(products, products)), &m2.tx, &out->tx);
    _mm_storeu_ps(&out->_fp.a, coefficients);
#else
    const float tx1 = static_cast<float>(m1.tx);
    const float ty1 = static_cast<float>(m1.ty);
    const float a = f.a * g.a + f.b * g.c;
    const float b = f.a * g.b + f.b * g.d;
    const float c = f.c * g.a + f.d * g.c;
    const float d = f.c * g.b + f.d * g.d;
    const int32_t tx = wrapAdd(rintEven(tx1 * g.a + ty1 * g.c), m2.tx);
    const int32_t ty = wrapAdd(rintEven(ty1 * g.d + tx1 * g.b), m2.ty);
    out->_fp = {a, b, c, d};
    out->tx = tx;
    out->ty = ty;
#endif
    out->flags = MATRIX::kFloatForm;
}

// The float form's mapping of a point, rounded, plus the two words at `add` (modulo
// 2^32). A zero b or c term adds a signed zero (the coordinates are finite), which
// changes no rounded sum: no test for it.
inline void transformFloat(const MATRIX& m, const SPOINT& point, const int32_t* add, SPOINT* out)
{
#if defined(__SSE2__)
    const __m128 f = loadCoefficients(m._fp);
    const __m128 p = _mm_cvtepi32_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&point)));
    // (c y + a x, b x + d y)
    const __m128 cross =
        _mm_mul_ps(_mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 0, 1, 2)), _mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 1, 0, 1)));
    const __m128 direct = _mm_mul_ps(_mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 0, 3, 0)), p);
    roundPairAdd(_mm_add_ps(cross, direct), add, &out->x);
#else
    const MATRIX::Float& f = m._fp;
    const float x = static_cast<float>(point.x);
    const float y = static_cast<float>(point.y);
    *out = {wrapAdd(rintEven(f.c * y + f.a * x), add[0]), wrapAdd(rintEven(f.b * x + f.d * y), add[1])};
#endif
}

// The 16.16 form's mapping: a zero term adds nothing, so none is tested for.
inline SPOINT transformFixed(const MATRIX::Fixed& f, const SPOINT& point)
{
    return {wrapAdd(fixedMul(f.a, point.x), fixedMul(f.c, point.y)),
            wrapAdd(fixedMul(f.d, point.y), fixedMul(f.b, point.x))};
}

} // namespace detail

inline void matrixTransformVector(const MATRIX& m, const SPOINT& point, SPOINT* out)
{
    static constexpr int32_t kNoOffset[2] = {0, 0};
    if (matrixIsFloat(m))
        detail::transformFloat(m, point, kNoOffset, out);
    else
        *out = detail::transformFixed(m._fixed, point);
}

inline void matrixTransformPoint(const MATRIX& m, const SPOINT& point, SPOINT* out)
{
    if (matrixIsFloat(m)) {
        detail::transformFloat(m, point, &m.tx, out);
        return;
    }
    const SPOINT v = detail::transformFixed(m._fixed, point);
    *out = {wrapAdd(v.x, m.tx), wrapAdd(v.y, m.ty)};
}

inline void matrixConcat(MATRIX* m1, MATRIX* m2, MATRIX* out)
{
    if (m1->flags == MATRIX::kFloatForm || m2->flags == MATRIX::kFloatForm) {
        if (m1->flags != MATRIX::kFloatForm)
            matrixToFloat(m1);
        if (m2->flags != MATRIX::kFloatForm)
            matrixToFloat(m2);
        detail::concatFloat(*m1, *m2, out);
        return;
    }
    detail::concatFixed(*m1, *m2, out);
}

} // namespace render
