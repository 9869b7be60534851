// The player's small numeric functions: IEEE special values and their tests, a rounding
// pair and a remainder that refuses a zero divisor. (The power-of-two rounding and the
// noise hash are the memory layer's; the fixed-point trigonometry is the renderer's.)
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace vello {

// The quiet NaN with every bit but the sign bit set.
inline double nanValue()
{
    return std::bit_cast<double>(uint64_t(0x7FFFFFFFFFFFFFFF));
}

inline double positiveInfinity()
{
    return std::bit_cast<double>(uint64_t(0x7FF0000000000000));
}

// 1 for +Infinity, -1 for -Infinity, 0 otherwise.
inline int isInfinite(double x)
{
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    if ((bits & 0x7FFFFFFFFFFFFFFF) != 0x7FF0000000000000)
        return 0;
    return bits >> 63 ? -1 : 1;
}

inline bool isNaN(double x)
{
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    return (bits & 0x7FF0000000000000) == 0x7FF0000000000000 && (bits & 0x000FFFFFFFFFFFFF) != 0;
}

// NaN for a zero divisor, else the C remainder.
inline double fmodChecked(double x, double y)
{
    return y == 0 ? nanValue() : std::fmod(x, y);
}

// floor(x + 0.5): halves go up, -2.5 gives -2.
inline double roundHalfUp(double x)
{
    return std::floor(x + 0.5);
}

inline double truncateTowardZero(double x)
{
    return x >= 0 ? std::floor(x) : -std::floor(-x);
}

} // namespace vello
