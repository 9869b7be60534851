// The engine's error code and the caller-owned cells it is kept in.
//
// A code is 32 bits: the kind in bits 0-7, the raising unit in 8-15 and the raising site
// in 16-31; 0 is no error. Only the kind is ever interpreted. A routine that fails
// records its code and returns a neutral value; nothing unwinds, and callers test the
// cell where they must.
#pragma once

#include <cstdint>

namespace cts {

using ErrorCell = uint32_t;

enum ErrorKind : uint32_t {
    kErrorMemory = 1,
    kErrorRange = 2,
    kErrorMissing = 3,
    kErrorUnsupportedFormat = 4,
    kErrorDataEnded = 6,
    kErrorBadTable = 7,
    kErrorOutputFull = 14,
    kErrorOutlineLimit = 15,
    kErrorNoSuchFont = 16,
    kErrorRenderRange = 17,
    kErrorPastProgram = 18,
};

constexpr uint32_t errorCode(uint32_t site, uint32_t unit, uint32_t kind)
{
    return site << 16 | unit << 8 | kind;
}

constexpr uint32_t errorKind(uint32_t code)
{
    return code & 0xFF;
}

// Stores `code` only while the cell is still clear: the first error wins.
inline void setError(ErrorCell* cell, uint32_t code)
{
    if (*cell == 0)
        *cell = code;
}

} // namespace cts
