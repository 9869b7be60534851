#include "render/software/Geometry.h"

#include "render/software/FixedTrig.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace render {

// ---- Length table ---------------------------------------------------------------------

namespace {

constexpr uint64_t integerSqrt(uint64_t n)
{
    uint64_t root = 0;
    uint64_t bit = uint64_t(1) << 62;
    while (bit > n)
        bit >>= 2;
    while (bit != 0) {
        if (n >= root + bit) {
            n -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

// round(sqrt(1 + (i/64)^2) x 2^20) = round(sqrt((4096 + i^2) x 2^28)), exactly in
// integers: the root rounds up when the remainder passes the root itself.
constexpr int32_t lengthEntry(int i)
{
    const uint64_t n = (uint64_t(4096) + uint64_t(i) * uint64_t(i)) << 28;
    const uint64_t root = integerSqrt(n);
    return static_cast<int32_t>(n - root * root > root ? root + 1 : root);
}

constexpr std::array<int32_t, 66> makeLengthTable()
{
    std::array<int32_t, 66> table{};
    for (int i = 0; i <= 64; ++i)
        table[i] = lengthEntry(i);
    table[65] = table[64];
    return table;
}

int64_t magnitude(int32_t v)
{
    return v < 0 ? -static_cast<int64_t>(v) : v;
}

int32_t centre(int32_t lo, int32_t hi)
{
    return static_cast<int32_t>((static_cast<int64_t>(lo) + hi) >> 1);
}

} // namespace

constinit const std::array<int32_t, 66> kLengthTable = makeLengthTable();
constinit const std::array<LengthStep, 65> kLengthSteps = [] {
    constexpr std::array<int32_t, 66> table = makeLengthTable();
    std::array<LengthStep, 65> steps{};
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto slope = uint32_t(table[i + 1] - table[i]);
        steps[i] = {(uint32_t(table[i]) << 10) - (uint32_t(i) << 10) * slope, slope};
    }
    return steps;
}();
static_assert(makeLengthTable()[0] == 1 << 20);
static_assert(makeLengthTable()[64] == 1482910);

// ---- Rectangles ------------------------------------------------------------------------

void rectSet(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRECT* out)
{
    out->xmin = std::min(x1, x2);
    out->xmax = std::max(x1, x2);
    out->ymin = std::min(y1, y2);
    out->ymax = std::max(y1, y2);
}

void rectFromPoint(const SPOINT& point, SRECT* out)
{
    *out = SRECT{point.x, point.x, point.y, point.y};
}

void rectFromPoints(const SPOINT& p, const SPOINT& q, SRECT* out)
{
    rectSet(p.x, p.y, q.x, q.y, out);
}

void rectSetEmpty(SRECT* rect)
{
    *rect = SRECT{kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
}

void rectSetHuge(SRECT* rect)
{
    *rect = SRECT{kRectHugeMin, kRectHugeMax, kRectHugeMin, kRectHugeMax};
}

void rectValidate(SRECT* rect)
{
    if (rect->xmin > rect->xmax || rect->ymin > rect->ymax)
        rectSetEmpty(rect);
}

void rectOffset(int32_t dx, int32_t dy, SRECT* rect)
{
    if (rectIsEmpty(*rect))
        return;
    rect->xmin = wrapAdd(rect->xmin, dx);
    rect->xmax = wrapAdd(rect->xmax, dx);
    rect->ymin = wrapAdd(rect->ymin, dy);
    rect->ymax = wrapAdd(rect->ymax, dy);
}

void rectScale(SRECT* rect, int32_t k)
{
    if (rectIsEmpty(*rect))
        return;
    const uint32_t factor = static_cast<uint32_t>(k);
    for (int32_t* edge : {&rect->xmin, &rect->xmax, &rect->ymin, &rect->ymax})
        *edge = static_cast<int32_t>(static_cast<uint32_t>(*edge) * factor);
    rectValidate(rect);
}

void rectInflate(int32_t d, SRECT* rect)
{
    if (rectIsEmpty(*rect))
        return;
    rect->xmin = wrapSub(rect->xmin, d);
    rect->xmax = wrapAdd(rect->xmax, d);
    rect->ymin = wrapSub(rect->ymin, d);
    rect->ymax = wrapAdd(rect->ymax, d);
    rectValidate(rect);
}

void rectDeflate(int32_t d, SRECT* rect)
{
    rectInflate(wrapNeg(d), rect);
}

void rectShiftByLevel(SRECT* rect, int32_t level, LevelShift direction)
{
    if (rectIsEmpty(*rect))
        return;
    const int shift = level == 2 ? 1 : level == 4 ? 2 : 0;
    for (int32_t* edge : {&rect->xmin, &rect->xmax, &rect->ymin, &rect->ymax}) {
        if (direction == LevelShift::kMultiply)
            *edge = static_cast<int32_t>(static_cast<uint32_t>(*edge) << shift);
        else
            *edge >>= shift;
    }
}

void rectGetCorner(const SRECT& rect, int32_t k, SPOINT* out)
{
    const int32_t cx = centre(rect.xmin, rect.xmax);
    const int32_t cy = centre(rect.ymin, rect.ymax);
    switch (k) {
    case 0: *out = {rect.xmin, rect.ymax}; break;
    case 1: *out = {rect.xmax, rect.ymax}; break;
    case 2: *out = {rect.xmax, rect.ymin}; break;
    case 3: *out = {rect.xmin, rect.ymin}; break;
    case 4: *out = {cx, rect.ymax}; break;
    case 5: *out = {rect.xmax, cy}; break;
    case 6: *out = {cx, rect.ymin}; break;
    case 7: *out = {rect.xmin, cy}; break;
    default: *out = {cx, cy}; break;
    }
}

void rectUnionPoint(const SPOINT& point, SRECT* rect)
{
    if (rectIsEmpty(*rect)) {
        rectFromPoint(point, rect);
        return;
    }
    if (point.x < rect->xmin)
        rect->xmin = point.x;
    else if (point.x > rect->xmax)
        rect->xmax = point.x;
    if (point.y < rect->ymin)
        rect->ymin = point.y;
    else if (point.y > rect->ymax)
        rect->ymax = point.y;
}

void rectUnion(const SRECT& r1, const SRECT& r2, SRECT* out)
{
    if (rectIsEmpty(r1)) {
        *out = r2;
        return;
    }
    if (rectIsEmpty(r2)) {
        *out = r1;
        return;
    }
    *out = SRECT{std::min(r1.xmin, r2.xmin), std::max(r1.xmax, r2.xmax), std::min(r1.ymin, r2.ymin),
                 std::max(r1.ymax, r2.ymax)};
}

void rectIntersect(const SRECT& r1, const SRECT& r2, SRECT* out)
{
    if (rectIsEmpty(r1) || rectIsEmpty(r2)) {
        rectSetEmpty(out);
        return;
    }
    *out = SRECT{std::max(r1.xmin, r2.xmin), std::min(r1.xmax, r2.xmax), std::max(r1.ymin, r2.ymin),
                 std::min(r1.ymax, r2.ymax)};
    rectValidate(out);
}

bool rectTestOverlap(const SRECT& r1, const SRECT& r2)
{
    if (rectIsEmpty(r1))
        return false;
    return r1.xmin <= r2.xmax && r2.xmin <= r1.xmax && r1.ymin <= r2.ymax && r2.ymin <= r1.ymax;
}

bool rectPointIn(const SRECT& rect, const SPOINT& point)
{
    return rect.xmin <= point.x && point.x <= rect.xmax && rect.ymin <= point.y && point.y <= rect.ymax;
}

bool rectContainsRect(const SRECT& outer, const SRECT& inner)
{
    return outer.xmin <= inner.xmin && inner.xmax <= outer.xmax && outer.ymin <= inner.ymin
           && inner.ymax <= outer.ymax;
}

bool rectNearlyEqual(const SRECT& r1, const SRECT& r2, int32_t tolerance)
{
    if (rectIsEmpty(r1))
        return rectIsEmpty(r2);
    if (rectIsEmpty(r2))
        return false;
    const auto near = [tolerance](int32_t a, int32_t b) { return std::abs(int64_t(a) - b) <= tolerance; };
    return near(r1.xmin, r2.xmin) && near(r1.xmax, r2.xmax) && near(r1.ymin, r2.ymin) && near(r1.ymax, r2.ymax);
}

namespace {

// size x movement / base size with 32-bit products; the division is done in 64 bits
// so that INT32_MIN / -1 stays defined.
int32_t mappedMove(int32_t size, int32_t movement, int32_t baseSize)
{
    const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(size) * static_cast<uint32_t>(movement));
    return wrapTo32(int64_t(product) / baseSize);
}

} // namespace

void rectMapEdges(const SRECT& base, const SRECT& moved, SRECT* target)
{
    const int32_t w = wrapSub(target->xmax, target->xmin);
    const int32_t h = wrapSub(target->ymax, target->ymin);
    int32_t bw = wrapSub(base.xmax, base.xmin);
    int32_t bh = wrapSub(base.ymax, base.ymin);
    if (bw == 0)
        bw = 1;
    if (bh == 0)
        bh = 1;
    target->xmin = wrapAdd(target->xmin, mappedMove(w, wrapSub(moved.xmin, base.xmin), bw));
    target->xmax = wrapAdd(target->xmax, mappedMove(w, wrapSub(moved.xmax, base.xmax), bw));
    target->ymin = wrapAdd(target->ymin, mappedMove(h, wrapSub(moved.ymin, base.ymin), bh));
    target->ymax = wrapAdd(target->ymax, mappedMove(h, wrapSub(moved.ymax, base.ymax), bh));
}

void rectAlignOut(SRECT* rect, int32_t n)
{
    if (rectIsEmpty(*rect))
        return;
    const uint32_t mask = 0u - static_cast<uint32_t>(n);
    const uint32_t up = static_cast<uint32_t>(n) - 1;
    rect->xmin = static_cast<int32_t>(static_cast<uint32_t>(rect->xmin) & mask);
    rect->ymin = static_cast<int32_t>(static_cast<uint32_t>(rect->ymin) & mask);
    rect->xmax = static_cast<int32_t>((static_cast<uint32_t>(rect->xmax) + up) & mask);
    rect->ymax = static_cast<int32_t>((static_cast<uint32_t>(rect->ymax) + up) & mask);
}

int32_t rectDistance(const SRECT& r1, const SRECT& r2)
{
    const auto gap = [](int32_t min1, int32_t max1, int32_t min2, int32_t max2) {
        if (min2 > max1)
            return wrapSub(min2, max1);
        if (min1 > max2)
            return wrapSub(min1, max2);
        return 0;
    };
    return vectorLength({gap(r1.xmin, r1.xmax, r2.xmin, r2.xmax), gap(r1.ymin, r1.ymax, r2.ymin, r2.ymax)});
}

int32_t rectDiagonal(const SRECT& rect)
{
    return vectorLength({wrapSub(rect.xmax, rect.xmin), wrapSub(rect.ymax, rect.ymin)});
}

// ---- Points and vectors ---------------------------------------------------------------

int32_t pointApproxLength(const SPOINT& vector)
{
    const int64_t x = magnitude(vector.x);
    const int64_t y = magnitude(vector.y);
    return wrapTo32(x + y - (std::min(x, y) >> 1));
}

int32_t pointApproxDistance(const SPOINT& p, const SPOINT& q)
{
    return pointApproxLength({wrapSub(p.x, q.x), wrapSub(p.y, q.y)});
}

int32_t pointDistance(const SPOINT& p, const SPOINT& q)
{
    return vectorLength({wrapSub(p.x, q.x), wrapSub(p.y, q.y)});
}

int32_t pointAngle(const SPOINT& p, const SPOINT& q)
{
    return fixedAtan2(wrapSub(p.y, q.y), wrapSub(p.x, q.x), 16, 16);
}

void pointOnCircle(SPOINT* out, int32_t radius, int32_t angle, const SPOINT& centre)
{
    out->x = wrapAdd(centre.x, fixedMul(radius, fixedCos(angle, 16, 16)));
    out->y = wrapAdd(centre.y, fixedMul(radius, fixedSin(angle, 16, 16)));
}

void pointNormalize(SPOINT* vector, int32_t length)
{
    // Two squares of -2^31 sum to 2^63: unsigned.
    const uint64_t s = static_cast<uint64_t>(int64_t(vector->x) * vector->x)
                       + static_cast<uint64_t>(int64_t(vector->y) * vector->y);
    if (s > uint64_t(std::numeric_limits<int32_t>::max())) {
        // Too long for the float square root's 32-bit input: the table length.
        const int32_t l = vectorLength(*vector);
        if (l > 0) {
            const int32_t k = length == 0 ? 0 : fixedDiv(length, l);
            *vector = {fixedMul(k, vector->x), fixedMul(k, vector->y)};
        }
        return;
    }
    const float d = std::sqrt(static_cast<float>(s));
    if (d > 0) {
        const float k = static_cast<float>(length) / d;
        *vector = {rintEven(k * static_cast<float>(vector->x)), rintEven(k * static_cast<float>(vector->y))};
    }
}

// ---- Matrices: construction and form --------------------------------------------------

namespace {

constexpr float kFixedToFloat = 1.0f / 65536.0f;

float fixedToFloat(int32_t v)
{
    return static_cast<float>(v) * kFixedToFloat;
}

int32_t floatToFixed(float v)
{
    return rintEven(v * 65536.0f);
}

void setFixed(MATRIX* m, int32_t a, int32_t b, int32_t c, int32_t d)
{
    m->_fixed = {a, b, c, d};
    m->flags = MATRIX::kFixedForm;
}

void setFloat(MATRIX* m, float a, float b, float c, float d)
{
    m->_fp = {a, b, c, d};
    m->flags = MATRIX::kFloatForm;
}

// The coefficients read as floats whatever the form.
MATRIX::Float floatCoefficients(const MATRIX& m)
{
    if (matrixIsFloat(m))
        return m._fp;
    return {fixedToFloat(m._fixed.a), fixedToFloat(m._fixed.b), fixedToFloat(m._fixed.c), fixedToFloat(m._fixed.d)};
}

} // namespace

void matrixIdentity(MATRIX* m, MatrixForm form)
{
    if (form == MatrixForm::kFloat)
        setFloat(m, 1.0f, 0.0f, 0.0f, 1.0f);
    else
        setFixed(m, 0x10000, 0, 0, 0x10000);
    m->tx = 0;
    m->ty = 0;
}

void matrixSetScaleFixed(int32_t a, int32_t d, MATRIX* out)
{
    setFixed(out, a, 0, 0, d);
    out->tx = 0;
    out->ty = 0;
}

void matrixSetScaleFloat(float a, float d, MATRIX* out)
{
    setFloat(out, a, 0.0f, 0.0f, d);
    out->tx = 0;
    out->ty = 0;
}

void matrixSetRotationDegrees(float degrees, MATRIX* out)
{
    // 3.141592654 / 180, the constant the player has always used.
    const double radians = degrees * 0.017453292522222223;
    const float cosine = static_cast<float>(std::cos(radians));
    const float sine = static_cast<float>(std::sin(radians));
    setFloat(out, cosine, sine, -sine, cosine);
    out->tx = 0;
    out->ty = 0;
}

void matrixSetRotationFixed(int32_t angle, MATRIX* out)
{
    const int32_t cosine = fixedCos(angle, 16, 16);
    const int32_t sine = fixedSin(angle, 16, 16);
    setFixed(out, cosine, sine, wrapNeg(sine), cosine);
    out->tx = 0;
    out->ty = 0;
}

void matrixSetABCD(MATRIX* m, double a, double b, double c, double d, int32_t tx, int32_t ty)
{
    if (matrixIsFloat(*m)) {
        setFloat(m, static_cast<float>(a), static_cast<float>(b), static_cast<float>(c), static_cast<float>(d));
    } else {
        setFixed(m, sat_cast<int32_t>(a * 65536.0), sat_cast<int32_t>(b * 65536.0), sat_cast<int32_t>(c * 65536.0),
                 sat_cast<int32_t>(d * 65536.0));
    }
    m->tx = tx;
    m->ty = ty;
}

namespace {

double getCoefficient(const MATRIX& m, float MATRIX::Float::*fp, int32_t MATRIX::Fixed::*fixed)
{
    if (matrixIsFloat(m))
        return m._fp.*fp;
    return (m._fixed.*fixed) * (1.0 / 65536.0);
}

void setCoefficient(MATRIX* m, float MATRIX::Float::*fp, int32_t MATRIX::Fixed::*fixed, double value)
{
    if (matrixIsFloat(*m))
        m->_fp.*fp = static_cast<float>(value);
    else
        m->_fixed.*fixed = floatToFixed(static_cast<float>(value));
}

} // namespace

double matrixGetA(const MATRIX& m)
{
    return getCoefficient(m, &MATRIX::Float::a, &MATRIX::Fixed::a);
}
double matrixGetB(const MATRIX& m)
{
    return getCoefficient(m, &MATRIX::Float::b, &MATRIX::Fixed::b);
}
double matrixGetC(const MATRIX& m)
{
    return getCoefficient(m, &MATRIX::Float::c, &MATRIX::Fixed::c);
}
double matrixGetD(const MATRIX& m)
{
    return getCoefficient(m, &MATRIX::Float::d, &MATRIX::Fixed::d);
}
void matrixSetA(MATRIX* m, double value)
{
    setCoefficient(m, &MATRIX::Float::a, &MATRIX::Fixed::a, value);
}
void matrixSetB(MATRIX* m, double value)
{
    setCoefficient(m, &MATRIX::Float::b, &MATRIX::Fixed::b, value);
}
void matrixSetC(MATRIX* m, double value)
{
    setCoefficient(m, &MATRIX::Float::c, &MATRIX::Fixed::c, value);
}
void matrixSetD(MATRIX* m, double value)
{
    setCoefficient(m, &MATRIX::Float::d, &MATRIX::Fixed::d, value);
}

void matrixToFloat(MATRIX* m)
{
    const MATRIX::Float f = floatCoefficients(*m);
    setFloat(m, f.a, f.b, f.c, f.d);
}

void matrixToFixed(MATRIX* m)
{
    if (!matrixIsFloat(*m))
        return;
    const MATRIX::Float f = m->_fp;
    setFixed(m, floatToFixed(f.a), floatToFixed(f.b), floatToFixed(f.c), floatToFixed(f.d));
}

// ---- Matrices: mapping ---------------------------------------------------------------

void matrixTransformPointFloat(const MATRIX& m, const FloatPoint& point, FloatPoint* out)
{
    const MATRIX::Float& f = m._fp;
    if (f.b == 0.0f && f.c == 0.0f) {
        *out = {f.a * point.x + static_cast<float>(m.tx), f.d * point.y + static_cast<float>(m.ty)};
        return;
    }
    *out = {(f.c * point.y + f.a * point.x) + static_cast<float>(m.tx),
            (f.b * point.x + f.d * point.y) + static_cast<float>(m.ty)};
}

void matrixTransformRect(const MATRIX& m, const SRECT& rect, SRECT* out)
{
    if (rectIsEmpty(rect)) {
        rectSetEmpty(out);
        return;
    }
    const bool rotated =
        matrixIsFloat(m) ? (m._fp.b != 0.0f || m._fp.c != 0.0f) : (m._fixed.b != 0 || m._fixed.c != 0);
    SRECT result;
    if (rotated) {
        rectSetEmpty(&result);
        for (int32_t k = 0; k < 4; ++k) {
            SPOINT corner;
            rectGetCorner(rect, k, &corner);
            matrixTransformPoint(m, corner, &corner);
            rectUnionPoint(corner, &result);
        }
    } else {
        SPOINT p;
        SPOINT q;
        matrixTransformPoint(m, {rect.xmin, rect.ymin}, &p);
        matrixTransformPoint(m, {rect.xmax, rect.ymax}, &q);
        rectFromPoint(p, &result);
        rectUnionPoint(q, &result);
    }
    *out = result;
}

void matrixTransformRectCorners(const MATRIX& m, const SRECT& rect, SPOINT* out1, SPOINT* out2, SPOINT* out3)
{
    const SRECT r = rect;
    matrixTransformPoint(m, {r.xmin, r.ymin}, out1);
    matrixTransformPoint(m, {r.xmax, r.ymin}, out2);
    matrixTransformPoint(m, {r.xmin, r.ymax}, out3);
}

// ---- Matrices: concatenation ---------------------------------------------------------

void detail::concatFloatAxisAligned(const MATRIX& m1, const MATRIX& m2, MATRIX* out)
{
    const MATRIX::Float& f = m1._fp;
    const MATRIX::Float& g = m2._fp;
    const int32_t tx = wrapAdd(rintEven(static_cast<float>(m1.tx) * g.a), m2.tx);
    const int32_t ty = wrapAdd(rintEven(static_cast<float>(m1.ty) * g.d), m2.ty);
    setFloat(out, f.a * g.a, 0.0f, 0.0f, f.d * g.d);
    out->tx = tx;
    out->ty = ty;
}

#if defined(__x86_64__)
bool detail::hasWideConcat = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}();

namespace {
// Kept out of line so that the wide kernel's common path needs no registers saved.
[[gnu::noinline]] void concatFixedExactCall(const MATRIX& m1, const MATRIX& m2, MATRIX* out)
{
    detail::concatFixedExact(m1, m2, out);
}

// The wide kernel's word gather and the flip of the translations' bit 31.
alignas(32) constexpr int32_t kEvenWords[8] = {0, 2, 4, 6, 0, 2, 4, 6};
alignas(16) constexpr uint32_t kTranslationFlip[4] = {0x80000000u, 0x80000000u, 0, 0};
} // namespace

// The exact arithmetic in 64-bit lanes, with no test on the coefficients: each sum of two
// signed products is taken modulo 2^64, which leaves bits 15 to 47 (all R keeps) exact.
// A translation is R(S) + t = floor((S + 2^15 + t 2^16) / 2^16); with 2^47 added as
// well, it needs no saturation exactly when that sum lies in [0, 2^48); as S lies in
// (-2^63, 2^63] and t 2^16 in [-2^47, 2^47), a sum that wrapped modulo 2^64 lands outside
// that range too. The word wanted is then bits 16 to 47 with bit 31 flipped back. Other
// translations take the exact path, which saturates them.
__attribute__((target("avx2"))) void detail::concatFixedWide(const MATRIX& m1, const MATRIX& m2, MATRIX* out)
{
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&m1._fixed));
    const __m256i g = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&m2._fixed)));
    // 64-bit lanes whose low words are (fa, fa, fc, fc), (fb, fb, fd, fd),
    // (ga, gb, ga, gb) and (gc, gd, gc, gd).
    const __m256i fac = _mm256_permute4x64_epi64(_mm256_castsi128_si256(f), _MM_SHUFFLE(1, 1, 0, 0));
    const __m256i fbd = _mm256_srli_epi64(fac, 32);
    const __m256i gab = _mm256_shuffle_epi32(g, _MM_SHUFFLE(1, 1, 0, 0));
    const __m256i gcd = _mm256_shuffle_epi32(g, _MM_SHUFFLE(3, 3, 2, 2));
    const __m256i sums = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epi32(fac, gab), _mm256_mul_epi32(fbd, gcd)),
                                          _mm256_set1_epi64x(0x8000));
    // (tx1 ga + ty1 gc, tx1 gb + ty1 gd) + t2 2^16 + 2^15 + 2^47.
    const __m128i t1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&m1.tx));
    const __m128i t2 = _mm_cvtepi32_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&m2.tx)));
    const __m128i products = _mm_add_epi64(_mm_mul_epi32(_mm_shuffle_epi32(t1, 0x00), _mm256_castsi256_si128(gab)),
                                           _mm_mul_epi32(_mm_shuffle_epi32(t1, 0x55), _mm256_castsi256_si128(gcd)));
    const __m128i translation =
        _mm_add_epi64(_mm_add_epi64(products, _mm_slli_epi64(t2, 16)), _mm_set1_epi64x(0x8000 + (int64_t(1) << 47)));
    const __m128i high = _mm_srli_epi64(translation, 48);
    if (!_mm_testz_si128(high, high)) [[unlikely]] {
        concatFixedExactCall(m1, m2, out);
        return;
    }
    const __m128i coefficients = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
        _mm256_srli_epi64(sums, 16), _mm256_load_si256(reinterpret_cast<const __m256i*>(kEvenWords))));
    const __m128i words = _mm_xor_si128(_mm_shuffle_epi32(_mm_srli_epi64(translation, 16), _MM_SHUFFLE(2, 0, 2, 0)),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(kTranslationFlip)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&out->_fixed), coefficients);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&out->tx), words);
    out->flags = MATRIX::kFixedForm;
}
#endif

void matrixConcatFloat(const MATRIX& m1, const MATRIX& m2, MATRIX* out, bool roundHalfUp)
{
    const MATRIX::Float f = floatCoefficients(m1);
    const MATRIX::Float g = floatCoefficients(m2);
    const float tx1 = static_cast<float>(m1.tx);
    const float ty1 = static_cast<float>(m1.ty);
    const float txSum = g.a * tx1 + static_cast<float>(m2.tx) + g.c * ty1;
    const float tySum = g.d * ty1 + static_cast<float>(m2.ty) + g.b * tx1;
    const auto round = [roundHalfUp](float v) {
        return roundHalfUp ? sat_cast<int32_t>(std::floor(v + 0.5f)) : rintEven(v);
    };
    setFloat(out, f.a * g.a + f.b * g.c, f.a * g.b + f.b * g.d, f.c * g.a + f.d * g.c, f.c * g.b + f.d * g.d);
    out->tx = round(txSum);
    out->ty = round(tySum);
}

// ---- Matrices: inversion ---------------------------------------------------------------

namespace {

// Neither zero nor denormal: the exponent field is not 0.
bool hasExponent(float v)
{
    return (std::bit_cast<uint32_t>(v) & 0x7f800000u) != 0;
}

bool invertFloat(const MATRIX& m, MATRIX* out)
{
    const MATRIX::Float& f = m._fp;
    const float tx = static_cast<float>(m.tx);
    const float ty = static_cast<float>(m.ty);
    if (f.b == 0.0f && f.c == 0.0f) {
        if (!hasExponent(f.a) || !hasExponent(f.d))
            return false;
        const float a = 1.0f / f.a;
        const float d = 1.0f / f.d;
        setFloat(out, a, 0.0f, 0.0f, d);
        out->tx = wrapNeg(rintEven(a * tx));
        out->ty = wrapNeg(rintEven(d * ty));
        return true;
    }
    const float det = f.d * f.a - f.b * f.c;
    if (det == 0.0f)
        return false;
    const float a = f.d / det;
    const float b = -f.b / det;
    const float c = -f.c / det;
    const float d = f.a / det;
    setFloat(out, a, b, c, d);
    out->tx = wrapNeg(rintEven(a * tx + c * ty));
    out->ty = wrapNeg(rintEven(b * tx + d * ty));
    return true;
}

uint32_t unsignedMagnitude(int32_t v)
{
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// The left shift that brings the widest coefficient's top bit into bits 29 to 31.
int normalizingShift(uint32_t w)
{
    int s = 0;
    while ((w & 0xff000000u) == 0) {
        w <<= 6;
        s += 6;
    }
    while ((w & 0xe0000000u) == 0) {
        w <<= 1;
        s += 1;
    }
    return s;
}

int64_t roundedShift(int64_t product, int k)
{
    return (product + (int64_t(1) << (k - 1))) >> k;
}

bool invertFixed(const MATRIX& m, MATRIX* out)
{
    const MATRIX::Fixed& f = m._fixed;
    if (f.b == 0 && f.c == 0) {
        if (f.a == 0 || f.d == 0)
            return false;
        const int32_t a = fixedDiv(0x10000, f.a);
        const int32_t d = fixedDiv(0x10000, f.d);
        setFixed(out, a, 0, 0, d);
        out->tx = wrapNeg(fixedMul(a, m.tx));
        out->ty = wrapNeg(fixedMul(d, m.ty));
        return true;
    }
    const uint32_t w = unsignedMagnitude(f.a) | unsignedMagnitude(f.b) | unsignedMagnitude(f.c) | unsignedMagnitude(f.d);
    if (w == 0)
        return false;
    // The determinant is taken at a precision that keeps it within 32 bits.
    int k = 32 - 2 * normalizingShift(w);
    int64_t det;
    if (k > 0) {
        det = roundedShift(int64_t(f.a) * f.d, k) - roundedShift(int64_t(f.b) * f.c, k);
    } else {
        k = 0;
        det = wrapSub(static_cast<int32_t>(static_cast<uint32_t>(f.a) * static_cast<uint32_t>(f.d)),
                      static_cast<int32_t>(static_cast<uint32_t>(f.b) * static_cast<uint32_t>(f.c)));
    }
    if (det == 0)
        return false;
    const auto scaled = [k](int32_t v) {
        if (k > 16)
            return v >> (k - 16);
        return static_cast<int32_t>(static_cast<uint32_t>(v) << (16 - k));
    };
    const auto divide = [det](int32_t v) { return v == 0 ? 0 : fixedDiv(v, det); };
    MATRIX result;
    setFixed(&result, divide(scaled(f.d)), wrapNeg(divide(scaled(f.b))), wrapNeg(divide(scaled(f.c))),
             divide(scaled(f.a)));
    SPOINT t;
    matrixTransformVector(result, {m.tx, m.ty}, &t);
    result.tx = wrapNeg(t.x);
    result.ty = wrapNeg(t.y);
    *out = result;
    return true;
}

} // namespace

bool matrixInvert(const MATRIX& m, MATRIX* out, MatrixForm form)
{
    const bool inverted = matrixIsFloat(m) ? invertFloat(m, out) : invertFixed(m, out);
    if (!inverted)
        matrixIdentity(out, form);
    return inverted;
}

// ---- Matrices: mapping shapes onto shapes ----------------------------------------------

void matrixMapRectToRect(const SRECT& src, const SRECT& dst, MATRIX* out, MatrixForm form)
{
    const int64_t srcWidth = std::max<int64_t>(1, int64_t(src.xmax) - src.xmin);
    const int64_t srcHeight = std::max<int64_t>(1, int64_t(src.ymax) - src.ymin);
    const int64_t dstWidth = int64_t(dst.xmax) - dst.xmin;
    const int64_t dstHeight = int64_t(dst.ymax) - dst.ymin;
    if (form == MatrixForm::kFloat) {
        const float a = static_cast<float>(dstWidth) / static_cast<float>(srcWidth);
        const float d = static_cast<float>(dstHeight) / static_cast<float>(srcHeight);
        setFloat(out, a, 0.0f, 0.0f, d);
        // The y translation is anchored on the bottom edge.
        out->tx = rintEven(static_cast<float>(dst.xmin) - static_cast<float>(src.xmin) * a);
        out->ty = rintEven(static_cast<float>(dst.ymax) - static_cast<float>(src.ymax) * d);
        return;
    }
    const int32_t a = dstWidth == 0 ? 0 : fixedDiv(dstWidth, srcWidth);
    const int32_t d = dstHeight == 0 ? 0 : fixedDiv(dstHeight, srcHeight);
    setFixed(out, a, 0, 0, d);
    out->tx = wrapSub(dst.xmin, fixedMul(src.xmin, a));
    out->ty = wrapSub(dst.ymax, fixedMul(src.ymax, d));
}

void matrixFromTriangles(const FloatPoint (&from)[3], const FloatPoint (&to)[3], MATRIX* out)
{
    const float x0 = from[0].x, y0 = from[0].y;
    const float x1 = from[1].x, y1 = from[1].y;
    const float x2 = from[2].x, y2 = from[2].y;
    // The inverse of the first triangle's frame.
    float ia = 1.0f, ib = 0.0f, ic = 0.0f, id = 1.0f, itx = 0.0f, ity = 0.0f;
    if (y1 == y0 && x2 == x0) {
        ia = 1.0f / (x1 - x0);
        id = 1.0f / (y2 - y0);
        itx = -x0 * ia;
        ity = -y0 * id;
    } else {
        const float det = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
        if (det != 0.0f) {
            ia = (y2 - y0) / det;
            ic = -(x2 - x0) / det;
            ib = -(y1 - y0) / det;
            id = (x1 - x0) / det;
            itx = -(y0 * ic + x0 * ia);
            ity = -(x0 * ib + y0 * id);
        }
    }
    // The second frame after it.
    const float A = to[1].x - to[0].x;
    const float B = to[1].y - to[0].y;
    const float C = to[2].x - to[0].x;
    const float E = to[2].y - to[0].y;
    setFloat(out, A * ia + C * ib, B * ia + E * ib, A * ic + C * id, B * ic + E * id);
    out->tx = rintEven(to[0].x + A * itx + C * ity);
    out->ty = rintEven(to[0].y + B * itx + E * ity);
}

// ---- Matrices: measures -----------------------------------------------------------------

void matrixDecompose(const MATRIX& m, SPOINT* scales, int32_t* angle, bool* skewed)
{
    const auto fixed = [](double v) { return rintEven(v * 65536.0); };
    const int32_t a = fixed(matrixGetA(m));
    const int32_t b = fixed(matrixGetB(m));
    const int32_t c = fixed(matrixGetC(m));
    const int32_t d = fixed(matrixGetD(m));
    *scales = {vectorLength({a, b}), vectorLength({c, d})};
    *angle = fixedAtan2(b, a, 16, 16);
    if (skewed == nullptr)
        return;
    MATRIX linear;
    setFixed(&linear, a, b, c, d);
    MATRIX scale;
    MATRIX rotation;
    MATRIX rebuilt;
    matrixSetScaleFixed(scales->x, scales->y, &scale);
    matrixSetRotationFixed(*angle, &rotation);
    matrixConcat(&scale, &rotation, &rebuilt);
    *skewed = !matrixNearlyEqualRaw(linear, rebuilt, 4096);
}

int32_t matrixScaleLength(const MATRIX& m, int32_t n)
{
    SPOINT v;
    matrixTransformVector(m, {n, n}, &v);
    // 46341 is sqrt(2)/2 in 16.16: the length of (n, n) back to n.
    const int32_t r = fixedMul(vectorLength(v), 46341);
    return n > 0 && r <= 0 ? 1 : r;
}

bool matrixIsIdentity(const MATRIX& m)
{
    if (m.tx != 0 || m.ty != 0)
        return false;
    if (matrixIsFloat(m))
        return m._fp.a == 1.0f && m._fp.b == 0.0f && m._fp.c == 0.0f && m._fp.d == 1.0f;
    return m._fixed.a == 0x10000 && m._fixed.b == 0 && m._fixed.c == 0 && m._fixed.d == 0x10000;
}

namespace {

// 2^-12 in float, 16 in 16.16: the tolerance of the scale tests.
constexpr float kFloatScaleTolerance = 0.000244140625f;
constexpr int64_t kFixedScaleTolerance = 16;

bool withinFixed(int32_t v, int32_t target)
{
    return std::abs(int64_t(v) - target) <= kFixedScaleTolerance;
}

bool withinFloat(float v, float target)
{
    return std::fabs(v - target) <= kFloatScaleTolerance;
}

} // namespace

bool matrixIsPositiveScale(const MATRIX& m)
{
    if (matrixIsFloat(m)) {
        const MATRIX::Float& f = m._fp;
        return withinFloat(f.b, 0.0f) && withinFloat(f.c, 0.0f) && f.a > 0.0f && f.d > 0.0f;
    }
    const MATRIX::Fixed& f = m._fixed;
    return withinFixed(f.b, 0) && withinFixed(f.c, 0) && f.a > 0 && f.d > 0;
}

bool matrixIsNearUnitScale(const MATRIX& m)
{
    if (matrixIsFloat(m)) {
        const MATRIX::Float& f = m._fp;
        return withinFloat(f.a, 1.0f) && withinFloat(f.b, 0.0f) && withinFloat(f.c, 0.0f) && withinFloat(f.d, 1.0f);
    }
    const MATRIX::Fixed& f = m._fixed;
    return withinFixed(f.a, 0x10000) && withinFixed(f.b, 0) && withinFixed(f.c, 0) && withinFixed(f.d, 0x10000);
}

bool matrixIsNotAxisAligned(const MATRIX& m)
{
    if (matrixIsFloat(m)) {
        const MATRIX::Float& f = m._fp;
        if (f.b == 0.0f && f.c == 0.0f)
            return false;
        return f.a != 0.0f || f.d != 0.0f;
    }
    const MATRIX::Fixed& f = m._fixed;
    if (f.b == 0 && f.c == 0)
        return false;
    return f.a != 0 || f.d != 0;
}

bool matrixNearlyEqualRaw(const MATRIX& m1, const MATRIX& m2, int32_t tolerance)
{
    // The coefficient words as integers, whichever form they hold.
    const auto words = [](const MATRIX& m) {
        const MATRIX::Fixed f = std::bit_cast<MATRIX::Fixed>(m._fp);
        return std::array<int32_t, 6>{f.a, f.b, f.c, f.d, m.tx, m.ty};
    };
    const auto w1 = words(m1);
    const auto w2 = words(m2);
    for (size_t i = 0; i < w1.size(); ++i) {
        if (std::abs(int64_t(w1[i]) - w2[i]) > tolerance)
            return false;
    }
    return true;
}

bool matrixNearlyEqualFloat(const MATRIX& m1, const MATRIX& m2, float tolerance)
{
    const MATRIX::Float& f = m1._fp;
    const MATRIX::Float& g = m2._fp;
    const auto near = [tolerance](float p, float q) { return std::fabs(double(p) - double(q)) <= tolerance; };
    if (!near(f.a, g.a) || !near(f.b, g.b) || !near(f.c, g.c) || !near(f.d, g.d))
        return false;
    const auto nearTranslation = [tolerance](int32_t p, int32_t q) {
        return std::fabs(static_cast<float>(int64_t(p) - q)) <= tolerance;
    };
    return nearTranslation(m1.tx, m2.tx) && nearTranslation(m1.ty, m2.ty);
}

bool matrixNearlyEqual(const MATRIX* m1, MATRIX* m2, int32_t tolerance)
{
    if (matrixIsFloat(*m1)) {
        matrixToFloat(m2);
        return matrixNearlyEqualFloat(*m1, *m2, static_cast<float>(tolerance) * kFixedToFloat);
    }
    matrixToFixed(m2);
    return matrixNearlyEqualRaw(*m1, *m2, tolerance);
}

bool matrixNearlyEqualByPlayer(MATRIX* m1, MATRIX* m2, int32_t tolerance, MatrixForm form)
{
    if (form == MatrixForm::kFloat) {
        matrixToFloat(m1);
        matrixToFloat(m2);
        const float t = static_cast<float>(tolerance);
        const MATRIX::Float& f = m1->_fp;
        const MATRIX::Float& g = m2->_fp;
        const auto near = [t](float p, float q) { return std::fabs(p - q) <= t; };
        return near(f.a, g.a) && near(f.b, g.b) && near(f.c, g.c) && near(f.d, g.d);
    }
    matrixToFixed(m1);
    matrixToFixed(m2);
    const MATRIX::Fixed& f = m1->_fixed;
    const MATRIX::Fixed& g = m2->_fixed;
    const auto near = [tolerance](int32_t p, int32_t q) { return std::abs(int64_t(p) - q) <= tolerance; };
    return near(f.a, g.a) && near(f.b, g.b) && near(f.c, g.c) && near(f.d, g.d);
}

} // namespace render
