// Byte arrays over a movie's bytes: a view holds one count of the movie's buffer record,
// so the bytes outlive the movie (and any reallocation of its body) while an array uses
// them, and the array's first change copies them, never touching the movie's.
#pragma once

#include <cstdint>

namespace vello {
struct SParserBuffer;
}

namespace ovrik {

class ByteArray;

// `array` views the `count` bytes at `bytes` inside `record`. When the record does not
// own its bytes (they belong to someone who may free them first) or the range does not
// lie inside them, the array gets a copy instead.
void viewMovieBytes(ByteArray& array, vello::SParserBuffer* record, const uint8_t* bytes, uint32_t count);

// `array` gets a copy of the `count` bytes at `bytes`, its position at 0.
void copyMovieBytes(ByteArray& array, const uint8_t* bytes, uint32_t count);

} // namespace ovrik
