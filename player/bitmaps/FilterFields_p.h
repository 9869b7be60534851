// Private to player/bitmaps: the field forms of SWF filter records. Every field is read
// only when it lies wholly inside the tag and the data; a field cut short reads 0, sets
// the parser's error flag and leaves the position where it is, so a record cut short
// never reads past its buffer.
#pragma once

#include "player/core/SParser.h"

#include <bit>
#include <cstdint>

namespace vello::detail {

inline uint8_t readFilterByte(SParser& parser)
{
    return uint8_t(parser.getTagField(1));
}

// An unsigned 16.16 value.
inline double readUFixed16(SParser& parser)
{
    return double(parser.getTagField(4)) / 65536.0;
}

// A signed 16.16 value.
inline double readSFixed16(SParser& parser)
{
    return double(int32_t(parser.getTagField(4))) / 65536.0;
}

// An 8.8 value, kept as it is (256 is 1.0).
inline int32_t readFixed8(SParser& parser)
{
    return int32_t(parser.getTagField(2));
}

inline float readFilterFloat(SParser& parser)
{
    return std::bit_cast<float>(parser.getTagField(4));
}

// Red, green, blue, alpha bytes as a 0xAARRGGBB word.
inline uint32_t readRgba(SParser& parser)
{
    const uint32_t bytes = parser.getTagField(4);
    const uint32_t red = bytes & 0xff;
    const uint32_t green = bytes >> 8 & 0xff;
    const uint32_t blue = bytes >> 16 & 0xff;
    const uint32_t alpha = bytes >> 24;
    return alpha << 24 | red << 16 | green << 8 | blue;
}

} // namespace vello::detail
