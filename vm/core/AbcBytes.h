// Decoding of the variable-length integers and branch offsets of ABC blocks.
//
// Every reader is bounded by the end of the data it reads from: ABC blocks come from
// outside and are never trusted, so no byte at or past `end` is ever touched.
#pragma once

#include "vm/core/ErrorThrower.h"

#include <cstdint>

namespace ovrik {

// The exclusive upper bound of a u30 value.
inline constexpr uint32_t kU30Limit = 1u << 30;

// Decodes the one-to-five-byte integer at `pos`: seven value bits per byte, least
// significant group first, a set high bit meaning another byte follows. A fifth byte is
// shifted left by 28 in full, so only its low four bits survive in the 32-bit result.
// On success `pos` moves past the integer; when the encoding runs into `end` the
// answer is false and `pos` is unchanged.
inline bool decodeVarU32(const uint8_t*& pos, const uint8_t* end, uint32_t& value)
{
    const uint8_t* p = pos;
    uint32_t result = 0;
    for (unsigned shift = 0;; shift += 7) {
        if (p >= end)
            return false;
        const uint32_t byte = *p++;
        if (shift == 28) {
            result |= byte << 28;
            break;
        }
        result |= (byte & 0x7F) << shift;
        if (!(byte & 0x80))
            break;
    }
    pos = p;
    value = result;
    return true;
}

// The signed 24-bit little-endian offset in the three bytes at `p` (the caller has
// checked that they lie inside the data).
inline int32_t decodeS24(const uint8_t* p)
{
    const uint32_t raw = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return int32_t(raw << 8) >> 8;
}

[[noreturn]] void throwCorruptABC(ErrorThrower& thrower);

// Reads a u30 at `pos` and advances past it. A value of 2^30 or more, or an encoding
// that runs past `end`, raises VerifyError 1107 through `thrower`.
inline uint32_t readU30(ErrorThrower& thrower, const uint8_t*& pos, const uint8_t* end)
{
    uint32_t value = 0;
    if (!decodeVarU32(pos, end, value) || value >= kU30Limit) [[unlikely]]
        throwCorruptABC(thrower);
    return value;
}

} // namespace ovrik
