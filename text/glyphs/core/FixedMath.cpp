#include "text/glyphs/core/FixedMath.h"

#include "text/glyphs/core/FixedRoots_p.h"
#include "text/glyphs/core/GlyphTables_p.h"

namespace saffron {

using detail::kLeadingZeros;

namespace {

constexpr Fixed kTwoPi = 411774;
constexpr Fixed kPi = 205887;
constexpr Fixed kHalfPi = 102943;
constexpr int32_t kTwoOverPi = 41721;

} // namespace

int leadingZeros(uint32_t v)
{
    if (v < 0x10000u) {
        if (v < 0x100u)
            return 24 + kLeadingZeros[v];
        return 16 + kLeadingZeros[v >> 8];
    }
    if (v < 0x1000000u)
        return 8 + kLeadingZeros[v >> 16];
    return kLeadingZeros[v >> 24];
}

Fixed fixedDiv(Fixed a, Fixed b, int* status)
{
    *status = kDivOk;
    if (b == 0) {
        *status = kDivByZero;
        return 0;
    }
    if (a == 0 || b == kFixedOne)
        return a;
    if (b == -kFixedOne)
        return fixedNeg(a);

    const uint32_t ua = fixedMagnitude(a);
    const uint32_t ub = fixedMagnitude(b);
    const int za = leadingZeros(ua);
    const int zb = leadingZeros(ub);
    const int d = 14 + za - zb;
    if (d < -31) {
        *status = kDivOverflow;
        return 0;
    }
    if (d > 31) {
        *status = kDivUnderflow;
        return 0;
    }

    // A 32-bit reciprocal of the normalised divisor E = e / 2^32: a 9-bit seed, a Newton
    // step to 16 bits, and one to 32 bits, giving about 2^31 / E.
    const uint32_t e = ub << zb;
    const uint64_t y0 = 256u + detail::kReciprocalSeeds[(e >> 24) - 128];
    const uint64_t y1 = 512u * y0 - ((uint64_t(e) * (y0 * y0)) >> 32);
    const auto correction = static_cast<uint64_t>((static_cast<unsigned __int128>(e) * (y1 * y1)) >> 33);
    uint64_t y2 = (y1 << 16) - correction;
    if (y2 > 0xFFFFFFFFu)
        y2 = 0xFFFFFFFFu;

    const uint64_t dividend = za >= 1 ? uint64_t(ua) << (za - 1) : uint64_t(ua) >> 1;
    const auto q = static_cast<uint32_t>((dividend * y2) >> 32);
    uint32_t magnitude;
    if (d >= 0) {
        magnitude = q >> d;
        if (magnitude == 0) {
            *status = kDivUnderflow;
            return 0;
        }
    } else {
        // The magnitude must stay below 2^31, or the signed result would change sign.
        if ((uint64_t(q) >> (31 + d)) != 0) {
            *status = kDivOverflow;
            return 0;
        }
        magnitude = q << -d;
    }
    const auto result = static_cast<Fixed>(magnitude);
    return (a < 0) != (b < 0) ? fixedNeg(result) : result;
}

Fixed fixedRsqrt(Fixed x)
{
    if (x <= 0)
        return 0;
    const detail::ReciprocalRoot root = detail::reciprocalRoot(static_cast<uint32_t>(x));
    return static_cast<Fixed>(root.r >> (22 - root.c / 2));
}

Fixed fixedRsqrt24(uint32_t x)
{
    if (x == 0)
        return 0;
    const detail::ReciprocalRoot root = detail::reciprocalRoot(x);
    return static_cast<Fixed>(root.r >> (26 - root.c / 2));
}

Fixed fixedSqrtScaled(uint32_t x, int shift)
{
    if (x == 0)
        return 0;
    const detail::ReciprocalRoot reciprocal = detail::reciprocalRoot(x);
    const int count = shift - reciprocal.c / 2;
    const uint64_t product = uint64_t(x) * reciprocal.r;
    if (count >= 64 || count <= -64)
        return 0;
    uint64_t root = count >= 0 ? product >> count : product << -count;
    // The seed's coarse steps leave the two Newton steps a little over one unit off for
    // large arguments; an integer check against the square brings the result to the
    // truncated root. The root is that of x * 2^(92 - 2 * shift).
    const int scaleBits = 92 - 2 * shift;
    if (scaleBits >= 0 && scaleBits <= 31) {
        const uint64_t target = uint64_t(x) << scaleBits;
        while (root > 0 && root * root > target)
            --root;
        while ((root + 1) * (root + 1) <= target)
            ++root;
    }
    return static_cast<Fixed>(root);
}

Fixed fixedSqrt(Fixed x)
{
    return x <= 0 ? 0 : fixedSqrtScaled(static_cast<uint32_t>(x), 38);
}

Fixed fixedSqrt24(uint32_t x)
{
    return fixedSqrtScaled(x, 34);
}

int fixedNormalize(Fixed x, Fixed y, Fixed* ux, Fixed* uy)
{
    return detail::normalizeInline(x, y, ux, uy);
}

namespace {

struct QuarterTurn {
    int64_t n; // the reduced magnitude
    int64_t b; // folded into [0, pi)
    int i;
    Fixed f;
};

QuarterTurn quarterTurn(Fixed angle)
{
    int64_t n = angle < 0 ? -int64_t(angle) : int64_t(angle);
    if (n > kTwoPi - 1)
        n %= kTwoPi;
    const int64_t b = n < kPi ? n : kTwoPi - n;
    const int64_t c = b < kHalfPi ? b : kPi - b;
    const int64_t e = (c * kTwoOverPi) >> 16;
    return {n, b, static_cast<int>(e >> 8), static_cast<Fixed>((e & 0xFF) << 8)};
}

} // namespace

Fixed fixedSin(Fixed angle)
{
    const QuarterTurn q = quarterTurn(angle);
    const int32_t* t = detail::kSine;
    const Fixed value = t[q.i] + fixedMul(q.f, t[q.i + 1] - t[q.i]);
    const bool positive = (angle >= 0 && q.n < kPi) || (angle < 0 && q.n >= kPi);
    return positive ? value : -value;
}

Fixed fixedCos(Fixed angle)
{
    const QuarterTurn q = quarterTurn(angle);
    const int32_t* t = detail::kSine;
    const Fixed value = t[256 - q.i] + fixedMul(q.f, t[255 - q.i] - t[256 - q.i]);
    return q.b < kHalfPi ? value : -value;
}

Fixed fixedPow(Fixed x, Fixed y)
{
    if (x <= 0)
        return 0;
    // log2 x: the integer part from the leading zeros, the fraction by a corrected line.
    const int zeros = leadingZeros(static_cast<uint32_t>(x));
    const int k = 15 - zeros;
    const uint32_t m = zeros >= 15 ? static_cast<uint32_t>(x) << (zeros - 15) : static_cast<uint32_t>(x) >> (15 - zeros);
    const int64_t f = m & 0xFFFF;
    const int64_t log = int64_t(k) * 65536 + f + (((f - ((f * f) >> 16)) * 0x58BB) >> 16);
    const Fixed p = fixedMul(static_cast<Fixed>(log), y);
    if (p >= kFixedOne)
        return 0;
    // 2^p: the fraction by a corrected line, the integer part (not positive) by a shift.
    const int64_t g = p & 0xFFFF;
    const int64_t e = 65536 + g - (((g - ((g * g) >> 16)) * 0x56F7) >> 16);
    const int64_t shift = -(int64_t(p) >> 16);
    return shift >= 31 ? 0 : static_cast<Fixed>(e >> shift);
}

} // namespace saffron
