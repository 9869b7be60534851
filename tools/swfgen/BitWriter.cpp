#include "tools/swfgen/BitWriter.h"

#include "platform/Assert.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace swfgen {

int unsignedBitsFor(uint32_t value)
{
    return 32 - std::countl_zero(value);
}

int signedBitsFor(int32_t value)
{
    const uint32_t magnitude = value < 0 ? ~static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return magnitude == 0 && value == 0 ? 0 : unsignedBitsFor(magnitude) + 1;
}

int signedBitsFor(std::initializer_list<int32_t> values)
{
    int bits = 0;
    for (int32_t value : values)
        bits = std::max(bits, signedBitsFor(value));
    return bits;
}

void BitWriter::ubits(uint32_t value, int n)
{
    TARMO_ASSERT(n >= 0 && n <= 32);
    for (int i = n - 1; i >= 0; --i) {
        m_pending = (m_pending << 1) | ((value >> i) & 1u);
        if (++m_pendingBits == 8) {
            m_bytes.push_back(static_cast<uint8_t>(m_pending));
            m_pending = 0;
            m_pendingBits = 0;
        }
    }
}

void BitWriter::align()
{
    if (m_pendingBits == 0)
        return;
    m_bytes.push_back(static_cast<uint8_t>(m_pending << (8 - m_pendingBits)));
    m_pending = 0;
    m_pendingBits = 0;
}

void BitWriter::u8(uint8_t value)
{
    align();
    m_bytes.push_back(value);
}

void BitWriter::u16(uint16_t value)
{
    u8(static_cast<uint8_t>(value));
    u8(static_cast<uint8_t>(value >> 8));
}

void BitWriter::u32(uint32_t value)
{
    u16(static_cast<uint16_t>(value));
    u16(static_cast<uint16_t>(value >> 16));
}

void BitWriter::f32(float value)
{
    u32(std::bit_cast<uint32_t>(value));
}

void BitWriter::f64(double value)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    u32(static_cast<uint32_t>(bits));
    u32(static_cast<uint32_t>(bits >> 32));
}

void BitWriter::encodedU32(uint32_t value)
{
    for (int group = 0; group < 4; ++group) {
        if (value < 0x80) {
            u8(static_cast<uint8_t>(value));
            return;
        }
        u8(static_cast<uint8_t>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    u8(static_cast<uint8_t>(value)); // the fifth byte carries the top four bits
}

void BitWriter::string(std::string_view text)
{
    bytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    u8(0);
}

void BitWriter::bytes(std::span<const uint8_t> data)
{
    align();
    m_bytes.insert(m_bytes.end(), data.begin(), data.end());
}

const std::vector<uint8_t>& BitWriter::bytes()
{
    align();
    return m_bytes;
}

std::vector<uint8_t> BitWriter::take()
{
    align();
    std::vector<uint8_t> out;
    out.swap(m_bytes);
    return out;
}

} // namespace swfgen
