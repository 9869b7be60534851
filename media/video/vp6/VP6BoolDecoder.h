// The two bit sources of a VP6 picture: the adaptive boolean decoder that every symbol
// after the raw header bits goes through (each bit with its own probability, the chance
// in 256 that it is 0), and the raw most-significant-first reader of the picture header
// and of Huffman-coded coefficients. Both read zero bytes past the end of their data and
// never touch memory there: a picture that ends early decodes to whatever zero bits mean.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace media {

class VP6BoolDecoder {
public:
    // Bytes in [start, end); the first four are loaded at once.
    void init(const uint8_t* start, const uint8_t* end);

    // A bit that is 0 with the chance probability / 256.
    uint32_t decodeBool(uint32_t probability)
    {
        const uint32_t split = 1 + (((m_range - 1) * probability) >> 8);
        const uint32_t bit = decide(split);
        if (m_range < 128)
            normalise();
        return bit;
    }

    // A bit of even chance. Not decodeBool(128): the split rounds the other way, and the
    // range is doubled whatever its size (it may stand at 256 afterwards).
    uint32_t decodeEquiprobable()
    {
        const uint32_t bit = decide((m_range + 1) >> 1);
        m_range <<= 1;
        m_value <<= 1;
        if (--m_bitCount == 0) {
            m_value |= nextByte();
            m_bitCount = 8;
        }
        return bit;
    }

    // `count` (at most 32) equiprobable bits, most significant first.
    uint32_t readBits(int32_t count);
    // Seven bits v as a probability: v << 1, or 1 for 0 (a probability is never 0).
    uint8_t readProbability();

    uint32_t range() const { return m_range; }

private:
    uint32_t decide(uint32_t split)
    {
        const uint32_t bigSplit = split << 24;
        if (m_value >= bigSplit) {
            m_range -= split;
            m_value -= bigSplit;
            return 1;
        }
        m_range = split;
        return 0;
    }
    void normalise()
    {
        // The shifts that bring the range back to 128 or more; the bits they open at the
        // bottom of the window are filled a byte at a time, once eight are open.
        const int32_t shift = std::countl_zero(m_range) - 24;
        m_range <<= shift;
        m_value <<= shift;
        m_bitCount -= shift;
        if (m_bitCount <= 0) {
            m_value |= uint32_t(nextByte()) << -m_bitCount;
            m_bitCount += 8;
        }
    }
    uint32_t nextByte() { return m_position < m_end ? *m_position++ : 0u; }

    // Between calls 128 to 256; its top 8 bits of `m_value` are compared with the split.
    uint32_t m_range = 255;
    uint32_t m_value = 0;
    // Bits left before the next byte is shifted in, 1 to 8 between calls.
    int32_t m_bitCount = 8;
    const uint8_t* m_position = nullptr;
    const uint8_t* m_end = nullptr;
};

// Raw bits, most significant first, through a 32-bit cache.
class VP6BitReader {
public:
    void init(const uint8_t* data, size_t length);
    // 0 to 32 bits.
    uint32_t readBits(int32_t count);

private:
    uint32_t load();

    uint32_t m_cache = 0;
    int32_t m_bitsLeft = 0;
    const uint8_t* m_position = nullptr;
    const uint8_t* m_end = nullptr;
};

} // namespace media
