#include "player/core/SParser.h"

namespace player {

SParser::~SParser()
{
    if (m_buffer)
        m_buffer->release();
}

void SParser::attach(const uint8_t* data, int32_t start, int32_t length)
{
    const int32_t effectiveLength = length >= 0 ? length : SParserBuffer::kUnbounded;
    ExternalMemoryAccount* collector = m_buffer ? m_buffer->collector : nullptr;
    SParserBuffer* previous = m_buffer;
    m_buffer = SParserBuffer::create(data, effectiveLength, false, collector);
    if (previous)
        previous->release();
    m_pos = start;
    m_tagEnd = length >= 0 ? length : kUnboundedTagEnd;
}

uint32_t SParser::getEncodedU32()
{
    uint32_t value = 0;
    for (int shift = 0; shift < 28; shift += 7) {
        const uint32_t byte = getByte();
        value |= (byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return value;
    }
    return value | (static_cast<uint32_t>(getByte()) << 28);
}

} // namespace player
