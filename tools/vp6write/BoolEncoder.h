// The two bit sinks of a VP6 stream: the boolean encoder, the exact inverse of the
// decoder's (the same split, the same normalising shifts, the same doubling of the
// equiprobable bit), and a raw most-significant-first bit writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vp6write {

class BoolEncoder {
public:
    // A bit whose chance of being 0 is probability / 256 (1 to 255).
    void encode(bool bit, uint32_t probability);
    void encodeFlag(bool bit) { encode(bit, 128); }
    void encodeEquiprobable(bool bit);
    // `count` equiprobable bits of `value`, most significant first.
    void writeBits(uint32_t value, int32_t count);
    // A probability as seven bits: 1, or an even value 2 to 254 (anything else throws).
    void writeProbability(uint32_t probability);

    // The bytes: the low end of the final interval to the last bit it needs, so that the
    // zeros a decoder reads past them (or any bytes that follow) decode the same.
    std::vector<uint8_t> finish() const;

private:
    void add(uint32_t amount);
    void shift(int32_t count);

    uint32_t m_range = 255;
    // The low end's bits not yet moved to `m_bytes` (`m_lowBits` of them); the bytes
    // before them may still take a carry.
    uint64_t m_low = 0;
    int32_t m_lowBits = 8;
    std::vector<uint8_t> m_bytes;
};

class BitWriter {
public:
    void writeBits(uint32_t value, int32_t count);
    size_t bitCount() const { return m_bitCount; }
    // Padded with zero bits to a whole byte.
    std::vector<uint8_t> finish() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_bitCount = 0;
};

} // namespace vp6write
