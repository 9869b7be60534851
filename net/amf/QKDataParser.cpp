#include "net/amf/QKDataParser.h"

#include "memory/SystemAlloc.h"

#include <cstring>
#include <limits>

namespace vello {

namespace {

constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max();
constexpr uint32_t kMaxShortStringLength = 0xFFFF;

// An empty zero-terminated string of the plain allocator, as failed string reads answer.
char* newEmptyString()
{
    char* text = static_cast<char*>(Gelmo::systemAlloc(1));
    text[0] = 0;
    return text;
}

} // namespace

QKDataParser::QKDataParser()
    : m_ownsBuffer(1)
{
}

QKDataParser::QKDataParser(const uint8_t* data, int32_t length)
    // A reader never writes through the pointer: every put refuses a block it does not own.
    : m_buffer(const_cast<uint8_t*>(data))
    , m_size(length > 0 ? length : 0)
{
}

QKDataParser::~QKDataParser()
{
    if (m_ownsBuffer)
        Gelmo::systemFree(m_buffer);
}

// --- Reads ---

void QKDataParser::advance(int64_t count)
{
    // A position past the end stays there: every read from it fails, and it never wraps.
    const int64_t next = int64_t(m_position) + count;
    m_position = int32_t(next > kMaxBytes ? kMaxBytes : next);
}

const uint8_t* QKDataParser::take(int32_t count)
{
    const int64_t start = m_position;
    advance(count);
    if (start < 0 || start + count > m_size) {
        m_error = 1;
        return nullptr;
    }
    return m_buffer + start;
}

uint8_t QKDataParser::getByte()
{
    const uint8_t* p = take(1);
    return p ? p[0] : 0;
}

uint16_t QKDataParser::getWord()
{
    const uint8_t* p = take(2);
    return p ? uint16_t(p[0] << 8 | p[1]) : 0;
}

uint32_t QKDataParser::getDWord()
{
    const uint8_t* p = take(4);
    return p ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3] : 0;
}

uint64_t QKDataParser::getQWord()
{
    const uint8_t* p = take(8);
    if (!p)
        return 0;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | p[i];
    return value;
}

int32_t QKDataParser::getTagHeader(int32_t& length)
{
    const uint8_t* p = take(2);
    if (!p)
        return -1;
    const uint16_t word = uint16_t(p[0] << 8 | p[1]);
    length = word & kLongTagMark;
    if (length == kLongTagMark)
        length = int32_t(getDWord());
    return word >> 6;
}

char* QKDataParser::getString(int kind)
{
    const int64_t length = kind == kShortString ? int64_t(getWord()) : int64_t(int32_t(getDWord()));
    if (length < 0 || int64_t(m_position) + length > m_size) {
        m_error = 1;
        if (length > 0)
            advance(length);
        return newEmptyString();
    }
    char* text = static_cast<char*>(Gelmo::systemAlloc(size_t(length) + 1, Gelmo::AllocFlags::CanFail));
    if (!text) {
        m_error = 1;
        advance(length);
        return newEmptyString();
    }
    if (length > 0)
        std::memcpy(text, m_buffer + m_position, size_t(length));
    text[length] = 0;
    advance(length);
    return text;
}

// --- Puts ---

bool QKDataParser::ensureSpace(int32_t count)
{
    if (!m_ownsBuffer || count < 0)
        return false;
    const int64_t needed = int64_t(m_position) + count;
    if (needed <= m_size)
        return true;
    if (needed > kMaxBytes)
        return false;
    int64_t size = m_size > kGrowthStep ? int64_t(m_size) + kGrowthStep : int64_t(m_size) * 2;
    if (size < kFirstSize)
        size = kFirstSize;
    if (size < needed)
        size = needed + kGrowthSlack;
    if (size > kMaxBytes)
        size = kMaxBytes;
    auto* block = static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(size), Gelmo::AllocFlags::CanFail));
    if (!block)
        return false;
    if (m_position > 0)
        std::memcpy(block, m_buffer, size_t(m_position));
    Gelmo::systemFree(m_buffer);
    m_buffer = block;
    m_size = int32_t(size);
    return true;
}

uint8_t* QKDataParser::reserve(int32_t count)
{
    if (!ensureSpace(count))
        return nullptr;
    uint8_t* p = m_buffer + m_position;
    m_position += count;
    return p;
}

bool QKDataParser::putByte(uint8_t value)
{
    uint8_t* p = reserve(1);
    if (p)
        p[0] = value;
    return p != nullptr;
}

bool QKDataParser::putWord(uint16_t value)
{
    uint8_t* p = reserve(2);
    if (p) {
        p[0] = uint8_t(value >> 8);
        p[1] = uint8_t(value);
    }
    return p != nullptr;
}

bool QKDataParser::putDWord(uint32_t value)
{
    uint8_t* p = reserve(4);
    if (p) {
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(value >> (24 - 8 * i));
    }
    return p != nullptr;
}

bool QKDataParser::putQWord(uint64_t value)
{
    uint8_t* p = reserve(8);
    if (p) {
        for (int i = 0; i < 8; ++i)
            p[i] = uint8_t(value >> (56 - 8 * i));
    }
    return p != nullptr;
}

bool QKDataParser::putBytes(const void* source, int32_t count)
{
    if (count < 0)
        return false;
    uint8_t* p = reserve(count);
    if (p && count > 0)
        std::memcpy(p, source, size_t(count));
    return p != nullptr;
}

bool QKDataParser::putString(const char* text, int kind)
{
    const size_t length = text ? std::strlen(text) : 0;
    const int32_t field = kind == kShortString ? 2 : kind == kLongString ? 4 : 0;
    if (field == 0 || length > size_t(kMaxBytes - field))
        return false;
    // A 16-bit length holds no more: writing its low bits would misframe every value after.
    if (kind == kShortString && length > kMaxShortStringLength)
        return false;
    if (!ensureSpace(field + int32_t(length)))
        return false;
    if (kind == kShortString)
        putWord(uint16_t(length));
    else
        putDWord(uint32_t(length));
    return putBytes(text, int32_t(length));
}

bool QKDataParser::startTag(uint16_t code, bool longForm)
{
    m_tagStart = m_position;
    m_tagCode = code;
    m_longTag = longForm ? 1 : 0;
    if (!ensureSpace(longForm ? 6 : 2))
        return false;
    putWord(0);
    return !longForm || putDWord(0);
}

bool QKDataParser::endTag()
{
    if (!m_ownsBuffer)
        return false;
    const int32_t end = m_position;
    const int32_t bodyLength = end - m_tagStart - (m_longTag ? 6 : 2);
    m_position = m_tagStart;
    bool written;
    if (m_longTag)
        written = putWord(uint16_t(m_tagCode << 6 | kLongTagMark)) && putDWord(uint32_t(bodyLength));
    else
        written = putWord(uint16_t(bodyLength | m_tagCode << 6));
    m_position = end;
    m_tagCode = 0;
    return written;
}

} // namespace vello
