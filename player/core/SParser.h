// Byte reader over SWF data.
//
// Every timeline is a parser, and renderers and text code put parsers of their own on a
// character's stored bytes. This class holds the reader's state and grows with the
// readers that use it; every read stays inside the attached range.
#pragma once

#include "player/core/SParserBuffer.h"

#include <cstdint>

namespace player {

class SParser {
public:
    // Tag end of a parser attached to an unbounded range.
    static constexpr int32_t kUnboundedTagEnd = 0x20000000;

    SParser() = default;
    ~SParser();
    SParser(const SParser&) = delete;
    SParser& operator=(const SParser&) = delete;

    // Attaches the parser to `length` bytes at data (negative length: unbounded) and
    // moves it to `start`. The previous range is released.
    void attach(const uint8_t* data, int32_t start, int32_t length);

    // The next byte, or 0 with readPastEnd set (position unchanged) outside the range.
    uint8_t getByte();

    // SWF EncodedU32: up to five bytes of 7 value bits each, least significant group
    // first, bit 7 asking for another byte; the fifth byte supplies bits 28 to 31 as it is.
    uint32_t getEncodedU32();

    int32_t pos() const { return m_pos; }
    void setPos(int32_t pos) { m_pos = pos; }
    int32_t tagEnd() const { return m_tagEnd; }
    bool readPastEnd() const { return m_readPastEnd; }
    void clearReadPastEnd() { m_readPastEnd = false; }
    SParserBuffer* buffer() const { return m_buffer; }

protected:
    bool canRead(int32_t count) const
    {
        return m_buffer && m_pos >= 0 && m_buffer->data
            && static_cast<int64_t>(m_pos) + count <= m_buffer->length;
    }

    SParserBuffer* m_buffer = nullptr;
    int32_t m_pos = 0;
    int32_t m_tagPos = 0;
    int32_t m_tagEnd = 0;
    uint16_t m_tagCode = 0;
    bool m_readPastEnd = false;
    uint32_t m_bitBuf = 0;
    int32_t m_bitPos = 0;
};

inline uint8_t SParser::getByte()
{
    if (!canRead(1)) {
        m_readPastEnd = true;
        return 0;
    }
    return m_buffer->data[m_pos++];
}

} // namespace player
