// The counted record of one byte range that parsers read: parsers attached to the same
// data share it, and the last one to let go frees the bytes it owns.
#pragma once

#include "player/core/ExternalMemory.h"

#include <cstdint>

namespace player {

struct SParserBuffer {
    // Marks a range without a known end: reads of such a range are trusted to the caller.
    static constexpr int32_t kUnbounded = 0x7fffffff;

    const uint8_t* data = nullptr;
    int32_t length = 0;
    bool owned = false;                          // data came from systemAlloc and is freed here
    ExternalMemoryAccount* collector = nullptr;  // told about owned bytes, when set
    int32_t references = 1;

    // A new record with one reference, from the player's plain heap.
    static SParserBuffer* create(const uint8_t* data, int32_t length, bool owned, ExternalMemoryAccount* collector);

    void retain() { ++references; }

    // Drops one reference. The last one frees owned data, gives its length back to the
    // collector's outside-memory count (0 for an unbounded range) and frees the record.
    void release();

    bool isUnbounded() const { return length == kUnbounded; }
};

} // namespace player
