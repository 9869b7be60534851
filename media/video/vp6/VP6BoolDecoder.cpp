#include "media/video/vp6/VP6BoolDecoder.h"

namespace media {

void VP6BoolDecoder::init(const uint8_t* start, const uint8_t* end)
{
    m_position = start;
    m_end = start ? end : start;
    m_range = 255;
    m_value = 0;
    for (int32_t i = 0; i < 4; ++i)
        m_value = m_value << 8 | nextByte();
    m_bitCount = 8;
}

uint32_t VP6BoolDecoder::readBits(int32_t count)
{
    uint32_t value = 0;
    for (int32_t i = 0; i < count; ++i)
        value = value << 1 | decodeEquiprobable();
    return value;
}

uint8_t VP6BoolDecoder::readProbability()
{
    const uint32_t v = readBits(7);
    return v ? uint8_t(v << 1) : uint8_t(1);
}

void VP6BitReader::init(const uint8_t* data, size_t length)
{
    m_position = data;
    m_end = data ? data + length : data;
    m_cache = load();
    m_bitsLeft = 32;
}

uint32_t VP6BitReader::load()
{
    uint32_t word = 0;
    for (int32_t i = 0; i < 4; ++i)
        word = word << 8 | (m_position < m_end ? *m_position++ : 0u);
    return word;
}

uint32_t VP6BitReader::readBits(int32_t count)
{
    if (count <= 0)
        return 0;
    uint32_t high = 0;
    int32_t rest = count;
    if (count > m_bitsLeft) {
        // What is left forms the high part; the rest comes from the top of the next word.
        high = m_bitsLeft ? m_cache >> (32 - m_bitsLeft) : 0;
        rest = count - m_bitsLeft;
        m_cache = load();
        m_bitsLeft = 32;
    }
    const uint32_t low = m_cache >> (32 - rest);
    m_cache = rest == 32 ? 0 : m_cache << rest;
    m_bitsLeft -= rest;
    return rest == 32 ? low : (high << rest | low);
}

} // namespace media
