#include "render/software/FixedTrig.h"

#include "render/software/Geometry.h"

#include <algorithm>
#include <limits>

namespace render {

const uint32_t kSineTable[512] = {
#include "SineTable.inc"
};

namespace {

// The arc tangent on [0, 1] as a Newton-form interpolation through ten nodes, every
// value with 25 fraction bits.
constexpr int kAtanFractionBits = 25;
constexpr int32_t kAtanNodes[10] = {0, 3355, 16777, 33554, 335544, 3355443, 10066329, 16777216, 23488102, 30198988};
constexpr int32_t kAtanCoefficients[10] = {0,          1922527331, -384492,    -640841711, 4459892,
                                           381432251,  -104783335, -174281885, 172290461,  -51671014};
constexpr int32_t kAtanLeading = -30088283;

int32_t degrees(int32_t whole, int c)
{
    return whole << c;
}

} // namespace

int32_t fixedSinQuadrant(int32_t a, int b, int c)
{
    // The table steps by a quarter degree: angle bits below b - 2 are the fraction
    // between two entries.
    uint32_t index;
    int64_t fraction = 0;
    if (b >= 2) {
        const int s = b - 2;
        index = static_cast<uint32_t>(a >> s) & 0x1FF;
        fraction = static_cast<int64_t>(a) - (static_cast<int64_t>(index) << s);
    } else {
        index = (static_cast<uint32_t>(a) << (2 - b)) & 0x1FF;
    }
    const int64_t t0 = kSineTable[index];
    const int64_t t1 = kSineTable[std::min<uint32_t>(index + 1, 511)];
    // The increment is divided by 2^(32 - b), not by the entry spacing 2^(b - 2): the
    // interpolated step is a quarter of the slope between the entries. Matrices built
    // from rotations depend on exactly this arithmetic.
    const int64_t rounding = int64_t(1) << (31 - b);
    const int shift = 32 - b;
    int64_t v;
    if (t1 >= t0)
        v = t0 + ((fraction * (t1 - t0) + rounding) >> shift);
    else
        v = t0 - ((fraction * (t0 - t1) + rounding) >> shift);
    const uint64_t rounded = (static_cast<uint64_t>(v) + (uint64_t(1) << (30 - c))) >> (31 - c);
    return static_cast<int32_t>(rounded);
}

namespace {

// The angle moved into [0, 360) degrees, or exactly 360 for a negative multiple of it.
uint32_t normalizeAngle(int32_t a, int b)
{
    const int64_t full = int64_t(360) << b;
    int64_t angle = a;
    if (angle >= full)
        angle -= full * (angle / full);
    else if (angle < 0)
        angle += full * ((-angle) / full + 1);
    return static_cast<uint32_t>(angle);
}

} // namespace

int32_t fixedSin(int32_t a, int b, int c)
{
    const uint32_t half = 180u << b;
    const uint32_t quarter = 90u << b;
    uint32_t angle = normalizeAngle(a, b);
    const bool negative = angle >= half;
    if (negative)
        angle -= half;
    if (angle > quarter)
        angle = half - angle;
    const int32_t r = fixedSinQuadrant(static_cast<int32_t>(angle), b, c);
    return negative ? -r : r;
}

int32_t fixedCos(int32_t a, int b, int c)
{
    const uint32_t half = 180u << b;
    const uint32_t quarter = 90u << b;
    const uint32_t three = 270u << b;
    const uint32_t angle = normalizeAngle(a, b);
    if (angle >= three)
        return fixedSinQuadrant(static_cast<int32_t>(angle - three), b, c);
    if (angle < quarter)
        return fixedSinQuadrant(static_cast<int32_t>(quarter - angle), b, c);
    uint32_t d = angle - quarter;
    if (d > quarter)
        d = half - d;
    return -fixedSinQuadrant(static_cast<int32_t>(d), b, c);
}

int32_t fixedAtanUnit(int32_t r, int b, int c)
{
    const int64_t x = static_cast<int64_t>(r) << (kAtanFractionBits - b);
    int32_t p = kAtanLeading;
    for (int i = 9; i >= 0; --i) {
        const int64_t product = static_cast<int64_t>(p) * (x - kAtanNodes[i]);
        p = static_cast<int32_t>(static_cast<uint32_t>(kAtanCoefficients[i])
                                 + static_cast<uint32_t>((product + (int64_t(1) << 24)) >> kAtanFractionBits));
    }
    if (c < kAtanFractionBits)
        return static_cast<int32_t>((static_cast<int64_t>(p) + (int64_t(1) << (24 - c))) >> (kAtanFractionBits - c));
    return static_cast<int32_t>(static_cast<uint32_t>(p) << (c - kAtanFractionBits));
}

int32_t fixedAtan2(int32_t y, int32_t x, int b, int c)
{
    const int32_t ninety = degrees(90, c);
    if (x == 0)
        return y < 0 ? -ninety : ninety;
    const int32_t one = int32_t(1) << b;
    bool negative = false;
    int32_t ratio = 0;
    if (y != 0) {
        ratio = halveRoundedSaturated((static_cast<int64_t>(y) << (b + 1)) / x);
        if (ratio < 0) {
            ratio = ratio == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -ratio;
            negative = true;
        }
    }
    int32_t t;
    if (ratio <= one) {
        t = fixedAtanUnit(ratio, b, c);
    } else {
        const int32_t inverse = halveRoundedSaturated((static_cast<int64_t>(one) << (b + 1)) / ratio);
        t = ninety - fixedAtanUnit(inverse, b, c);
    }
    if (negative)
        t = -t;
    if (x < 0)
        t = y < 0 ? t - degrees(180, c) : t + degrees(180, c);
    return t;
}

} // namespace render
