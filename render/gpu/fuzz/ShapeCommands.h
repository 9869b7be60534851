// The byte form of shape-builder commands that shape_builder_fuzz reads and its seed
// writer writes: a header of five bytes (fill and line style counts, mode flags, stroke
// style, drawing scale), then commands of one opcode byte and their operands. The low
// three bits of an opcode name the command, the next two how its points are coded: deltas
// of one or two bytes from the pen, or absolute values of two or four bytes (little
// endian).
#pragma once

#include <cstdint>
#include <vector>

namespace render::fuzz {

// Commands.
inline constexpr uint8_t kMoveTo = 0;
inline constexpr uint8_t kLineTo = 1;
inline constexpr uint8_t kCurveTo = 3;
// Operands: the index, then the rule byte.
inline constexpr uint8_t kFillStyle0 = 4;
inline constexpr uint8_t kFillStyle1 = 5;
// Operand: the index.
inline constexpr uint8_t kLineStyle = 6;
// Begins another shape; operands: the two style counts.
inline constexpr uint8_t kNextShape = 7;
// With kNextShape: the shape so far is ended first.
inline constexpr uint8_t kEndFirst = 0x80;

// Point codings.
inline constexpr uint8_t kDelta8 = 0;
inline constexpr uint8_t kDelta16 = 1 << 3;
inline constexpr uint8_t kAbsolute16 = 2 << 3;
inline constexpr uint8_t kAbsolute32 = 3 << 3;

// Header flag bits.
inline constexpr uint8_t kMaskMode = 1;
inline constexpr uint8_t kRuleOverride = 2;
inline constexpr uint8_t kOverrideEvenOdd = 4;
inline constexpr uint8_t kStreaming = 8;

class ShapeCommandWriter {
public:
    ShapeCommandWriter(uint8_t fills, uint8_t lines, uint8_t mode, uint8_t stroke, uint8_t scale)
        : bytes{fills, lines, mode, stroke, scale}
    {
    }
    void point(int32_t x, int32_t y)
    {
        word(x);
        word(y);
    }
    void moveTo(int32_t x, int32_t y)
    {
        bytes.push_back(uint8_t(kMoveTo | kAbsolute32));
        point(x, y);
    }
    void lineTo(int32_t x, int32_t y)
    {
        bytes.push_back(uint8_t(kLineTo | kAbsolute32));
        point(x, y);
    }
    void curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y)
    {
        bytes.push_back(uint8_t(kCurveTo | kAbsolute32));
        point(cx, cy);
        point(x, y);
    }
    void style(uint8_t command, uint8_t index, uint8_t evenOdd = 0)
    {
        bytes.push_back(command);
        bytes.push_back(index);
        if (command != kLineStyle)
            bytes.push_back(evenOdd);
    }
    // With `endFirst` clear the new shape is begun over the unfinished one.
    void nextShape(uint8_t fills, uint8_t lines, bool endFirst = true)
    {
        bytes.push_back(uint8_t(kNextShape | (endFirst ? kEndFirst : 0)));
        bytes.push_back(fills);
        bytes.push_back(lines);
    }

    std::vector<uint8_t> bytes;

private:
    void word(int32_t v)
    {
        for (int32_t shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(uint32_t(v) >> shift));
    }
};

} // namespace render::fuzz
