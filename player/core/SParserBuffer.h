// The counted record of one byte range that parsers read: parsers attached to the same
// data share it, and the last one to let go frees the bytes it owns. Holders keep it
// through `CountedPtr`; the record counts for itself, since it lives in the plain
// allocator and is born with its creator's reference.
#pragma once

#include "player/core/Counted.h"
#include "player/core/ExternalMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vello {

struct SParserBuffer {
    // Marks a range without a known end: `tagEnd` and the guarded tests then allow any
    // position. Reads still stop at `dataSize`.
    static constexpr int32_t kUnbounded = 0x7fffffff;

    const uint8_t* data = nullptr;
    int32_t length = 0;
    bool owned = false;                          // data came from systemAlloc and is freed here
    ExternalMemoryAccount* collector = nullptr;  // told about owned bytes, when set
    int32_t references = 1;
    // Bytes of memory really behind `data`. `length` may be the logical kUnbounded, or
    // claim more than the memory holds; no read ever goes past this size.
    size_t dataSize = 0;

    // A new record with one reference, from the player's plain heap. Owned data is
    // reported to the collector as held outside it (nothing for an unbounded range).
    static SParserBuffer* create(const uint8_t* data, int32_t length, size_t dataSize, bool owned,
                                 ExternalMemoryAccount* collector);

    void addRef() { ++references; }
    // The parsers' older name for `addRef`.
    void retain() { addRef(); }

    // Drops one reference. The last one frees owned data, gives its length back to the
    // collector's outside-memory count (0 for an unbounded range) and frees the record.
    void release();

    bool isUnbounded() const { return length == kUnbounded; }

    // The end of what may be read: the range's length, cut to the memory behind it.
    int64_t readableEnd() const
    {
        if (!data)
            return 0;
        return std::min<int64_t>(length, static_cast<int64_t>(std::min<size_t>(dataSize, kUnbounded)));
    }

    size_t reportedBytes() const { return isUnbounded() ? 0 : static_cast<size_t>(length); }
};

} // namespace vello
