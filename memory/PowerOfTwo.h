// Rounding sizes up to powers of two.
#pragma once

#include <bit>
#include <cstdint>

namespace Gelmo {

// The smallest power of two not below `n`, and at least 2. Every int32_t has an
// answer: the largest, 2^31, does not fit a signed result, so the result is unsigned.
constexpr uint32_t nextPowerOfTwo(int32_t n)
{
    return n <= 2 ? 2u : std::bit_ceil(static_cast<uint32_t>(n));
}

}
