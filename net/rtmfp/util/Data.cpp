#include "net/rtmfp/util/Data.h"

#include "net/rtmfp/util/Memory.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstring>

namespace RTMFPUtil {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

Data::Data(const void* bytes, uint32_t length, uint32_t options)
{
    if (!init(bytes, length, options))
        TARMO_FATAL("a Data could not take its bytes");
}

Data::~Data()
{
    if (ownsBytes())
        rtmfpFree(m_bytes);
}

bool Data::init(const void* bytes, uint32_t length, uint32_t options)
{
    if (m_bytes)
        return false;
    if (options & Borrow) {
        if (!bytes)
            return false;
        m_bytes = static_cast<uint8_t*>(const_cast<void*>(bytes));
    } else {
        m_bytes = static_cast<uint8_t*>(rtmfpCalloc(length, 1));
        if (!m_bytes)
            return false;
        if (bytes)
            std::memcpy(m_bytes, bytes, length);
        m_modeBits |= kOwnsBytes | kGrowable;
    }
    m_length = m_capacity = length;
    if (options & Owns)
        m_modeBits |= kOwnsBytes;
    if (options & Growable)
        m_modeBits |= kGrowable;
    if (options & Bounded)
        m_modeBits |= kBounded;
    return true;
}

bool Data::setLength(uint32_t length)
{
    if (!m_bytes)
        return init(nullptr, length, 0);
    if (bounded() && length > m_capacity)
        return false;
    if (length > m_length) {
        if (growable()) {
            // A growable view of somebody else's bytes grows into a buffer of its own:
            // reallocating would free a block this Data never owned.
            uint8_t* grown = static_cast<uint8_t*>(ownsBytes() ? rtmfpRealloc(m_bytes, length)
                                                               : rtmfpMalloc(length));
            if (!grown)
                return false;
            if (!ownsBytes())
                std::memcpy(grown, m_bytes, m_length);
            std::memset(grown + m_length, 0, length - m_length);
            m_bytes = grown;
            m_modeBits |= kOwnsBytes;
        } else if (!bounded()) {
            // A borrowed view is read or shortened, never lengthened past its bytes.
            return false;
        }
    }
    m_length = length;
    return true;
}

bool Data::growBy(uint32_t count)
{
    if (count > UINT32_MAX - m_length)
        return false;
    return setLength(m_length + count);
}

bool Data::append(const void* bytes, uint32_t count)
{
    const uint32_t oldLength = m_length;
    if (!growBy(count))
        return false;
    if (bytes && count)
        std::memcpy(m_bytes + oldLength, bytes, count);
    return true;
}

bool Data::append(const Data* other)
{
    return other && append(other->m_bytes, other->m_length);
}

bool Data::appendHex(const void* bytes, uint32_t count)
{
    const uint32_t oldLength = m_length;
    if (count > UINT32_MAX / 2 || !growBy(2 * count))
        return false;
    uint8_t* out = m_bytes + oldLength;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t byte = in ? in[i] : 0;
        *out++ = uint8_t(kHexDigits[byte >> 4]);
        *out++ = uint8_t(kHexDigits[byte & 0xF]);
    }
    return true;
}

bool Data::appendHex(const Data* other)
{
    return other && appendHex(other->m_bytes, other->m_length);
}

bool Data::appendFromHex(const char* text)
{
    if (!text)
        return true;
    const size_t textLength = std::strlen(text);
    if (textLength % 2 || textLength / 2 > UINT32_MAX)
        return false;
    const uint32_t oldLength = m_length;
    const uint32_t count = uint32_t(textLength / 2);
    if (!growBy(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            setLength(oldLength);
            return false;
        }
        m_bytes[oldLength + i] = uint8_t(high << 4 | low);
    }
    return true;
}

int Data::compare(const void* bytes, uint32_t count) const
{
    if (!bytes && count > 0)
        return 1;
    const uint32_t common = std::min(count, m_length);
    if (common) {
        const int order = std::memcmp(m_bytes, bytes, common);
        if (order)
            return order < 0 ? -1 : 1;
    }
    if (m_length == count)
        return 0;
    return m_length < count ? -1 : 1;
}

int Data::compare(const Data* other) const
{
    return other ? compare(other->m_bytes, other->m_length) : -1;
}

uint32_t Data::hash() const
{
    uint32_t h = 0;
    if (!m_bytes)
        return h;
    for (uint32_t i = 0; i < m_length; ++i)
        h = h * 65587u + uint32_t(int32_t(int8_t(m_bytes[i])));
    return h;
}

uint16_t checksum16(const void* bytes, uint32_t count)
{
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    uint32_t sum = 0;
    uint32_t i = 0;
    for (; i + 1 < count; i += 2)
        sum += uint32_t(in[i]) << 8 | in[i + 1];
    if (i < count)
        sum += in[i];
    uint32_t s = (sum & 0xFFFF) + (sum >> 16);
    s += s >> 16;
    return uint16_t(~s);
}

} // namespace RTMFPUtil
