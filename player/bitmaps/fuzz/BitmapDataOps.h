// The byte form of a script's run of bitmap-data operations, shared by the fuzz target
// that plays it and the program that writes its seeds.
//
// Three bitmaps first, three bytes each: width and height (each 1 + byte % 40) and a flag
// byte (bit 0 transparent, bit 1 rows stored bottom-up). Then operations: an opcode byte
// and its operands, bitmap indexes as bytes (modulo 3), integers as four little-endian
// bytes (any 32-bit value: script gives any rectangle), small values as bytes. A short
// read gives 0.
#pragma once

#include <cstdint>
#include <vector>

namespace vello::fuzz {

enum class Op : uint8_t {
    // dest, source, rect, point, alpha (3: none), alpha point, merge byte
    kCopyPixels,
    // bitmap, rect, word
    kFill,
    // bitmap, dx, dy
    kScroll,
    // bitmap, x, y, argb
    kSetPixel32,
    // dest, source, rect, point, source channel byte, dest channel byte
    kCopyChannel,
    // bitmap, rect, eight 16-bit values (two bytes each)
    kColorTransform,
    // dest, source, rect, point, table mask byte, seed byte
    kPaletteMap,
    // dest, source, rect, point, threshold, colour, mask, operation byte, copy byte
    kThreshold,
    // dest, source, rect, point, four multipliers
    kMerge,
    // bitmap (replaced by a clone of the next one)
    kClone,
    // bitmap
    kDispose,
    kCount,
};

struct OpWriter {
    void byte(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void op(Op o) { byte(uint32_t(o)); }
    void integer(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            byte(uint32_t(v) >> (8 * i));
    }
    void rect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
    {
        integer(xmin);
        integer(xmax);
        integer(ymin);
        integer(ymax);
    }
    void point(int32_t x, int32_t y)
    {
        integer(x);
        integer(y);
    }
    std::vector<uint8_t> bytes;
};

} // namespace vello::fuzz
