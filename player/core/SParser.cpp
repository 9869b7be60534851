#include "player/core/SParser.h"

#include "player/core/CString.h"

#include <cstring>

namespace vello {

void SParser::attach(const uint8_t* data, int32_t start, int32_t length, size_t dataSize)
{
    const int32_t effectiveLength = length >= 0 ? length : SParserBuffer::kUnbounded;
    ExternalMemoryAccount* collector = m_buffer ? m_buffer->collector : nullptr;
    m_buffer = CountedPtr<SParserBuffer>::adopt(SParserBuffer::create(data, effectiveLength, dataSize, false, collector));
    m_pos = start;
    m_tagEnd = length >= 0 ? length : kUnboundedTagEnd;
}

void SParser::refillBits()
{
    // Four bytes big-endian; bytes outside the readable data count as zeros, and the
    // position moves by four whatever was there (alignToByte gives back what was unused).
    const int64_t end = readableEnd();
    const int64_t at = m_pos;
    uint32_t word = 0;
    if (at >= 0 && at + 4 <= end) {
        const uint8_t* p = m_buffer->data + at;
        word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    } else {
        for (int64_t i = at; i < at + 4; ++i)
            word = word << 8 | (i >= 0 && i < end ? m_buffer->data[i] : 0u);
    }
    advance(4);
    m_bitBuf = word;
    m_bitPos = 32;
}

void SParser::alignToByte()
{
    while (m_bitPos >= 8) {
        --m_pos;
        m_bitPos -= 8;
    }
}

uint32_t SParser::getEncodedU32()
{
    uint32_t value = 0;
    for (int shift = 0; shift < 28; shift += 7) {
        const uint32_t byte = getByteGuarded();
        value |= (byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return value;
    }
    return value | (static_cast<uint32_t>(getByteGuarded()) << 28);
}

void SParser::getRect(SRECT& rect)
{
    initBits();
    const int32_t nbits = static_cast<int32_t>(getBits(5));
    rect.xmin = getSBits(nbits);
    rect.xmax = getSBits(nbits);
    rect.ymin = getSBits(nbits);
    rect.ymax = getSBits(nbits);
    alignToByte();
}

void SParser::getMatrix(MATRIX& matrix)
{
    initBits();
    MATRIX::Fixed coefficients = {0x10000, 0, 0, 0x10000};
    if (getBit()) {
        const int32_t nbits = static_cast<int32_t>(getBits(5));
        coefficients.a = getSBits(nbits);
        coefficients.d = getSBits(nbits);
    }
    if (getBit()) {
        const int32_t nbits = static_cast<int32_t>(getBits(5));
        coefficients.b = getSBits(nbits);
        coefficients.c = getSBits(nbits);
    }
    const int32_t nbits = static_cast<int32_t>(getBits(5));
    matrix.tx = getSBits(nbits);
    matrix.ty = getSBits(nbits);
    matrix._fixed = coefficients;
    matrix.flags = MATRIX::kFixedForm;
    alignToByte();
    if (readableEnd() < m_pos)
        m_readPastEnd = true;
}

void SParser::getMatrixGuarded(MATRIX& matrix)
{
    if (m_pos < 0 || readableEnd() < m_pos) {
        m_readPastEnd = true;
        return;
    }
    getMatrix(matrix);
    if (m_pos > m_tagEnd)
        m_readPastEnd = true;
}

void SParser::getColorTransform(ColorTransform& cxform, bool withAlpha)
{
    initBits();
    const uint32_t flags = getBits(2);
    const int32_t nbits = static_cast<int32_t>(getBits(4));
    auto term = [&] { return static_cast<int16_t>(getSBits(nbits)); };
    cxform = ColorTransform{};
    cxform.flags = flags;
    if (flags & ColorTransform::kHasMultiply) {
        cxform.redMultiplier = term();
        cxform.greenMultiplier = term();
        cxform.blueMultiplier = term();
        if (withAlpha)
            cxform.alphaMultiplier = term();
    }
    if (flags & ColorTransform::kHasAdd) {
        cxform.redOffset = term();
        cxform.greenOffset = term();
        cxform.blueOffset = term();
        if (withAlpha)
            cxform.alphaOffset = term();
    }
    alignToByte();
}

void SParser::getColorTransformGuarded(ColorTransform& cxform, bool withAlpha)
{
    if (m_pos < 0 || readableEnd() < m_pos) {
        m_readPastEnd = true;
        return;
    }
    getColorTransform(cxform, withAlpha);
    if (m_pos > m_tagEnd || m_pos > readableEnd())
        m_readPastEnd = true;
}

SRGB& SParser::getColor(SRGB& color, bool withAlpha)
{
    const uint32_t red = getByte();
    const uint32_t green = getByte();
    const uint32_t blue = getByte();
    const uint32_t alpha = withAlpha ? getByte() : 255u;
    color.argb = alpha << 24 | red << 16 | green << 8 | blue;
    return color;
}

void SParser::getColor16(uint16_t lanes[4], bool withAlpha)
{
    lanes[2] = getByte();
    lanes[1] = getByte();
    lanes[0] = getByte();
    lanes[3] = withAlpha ? getByte() : 255;
}

char* SParser::getStringDup()
{
    const int64_t end = readableEnd();
    if (m_pos < 0 || m_pos >= end) {
        m_readPastEnd = true;
        return nullptr;
    }
    const uint8_t* start = m_buffer->data + m_pos;
    const size_t available = static_cast<size_t>(end - m_pos);
    const auto* terminator = static_cast<const uint8_t*>(std::memchr(start, 0, available));
    const size_t length = terminator ? static_cast<size_t>(terminator - start) : available;
    if (!terminator)
        m_readPastEnd = true;
    char* copy = duplicateChars(reinterpret_cast<const char*>(start), length);
    advance(static_cast<int64_t>(length) + (terminator ? 1 : 0));
    return copy;
}

const char* SParser::getString()
{
    const int64_t end = readableEnd();
    if (m_pos < 0 || m_pos >= end || !m_buffer || !m_buffer->data) {
        m_readPastEnd = true;
        return nullptr;
    }
    const uint8_t* start = m_buffer->data + m_pos;
    const auto* terminator = static_cast<const uint8_t*>(std::memchr(start, 0, static_cast<size_t>(end - m_pos)));
    if (!terminator) {
        m_pos = static_cast<int32_t>(end);
        m_readPastEnd = true;
        return nullptr;
    }
    advance(terminator - start + 1);
    return reinterpret_cast<const char*>(start);
}

void SParser::skipString(bool ignoreNegative)
{
    if (m_pos < 0) {
        // Nothing before the data is read, whichever way the flag goes.
        if (!ignoreNegative)
            m_readPastEnd = true;
        return;
    }
    getString();
}

int32_t SParser::getData(void* destination, int32_t n)
{
    const int64_t count = std::min<int64_t>(n, static_cast<int64_t>(m_tagEnd) - m_pos);
    if (m_pos < 0 || static_cast<int64_t>(m_pos) + std::max<int64_t>(count, 0) > readableEnd()) {
        m_readPastEnd = true;
        return 0;
    }
    if (count < 1)
        return 0;
    std::memcpy(destination, m_buffer->data + m_pos, static_cast<size_t>(count));
    advance(count);
    return static_cast<int32_t>(count);
}

int32_t SParser::getTag(int64_t limit)
{
    if (m_pos < 0 || (m_buffer && !m_buffer->isUnbounded() && m_buffer->length < m_pos)) {
        m_readPastEnd = true;
        return -2;
    }
    m_tagPos = m_pos;
    // The header is read only from bytes that are there: the limit never exceeds them.
    limit = std::min(limit, readableEnd());
    if (limit - m_pos < 2)
        return -1;
    const uint16_t word = getWord();
    int64_t length = word & 0x3f;
    if (length == 0x3f) {
        if (limit - m_pos < 4) {
            m_pos = m_tagPos;
            return -1;
        }
        const uint32_t longLength = getUInt32();
        if (longLength & 0x80000000u)
            return -2;
        length = longLength;
    }
    const int64_t end = static_cast<int64_t>(m_pos) + length;
    if (limit < end) {
        m_pos = m_tagPos;
        return -1;
    }
    m_tagEnd = static_cast<int32_t>(end);
    m_tagCode = static_cast<uint16_t>(word >> 6);
    return m_tagCode;
}

void SParser::attachShared(SParserBuffer* record, int32_t start, int32_t end)
{
    if (record != m_buffer)
        m_buffer = record;
    m_pos = start;
    m_tagEnd = end >= 0 ? end : kUnboundedTagEnd;
    if (!m_buffer)
        m_tagEnd = 0;
    else if (!m_buffer->isUnbounded())
        m_tagEnd = std::min(m_tagEnd, m_buffer->length);
}

bool SParser::checkOffsetTable(int32_t count, uint32_t fontFlags)
{
    // Font flag 0x08: wide (32-bit) offsets.
    const bool wide = (fontFlags & 0x08) != 0;
    const int64_t at = pos();
    const int64_t width = wide ? 4 : 2;
    const int64_t tableEnd = at + width * count;
    const int64_t dataEnd = readableEnd();
    if (at < 0 || tableEnd > tagEnd() || tableEnd > dataEnd) {
        m_readPastEnd = true;
        return false;
    }
    // A glyph's outline lies after the table and the code table's offset that closes it,
    // and before the tag's end: a narrow offset read as negative, or one into the table
    // itself, would send the glyph reader outside the glyph data.
    const int64_t glyphData = width * (int64_t(count) + 1);
    const uint8_t* p = buffer()->data + at;
    for (int32_t i = 0; i < count; ++i, p += width) {
        const int64_t offset = wide
            ? static_cast<int64_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)
            : static_cast<int64_t>(static_cast<int16_t>(p[0] | p[1] << 8));
        if (offset < glyphData || at + offset >= tagEnd() || at + offset >= dataEnd) {
            m_readPastEnd = true;
            return false;
        }
    }
    return true;
}

char* SParser::getStringCopy()
{
    const char* text = getString();
    return text ? duplicateCString(text) : nullptr;
}

} // namespace vello
