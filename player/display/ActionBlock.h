// A queued block of action bytes that must outlive the movie data it points into: when
// a movie is reset while its frame scripts are still queued, each block takes a private
// copy of its bytes, so that it stays runnable after the movie's data is freed.
#pragma once

#include <cstdint>

namespace Gelmo {
class GC;
}

namespace vello {

struct ActionRecord;

struct ActionBlock {
    // Points `block` at a copy of its `length` bytes with a 0 byte after them, made in
    // `gc` (the record's scan keeps it alive as long as the record). False, the block
    // unchanged, for a block without bytes or of open length, or when the copy cannot
    // be had.
    static bool detachData(ActionRecord& block, Gelmo::GC* gc);
    // Whether the block's bytes lie inside [begin, end).
    static bool pointsInto(const ActionRecord& block, const uint8_t* begin, const uint8_t* end);
};

} // namespace vello
