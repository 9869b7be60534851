// The variable-length unsigned integers and the options of the peer-to-peer wire format.
//
// A VLU carries 7 bits a byte, most significant group first, bit 7 set on every byte but
// the last: 0 is 0x00, 128 is 0x81 0x00, 2^64 - 1 takes 10 bytes. An option is a VLU
// length (of type and value together), a VLU type and the value's bytes.
//
// The readers take an end that may be null (no limit) and never read at or past it; a
// VLU whose last available byte still carries the continuation bit is truncated and
// reads as 0 bytes, storing nothing. Values that do not fit saturate instead of failing,
// and a long run of continuation bytes is consumed whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace RTMFPUtil {

class Data;

// The longest VLU this side writes (a 64-bit value).
constexpr size_t kMaxVLUSize = 10;

// The bytes consumed, or 0 (null bytes, or truncated); `value` may be null.
size_t readVLU(const uint8_t* bytes, uint64_t* value, const uint8_t* end);
// As readVLU; a value above 2^32 - 1 is stored as 2^32 - 1.
size_t readVLU32(const uint8_t* bytes, uint32_t* value, const uint8_t* end);
// The size of a VLU announcing a length that the bytes after it hold, or 0 (a null end,
// an end before bytes, a truncated VLU or a length past end).
size_t readLength(const uint8_t* bytes, uint32_t* length, const uint8_t* end);

// The byte count (1 to 10); with a null `out` only counts.
size_t writeVLU(uint64_t value, uint8_t* out);
// 0 for a null Data or when the bytes cannot be appended.
bool appendVLU(uint64_t value, Data* data);
// Appends length, type and value; on failure the Data is cut back to what it was.
bool appendOption(uint64_t type, const void* value, uint32_t valueLength, Data* data);

} // namespace RTMFPUtil
