// 16.16 fixed-point arithmetic: the number format of the whole glyph rasteriser, so
// that outlines, distances and coverage come out bit-identical on every processor.
//
// A 16.16 value is an int32 whose value is the integer over 65536; a 24.8 value is a
// uint32 with eight fraction bits. Floats appear only at the edges (record headers,
// render parameters) and cross by their bits, never through the FPU. Sums of 16.16
// values that can leave the range wrap, as the 32-bit arithmetic they model does.
#pragma once

#include <bit>
#include <cstdint>

namespace saffron {

using Fixed = int32_t;

constexpr Fixed kFixedOne = 0x10000;
constexpr Fixed kFixedHalf = 0x8000;

// Status of fixedDiv.
enum FixedDivStatus : int {
    kDivOk = 0,
    kDivOverflow = 1,  // the quotient's magnitude does not fit
    kDivUnderflow = 2, // the quotient is not zero but below one unit
    kDivByZero = 3,
};

// Sums and differences that wrap instead of overflowing.
constexpr Fixed fixedAdd(Fixed a, Fixed b)
{
    return static_cast<Fixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr Fixed fixedSub(Fixed a, Fixed b)
{
    return static_cast<Fixed>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr Fixed fixedNeg(Fixed a)
{
    return static_cast<Fixed>(0u - static_cast<uint32_t>(a));
}
constexpr uint32_t fixedMagnitude(Fixed a)
{
    return a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
}

// floor(a * b / 65536) for every sign, from the 64-bit product of the magnitudes; a
// factor of exactly 1.0 gives the other unchanged. The result wraps to 32 bits.
inline Fixed fixedMul(Fixed a, Fixed b)
{
    if (a == kFixedOne)
        return b;
    if (b == kFixedOne)
        return a;
    const uint64_t product = uint64_t(fixedMagnitude(a)) * fixedMagnitude(b);
    const auto magnitude = static_cast<uint32_t>(product >> 16);
    if ((a < 0) == (b < 0))
        return static_cast<Fixed>(magnitude);
    return static_cast<Fixed>(0u - magnitude - ((product & 0xFFFF) != 0 ? 1u : 0u));
}

// Rounds to the nearest whole number: (v + 0.5) >> 16.
constexpr int32_t fixedRound(Fixed v)
{
    return static_cast<int32_t>((int64_t(v) + kFixedHalf) >> 16);
}

// Largest whole number not above v.
constexpr int32_t fixedFloor(Fixed v)
{
    return v >> 16;
}

// Leading zero bits of a 32-bit value (32 for 0), found with the byte table.
int leadingZeros(uint32_t v);

// float32 to 16.16 by its bits: 0 for a zero exponent field; otherwise the magnitude
// times 65536 truncated toward zero, kept to 31 bits, with the sign. Magnitudes of
// 32768 and more do not fit; shifts of 32 or more either way give 0.
inline Fixed floatToFixed(float value)
{
    const auto bits = std::bit_cast<uint32_t>(value);
    const int exponent = static_cast<int>((bits >> 23) & 0xFF);
    const uint32_t significand = (bits & 0x7FFFFFu) | 0x800000u;
    // value * 65536 = significand * 2^(exponent - 127 - 23 + 16) = significand >> right
    const int right = 134 - exponent;
    uint32_t magnitude = 0;
    if (static_cast<unsigned>(right - 1) < 31u) {
        // The common magnitudes, below 128: a right shift of 1 to 31 (a zero exponent
        // field is beyond them).
        magnitude = significand >> right;
    } else if (exponent != 0 && right <= 0 && right > -32) {
        magnitude = (significand << -right) & 0x7FFFFFFFu;
    }
    // The sign without a branch: 0 - magnitude wraps as fixedNeg does.
    const uint32_t sign = 0u - (bits >> 31);
    return static_cast<Fixed>((magnitude ^ sign) - sign);
}

// 16.16 to float32 keeping the 24 leading bits (lower bits truncated).
inline float fixedToFloat(Fixed value)
{
    if (value == 0)
        return 0.0f;
    const uint32_t magnitude = fixedMagnitude(value);
    const int zeros = std::countl_zero(magnitude);
    const uint32_t significand = (magnitude << zeros) >> 8;
    const auto exponent = static_cast<uint32_t>(142 - zeros);
    const uint32_t sign = value < 0 ? 0x80000000u : 0u;
    return std::bit_cast<float>(sign | exponent << 23 | (significand & 0x7FFFFFu));
}

// a / b truncated toward zero; *status as FixedDivStatus, the result 0 unless it is 0.
Fixed fixedDiv(Fixed a, Fixed b, int* status);

// 1/sqrt(x) for x > 0 (x 16.16, or 24.8 for the second form), result 16.16; 0 for 0.
Fixed fixedRsqrt(Fixed x);
Fixed fixedRsqrt24(uint32_t x);

// sqrt(x) for x >= 0 (16.16, or 24.8 for the second form), result 16.16.
Fixed fixedSqrt(Fixed x);
Fixed fixedSqrt24(uint32_t x);

// The common worker of the square roots: x times the reciprocal square root of the
// normalised x, shifted right by shift less half the normalising shift (38: fixedSqrt,
// 34: fixedSqrt24).
Fixed fixedSqrtScaled(uint32_t x, int shift);

// The unit vector of (x, y): returns 1, or 0 with the outputs untouched when both are 0.
int fixedNormalize(Fixed x, Fixed y, Fixed* ux, Fixed* uy);

// Sine and cosine of an angle in radians, by interpolation in the quarter-turn table.
Fixed fixedSin(Fixed angle);
Fixed fixedCos(Fixed angle);

// x to the power y for 0 < x < 2 and results below 2 (gamma on [0, 1]).
Fixed fixedPow(Fixed x, Fixed y);

} // namespace saffron
