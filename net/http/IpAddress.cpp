#include "net/http/IpAddress.h"

#include "platform/HexDigits.h"

#include <cstdio>
#include <cstring>

namespace vello {

namespace {

bool isDecimal(char c)
{
    return c >= '0' && c <= '9';
}

// Four decimal parts below 256 separated by '.', filling exactly `length` bytes.
bool readDottedIpv4(const char* text, size_t length, uint8_t out[4])
{
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= length || text[i] != '.')
                return false;
            ++i;
        }
        const size_t start = i;
        int value = 0;
        while (i < length && isDecimal(text[i])) {
            value = value * 10 + (text[i] - '0');
            // Leading zeros are allowed, so only the value bounds the part.
            if (value > 255)
                return false;
            ++i;
        }
        if (i == start)
            return false;
        out[part] = static_cast<uint8_t>(value);
    }
    return i == length;
}

} // namespace

void IpAddress::reset()
{
    std::memset(m_bytes, 0, sizeof m_bytes);
    m_family = kFamilyNone;
}

bool IpAddress::fromSocketAddress(const platform::SocketAddress& address)
{
    reset();
    uint32_t ipv4 = 0;
    if (!address.ipv4Address(ipv4))
        return false;
    for (int i = 0; i < 4; ++i)
        m_bytes[i] = uint8_t(ipv4 >> (24 - 8 * i));
    m_family = kFamilyIpv4;
    return true;
}

bool IpAddress::parse(const char* text, bool bracketed)
{
    reset();
    if (!text || !*text)
        return false;
    const size_t length = std::strlen(text);
    const bool hasBrackets = length >= 2 && text[0] == '[' && text[length - 1] == ']';
    if (hasBrackets == bracketed) {
        const char* inner = hasBrackets ? text + 1 : text;
        const size_t innerLength = hasBrackets ? length - 2 : length;
        if (parseIpv6(inner, innerLength))
            return true;
        reset();
    }
    if (parseIpv4(text, length))
        return true;
    reset();
    return false;
}

bool IpAddress::parseIpv6(const char* text, size_t length)
{
    // Tokens as they come: groups, the one "::" and an IPv4 tail, written into `bytes`
    // in order; the "::" is widened afterwards.
    uint8_t bytes[16] = {};
    size_t written = 0;
    int tokens = 0;
    int elisionAt = -1;
    bool tail = false;
    size_t i = 0;
    while (i < length && text[i]) {
        if (tail)
            return false;
        if (text[i] == ':' && i + 1 < length && text[i + 1] == ':') {
            if (elisionAt >= 0 || tokens >= 8)
                return false;
            elisionAt = static_cast<int>(written);
            written += 2;
            ++tokens;
            i += 2;
            continue;
        }
        const size_t start = i;
        while (i < length && platform::hexDigitValue(text[i]) >= 0)
            ++i;
        if (i < length && text[i] == '.') {
            // A dotted tail: the rest of the text from the token's start, once, after
            // another token, with room for its four bytes.
            if (tokens == 0 || tokens >= 8 || written + 4 > 16
                || !readDottedIpv4(text + start, length - start, bytes + written))
                return false;
            written += 4;
            tail = true;
            i = length;
            continue;
        }
        if (i == start || i - start > 4 || tokens >= 8 || written + 2 > 16)
            return false;
        unsigned group = 0;
        for (size_t d = start; d < i; ++d)
            group = group * 16 + static_cast<unsigned>(platform::hexDigitValue(text[d]));
        bytes[written] = static_cast<uint8_t>(group >> 8);
        bytes[written + 1] = static_cast<uint8_t>(group & 0xFF);
        written += 2;
        ++tokens;
        if (i == length)
            break;
        if (text[i] != ':')
            return false;
        // A colon that starts "::" is the next token's; any other ends the group (a single
        // colon at the very end of the text is taken and ignored).
        if (!(i + 1 < length && text[i + 1] == ':'))
            ++i;
    }
    if (elisionAt < 0) {
        if (written != 16)
            return false;
        std::memcpy(m_bytes, bytes, 16);
    } else {
        if (written > 16)
            return false;
        // The "::" stands for the zero bytes that make up sixteen (its own two at least).
        const size_t zeros = 16 - written + 2;
        const size_t after = written - static_cast<size_t>(elisionAt) - 2;
        std::memset(m_bytes, 0, sizeof m_bytes);
        std::memcpy(m_bytes, bytes, static_cast<size_t>(elisionAt));
        std::memcpy(m_bytes + elisionAt + zeros, bytes + elisionAt + 2, after);
    }
    m_family = kFamilyIpv6;
    return true;
}

bool IpAddress::parseIpv4(const char* text, size_t length)
{
    if (!readDottedIpv4(text, length, m_bytes))
        return false;
    m_family = kFamilyIpv4;
    return true;
}

bool IpAddress::firstTwelveZero() const
{
    for (int i = 0; i < 12; ++i) {
        if (m_bytes[i] != 0)
            return false;
    }
    return true;
}

bool IpAddress::isLinkLocal() const
{
    if (isIpv6())
        return m_bytes[0] == 0xFE && (m_bytes[1] & 0xC0) == 0x80;
    return isIpv4() && m_bytes[0] == 169 && m_bytes[1] == 254;
}

bool IpAddress::isPrivate() const
{
    if (isLinkLocal())
        return true;
    if (isIpv6())
        return m_bytes[0] == 0xFE && m_bytes[1] >= 0xC0;
    if (!isIpv4())
        return false;
    return m_bytes[0] == 10 || (m_bytes[0] == 172 && m_bytes[1] >= 16 && m_bytes[1] <= 31)
        || (m_bytes[0] == 192 && m_bytes[1] == 168);
}

bool IpAddress::isUnspecified() const
{
    if (isIpv6())
        return firstTwelveZero() && m_bytes[12] == 0 && m_bytes[13] == 0 && m_bytes[14] == 0 && m_bytes[15] == 0;
    return isIpv4() && m_bytes[0] == 0 && m_bytes[1] == 0 && m_bytes[2] == 0 && m_bytes[3] == 0;
}

bool IpAddress::isLoopback() const
{
    if (isIpv6())
        return firstTwelveZero() && m_bytes[12] == 0 && m_bytes[13] == 0 && m_bytes[14] == 0 && m_bytes[15] == 1;
    return isIpv4() && m_bytes[0] == 127 && m_bytes[1] == 0 && m_bytes[2] == 0 && m_bytes[3] == 1;
}

bool IpAddress::isIpv4Compatible() const
{
    return isIpv6() && firstTwelveZero() && !isUnspecified() && !isLoopback();
}

bool IpAddress::isIpv4Mapped() const
{
    if (!isIpv6())
        return false;
    for (int i = 0; i < 10; ++i) {
        if (m_bytes[i] != 0)
            return false;
    }
    return m_bytes[10] == 0xFF && m_bytes[11] == 0xFF;
}

std::string IpAddress::toText() const
{
    char buffer[64];
    const auto dotted = [&](const uint8_t* b) {
        std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        return std::string(buffer);
    };
    if (isIpv4())
        return dotted(m_bytes);
    if (!isIpv6())
        return std::string();
    std::string text = "[";
    if (isUnspecified()) {
        text += "::";
    } else if (isLoopback()) {
        text += "::1";
    } else if (isIpv4Mapped()) {
        text += "::ffff:" + dotted(m_bytes + 12);
    } else if (isIpv4Compatible()) {
        text += "::" + dotted(m_bytes + 12);
    } else {
        for (int group = 0; group < 8; ++group) {
            std::snprintf(buffer, sizeof buffer, group ? ":%x" : "%x",
                          static_cast<unsigned>(m_bytes[2 * group] << 8 | m_bytes[2 * group + 1]));
            text += buffer;
        }
    }
    text += ']';
    return text;
}

bool isBareIpv6Literal(const char* text)
{
    if (!text)
        return false;
    const char* colon = std::strchr(text, ':');
    if (!colon)
        return false;
    const char* bracket = std::strchr(text, '[');
    return !bracket || bracket > colon;
}

void normalizeHostUrl(std::string& host)
{
    if (isBareIpv6Literal(host.c_str()))
        return;
    IpAddress address;
    const bool parsed = address.parse(host.c_str(), false) || address.parse(host.c_str(), true);
    host = "http://" + (parsed ? address.toText() : host);
}

} // namespace vello
