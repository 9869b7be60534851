// Byte and bit reader over SWF data.
//
// Every timeline is a parser, and renderers and text code put parsers of their own on a
// character's stored bytes. Numbers are little-endian; bit fields are read most
// significant bit first from 32-bit groups loaded big-endian.
//
// Two kinds of byte reader: the plain ones (getByte, getWord, getUInt32) are for tag
// bodies whose header was already tested against the data; the guarded ones test the
// position first and leave it unchanged on failure. Neither ever touches a byte beyond
// the attached range or beyond the memory behind it: a plain read there answers 0, sets
// readPastEnd and still advances, so loops that walk to a logical end terminate.
#pragma once

#include "player/core/SParserBuffer.h"
#include "render/software/Geometry.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vello {

using render::ColorTransform;
using render::MATRIX;
using render::SRECT;
using render::SRGB;

class SParser {
public:
    // Tag end of a parser attached to an unbounded range.
    static constexpr int32_t kUnboundedTagEnd = 0x20000000;

    SParser() = default;
    ~SParser() = default;
    SParser(const SParser&) = delete;
    SParser& operator=(const SParser&) = delete;

    // Attaches the parser to `length` bytes at data (negative length: unbounded) and
    // moves it to `start`. `dataSize` is the size of the memory really behind `data`,
    // which bounds every read whatever `length` claims. The previous range is released.
    void attach(const uint8_t* data, int32_t start, int32_t length, size_t dataSize);

    // --- Bit fields (between initBits and alignToByte; no byte reads in between) ---

    void initBits()
    {
        m_bitBuf = 0;
        m_bitPos = 0;
    }
    // Gives back the whole bytes the bit buffer loaded ahead: `pos` then points at the
    // byte after the last one a bit was taken from.
    void alignToByte();
    uint32_t getBit();
    // The next n bits, most significant first; n <= 0 gives 0 and consumes nothing.
    uint32_t getBits(int32_t n);
    // The next n bits sign-extended from bit n - 1; n <= 0 gives 0.
    int32_t getSBits(int32_t n);

    // --- Bytes, little-endian ---

    uint8_t getByte();
    uint16_t getWord();
    uint32_t getUInt32();
    // 0 with readPastEnd set, position unchanged, when the value is not all there.
    uint8_t getByteGuarded();
    uint16_t getWordGuarded();
    uint32_t getUInt32Guarded();

    // A little-endian field of `count` bytes (at most 4) read only when it ends inside
    // the tag and the data; else 0 with readPastEnd set, position unchanged.
    uint32_t getTagField(int32_t count);
    // SWF EncodedU32: up to five bytes of 7 value bits each, least significant group
    // first, bit 7 asking for another byte; the fifth byte supplies bits 28 to 31 as it
    // is. Guarded reads.
    uint32_t getEncodedU32();

    // --- Records ---

    // RECT. Bits beyond the data read as zeros; no flag is set.
    void getRect(SRECT& rect);
    // MATRIX, in the 16.16 form. Sets readPastEnd when its bits ran off the data.
    void getMatrix(MATRIX& matrix);
    // The same, read only from a position inside the data, and checked against the tag
    // end afterwards. A skipped read leaves `matrix` untouched.
    void getMatrixGuarded(MATRIX& matrix);
    // CXFORM, or CXFORMWITHALPHA when withAlpha is set.
    void getColorTransform(ColorTransform& cxform, bool withAlpha);
    void getColorTransformGuarded(ColorTransform& cxform, bool withAlpha);
    // RGB or RGBA into 0xAARRGGBB (alpha 255 without alpha).
    SRGB& getColor(SRGB& color, bool withAlpha);
    // The same bytes into the rasteriser's lanes: blue, green, red, alpha.
    void getColor16(uint16_t lanes[4], bool withAlpha);
    // A heap copy (freed with freeCString) of the NUL-terminated text at the position,
    // which moves past the terminator. Null with readPastEnd set when no byte is left at
    // the position; text that runs to the end of the data without a terminator sets
    // readPastEnd and gives the bytes that are there.
    char* getStringDup();
    // The address of the NUL-terminated text at the position, inside the data, moving past
    // its terminator. Null with readPastEnd set when the position is negative or no
    // terminator lies before the real end of the data (the position is then at that end),
    // or there is no data.
    const char* getString();
    // A new heap copy (freeCString) of the string getString finds, moving past it, under
    // the same rules; null when there is none.
    char* getStringCopy();
    // Moves past the next NUL byte; stops at the end of the data, setting readPastEnd. A
    // negative position ends the skip at once, setting readPastEnd unless `ignoreNegative`.
    void skipString(bool ignoreNegative = false);
    // Whether the glyph offset table of `count` entries at the position (wide entries when
    // `fontFlags` has 0x08), and every glyph it points at, lies inside the tag and the
    // data, each glyph past the table; false (readPastEnd set) when not. The position
    // stays.
    bool checkOffsetTable(int32_t count, uint32_t fontFlags);
    // Copies up to n bytes, cut at the tag end, to `destination`; the count copied. A
    // position outside the data copies nothing and sets readPastEnd.
    int32_t getData(void* destination, int32_t n);

    // --- Tags and shared ranges ---

    // Reads the tag header at the position against `limit`, the bytes available: the
    // tag code, -1 when the tag is not all there yet (position back at the tag start),
    // -2 when the position is invalid or a long length has its top bit set.
    int32_t getTag(int64_t limit);
    // Reads another parser's record from `start` to `end` (negative: unbounded), taking a
    // reference to it; the tag end never passes a bounded record's length.
    void attachShared(SParserBuffer* record, int32_t start, int32_t end);

    int32_t pos() const { return m_pos; }
    void setPos(int32_t pos) { m_pos = pos; }
    int32_t tagEnd() const { return m_tagEnd; }
    int32_t tagPos() const { return m_tagPos; }
    uint16_t tagCode() const { return m_tagCode; }
    bool readPastEnd() const { return m_readPastEnd; }
    void clearReadPastEnd() { m_readPastEnd = false; }
    SParserBuffer* buffer() const { return m_buffer; }

protected:
    int64_t readableEnd() const { return m_buffer ? m_buffer->readableEnd() : 0; }

    bool canRead(int32_t count) const
    {
        return m_pos >= 0 && static_cast<int64_t>(m_pos) + count <= readableEnd();
    }

    // Moves the position, pinned to the int32 range.
    void advance(int64_t count)
    {
        const int64_t next = static_cast<int64_t>(m_pos) + count;
        m_pos = static_cast<int32_t>(std::min<int64_t>(next, std::numeric_limits<int32_t>::max()));
    }

    uint32_t readLittleEndian(int32_t count) const;
    uint32_t plainRead(int32_t count);
    uint32_t guardedRead(int32_t count);
    void refillBits();

    CountedPtr<SParserBuffer> m_buffer;
    int32_t m_pos = 0;
    int32_t m_tagPos = 0;
    int32_t m_tagEnd = 0;
    uint16_t m_tagCode = 0;
    bool m_readPastEnd = false;
    uint32_t m_bitBuf = 0;
    int32_t m_bitPos = 0;
};

inline uint32_t SParser::readLittleEndian(int32_t count) const
{
    const uint8_t* p = m_buffer->data + m_pos;
    uint32_t value = 0;
    for (int32_t i = count - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

inline uint32_t SParser::plainRead(int32_t count)
{
    uint32_t value = 0;
    if (canRead(count))
        value = readLittleEndian(count);
    else
        m_readPastEnd = true;
    advance(count);
    return value;
}

inline uint32_t SParser::guardedRead(int32_t count)
{
    if (!canRead(count)) {
        m_readPastEnd = true;
        return 0;
    }
    const uint32_t value = readLittleEndian(count);
    m_pos += count;
    return value;
}

inline uint8_t SParser::getByte()
{
    return static_cast<uint8_t>(plainRead(1));
}

inline uint16_t SParser::getWord()
{
    return static_cast<uint16_t>(plainRead(2));
}

inline uint32_t SParser::getUInt32()
{
    return plainRead(4);
}

inline uint8_t SParser::getByteGuarded()
{
    return static_cast<uint8_t>(guardedRead(1));
}

inline uint16_t SParser::getWordGuarded()
{
    return static_cast<uint16_t>(guardedRead(2));
}

inline uint32_t SParser::getUInt32Guarded()
{
    return guardedRead(4);
}

inline uint32_t SParser::getTagField(int32_t count)
{
    if (m_pos < 0 || static_cast<int64_t>(m_pos) + count > m_tagEnd) {
        m_readPastEnd = true;
        return 0;
    }
    return guardedRead(count);
}

inline uint32_t SParser::getBit()
{
    if (m_bitPos == 0)
        refillBits();
    const uint32_t bit = m_bitBuf >> 31;
    m_bitBuf <<= 1;
    --m_bitPos;
    return bit;
}

inline uint32_t SParser::getBits(int32_t n)
{
    if (n <= 0)
        return 0;
    if (n > 32)
        n = 32;
    uint32_t result = 0;
    if (n > m_bitPos) {
        // The bits still buffered are the high part of the result.
        if (m_bitPos > 0)
            result = (m_bitBuf >> (32 - m_bitPos)) << (n - m_bitPos);
        n -= m_bitPos;
        refillBits();
    }
    result |= m_bitBuf >> (32 - n);
    m_bitBuf = n == 32 ? 0 : m_bitBuf << n;
    m_bitPos -= n;
    return result;
}

inline int32_t SParser::getSBits(int32_t n)
{
    const uint32_t value = getBits(n);
    if (n <= 0 || n >= 32)
        return static_cast<int32_t>(value);
    const int shift = 32 - n;
    return static_cast<int32_t>(value << shift) >> shift;
}

} // namespace vello
