// Private to media/video: what the Spark decoder and encoder share so that they stay in
// step bit for bit: the bit reader and writer, the zigzag order, the LLM inverse and
// forward transforms, the half-pixel prediction, the motion vector rules (median
// predictor, wrap, chroma vectors) and the picture buffers with their borders.
#pragma once

#include "media/video/SparkTables.h"

#include <cstddef>
#include <cstdint>

namespace media::detail {

// What a decode answers when the next bits start no code of the table.
constexpr int32_t kNoCode = -1000;

// Most significant bit first; a read past the end gives zero bits and marks the reader.
class SparkBitReader {
public:
    SparkBitReader(const uint8_t* data, size_t length) : m_data(data), m_length(data ? length : 0) {}

    // Up to 25 bits.
    uint32_t peek(int32_t count) const
    {
        const size_t byte = m_position >> 3;
        uint32_t window;
        if (byte + 4 <= m_length) {
            window = uint32_t(m_data[byte]) << 24 | uint32_t(m_data[byte + 1]) << 16 | uint32_t(m_data[byte + 2]) << 8 |
                     m_data[byte + 3];
        } else {
            window = 0;
            for (size_t i = 0; i < 4; ++i)
                window = window << 8 | (byte + i < m_length ? m_data[byte + i] : 0u);
        }
        return (window << (m_position & 7)) >> (32 - count);
    }
    void skip(int32_t count)
    {
        m_position += size_t(count);
        if (m_position > m_length * 8) {
            m_overrun = true;
            // Stay just past the end, so that the position never runs away.
            m_position = m_length * 8 + 32;
        }
    }
    uint32_t read(int32_t count)
    {
        const uint32_t value = peek(count);
        skip(count);
        return value;
    }
    int32_t readSigned(int32_t count)
    {
        const uint32_t value = read(count);
        return int32_t(value << (32 - count)) >> (32 - count);
    }
    // The value of the code the next bits start, or kNoCode (nothing consumed) when none
    // does.
    int32_t decode(const VlcLookup& table)
    {
        const VlcEntry entry = table.entries[peek(table.bits)];
        if (entry.length == 0)
            return kNoCode;
        skip(entry.length);
        return entry.value;
    }
    bool overrun() const { return m_overrun; }
    // Whether the next `count` bits reach past the end; a code missed there is marked as
    // a read past the end.
    bool endWithin(int32_t count) const { return m_position + size_t(count) > m_length * 8; }
    void markOverrun() { skip(int32_t(m_length * 8 + 1 - (m_position < m_length * 8 ? m_position : m_length * 8))); }

private:
    const uint8_t* m_data;
    size_t m_length;
    size_t m_position = 0;
    bool m_overrun = false;
};

// Most significant bit first into a bounded buffer; a write past the capacity is dropped
// and marks the writer full.
class SparkBitWriter {
public:
    SparkBitWriter(uint8_t* out, size_t capacity) : m_out(out), m_capacity(out ? capacity : 0) {}

    void put(uint32_t value, int32_t count)
    {
        // A byte's worth of bits at a time.
        while (count > 0) {
            const size_t byte = m_bits >> 3;
            if (byte >= m_capacity) {
                m_full = true;
                return;
            }
            const int32_t used = int32_t(m_bits & 7);
            const int32_t take = count < 8 - used ? count : 8 - used;
            const uint32_t bits = (value >> (count - take)) & ((1u << take) - 1);
            if (used == 0)
                m_out[byte] = 0;
            m_out[byte] = uint8_t(m_out[byte] | bits << (8 - used - take));
            m_bits += size_t(take);
            count -= take;
        }
    }
    void put(CodeWord word) { put(word.code, word.length); }
    // Zero bits to the next byte boundary.
    void align() { put(0, int32_t((8 - (m_bits & 7)) & 7)); }
    size_t bits() const { return m_bits; }
    bool full() const { return m_full; }

private:
    uint8_t* m_out;
    size_t m_capacity;
    size_t m_bits = 0;
    bool m_full = false;
};

extern const uint8_t kZigzag[64];

// The LLM inverse transform with 13-bit constants (columns, then rows), in natural order.
void inverseTransform(const int16_t in[64], int16_t out[64]);
// The same results for a block whose coefficients all lie in the first ten scan positions
// (rows and columns 0 to 3), with half the work.
void inverseTransformTopLeft(const int16_t in[64], int16_t out[64]);
// The matching forward transform: a flat block of m gives a DC of 8m.
void forwardTransform(const int16_t in[64], int16_t out[64]);

// A half-pixel block prediction: `source` at the whole-pixel position, `halfX`/`halfY`
// the half steps.
void predictBlock(const uint8_t* source, int32_t sourceStride, int32_t size, int32_t halfX, int32_t halfY, uint8_t* out,
                  int32_t outStride);
// out = clamp(out + residual) over an 8 × 8 block.
void addResidual(const int16_t residual[64], uint8_t* out, int32_t stride);
// out = clamp(values) over an 8 × 8 block.
void storeBlock(const int16_t values[64], uint8_t* out, int32_t stride);

struct MotionVector {
    int32_t x = 0;
    int32_t y = 0;
};

inline int32_t medianOf(int32_t a, int32_t b, int32_t c)
{
    const int32_t high = a > b ? (a > c ? a : c) : (b > c ? b : c);
    const int32_t low = a < b ? (a < c ? a : c) : (b < c ? b : c);
    return a + b + c - high - low;
}

// Vectors stay within −32 … 31 half pixels.
inline int32_t wrapVector(int32_t v)
{
    if (v >= 32)
        return v - 64;
    if (v < -32)
        return v + 64;
    return v;
}

// The median predictor of luma block `block` (0..3; 0 for a one-vector macroblock) of the
// macroblock at (mbX, mbY), over every macroblock's four vectors.
MotionVector predictVector(const MotionVector (*vectors)[4], int32_t mbColumns, int32_t mbX, int32_t mbY,
                           int32_t block);

int32_t chromaVectorOne(int32_t v);
int32_t chromaVectorFour(int32_t sum);

// A plane with a border on every side: `origin` is its first picture pixel.
struct BorderedPlane {
    uint8_t* origin = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t border = 0;
};
// Copies each edge pixel out over the border, corners included.
void extendBorders(const BorderedPlane& plane);

// Whole-pixel offset and half step of a half-pixel coordinate (floor division).
inline int32_t wholePart(int32_t halfPixels) { return halfPixels >> 1; }
inline int32_t halfPart(int32_t halfPixels) { return halfPixels & 1; }

} // namespace media::detail
