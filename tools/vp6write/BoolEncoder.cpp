#include "tools/vp6write/BoolEncoder.h"

#include <bit>
#include <stdexcept>
#include <string>

namespace vp6write {

void BoolEncoder::encode(bool bit, uint32_t probability)
{
    if (probability < 1 || probability > 255)
        throw std::invalid_argument("a probability is 1 to 255, not " + std::to_string(probability));
    const uint32_t split = 1 + (((m_range - 1) * probability) >> 8);
    if (bit) {
        add(split);
        m_range -= split;
    } else {
        m_range = split;
    }
    if (m_range < 128) {
        const int32_t count = std::countl_zero(m_range) - 24;
        m_range <<= count;
        shift(count);
    }
}

void BoolEncoder::encodeEquiprobable(bool bit)
{
    const uint32_t split = (m_range + 1) >> 1;
    if (bit) {
        add(split);
        m_range -= split;
    } else {
        m_range = split;
    }
    m_range <<= 1;
    shift(1);
}

void BoolEncoder::writeBits(uint32_t value, int32_t count)
{
    for (int32_t bit = count - 1; bit >= 0; --bit)
        encodeEquiprobable((value >> bit) & 1);
}

void BoolEncoder::writeProbability(uint32_t probability)
{
    if (probability != 1 && (probability < 2 || probability > 254 || (probability & 1)))
        throw std::invalid_argument("a probability sent as 7 bits is 1 or even, not " + std::to_string(probability));
    writeBits(probability >> 1, 7);
}

void BoolEncoder::add(uint32_t amount)
{
    m_low += amount;
    if (!(m_low >> m_lowBits))
        return;
    m_low -= uint64_t(1) << m_lowBits;
    // The interval never reaches past 1, so some byte before takes the carry.
    for (size_t i = m_bytes.size(); i-- > 0;) {
        if (m_bytes[i] != 0xFF) {
            ++m_bytes[i];
            return;
        }
        m_bytes[i] = 0;
    }
    throw std::logic_error("boolean encoder: a carry past the first byte");
}

void BoolEncoder::shift(int32_t count)
{
    m_low <<= count;
    m_lowBits += count;
    while (m_lowBits >= 40) {
        m_bytes.push_back(uint8_t(m_low >> (m_lowBits - 8)));
        m_lowBits -= 8;
        m_low &= (uint64_t(1) << m_lowBits) - 1;
    }
}

std::vector<uint8_t> BoolEncoder::finish() const
{
    std::vector<uint8_t> bytes = m_bytes;
    const int32_t pad = (8 - m_lowBits % 8) % 8;
    const uint64_t low = m_low << pad;
    for (int32_t bits = m_lowBits + pad; bits > 0; bits -= 8)
        bytes.push_back(uint8_t(low >> (bits - 8)));
    return bytes;
}

void BitWriter::writeBits(uint32_t value, int32_t count)
{
    for (int32_t bit = count - 1; bit >= 0; --bit) {
        if (m_bitCount % 8 == 0)
            m_bytes.push_back(0);
        if ((value >> bit) & 1)
            m_bytes.back() = uint8_t(m_bytes.back() | 0x80 >> (m_bitCount % 8));
        ++m_bitCount;
    }
}

} // namespace vp6write
