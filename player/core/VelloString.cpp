#include "player/core/VelloString.h"

#include "player/core/CString.h"
#include "player/core/NumericFunctions.h"

#include "memory/SystemAlloc.h"
#include "memory/TextConv.h"
#include "platform/Assert.h"
#include "vm/core/StringHolders.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace vello {

namespace {

const char kSharedEmpty[1] = {'\0'};

char* sharedEmpty()
{
    return const_cast<char*>(kSharedEmpty);
}

// Stands in for the player's own number conversion until the player installs it.
char* standInNumberToText(double value)
{
    char text[40];
    if (std::isfinite(value) && std::fabs(value) < 9007199254740992.0 && value == std::floor(value))
        std::snprintf(text, sizeof text, "%.0f", value == 0 ? 0.0 : value);
    else if (isNaN(value))
        std::snprintf(text, sizeof text, "NaN");
    else if (isInfinite(value))
        std::snprintf(text, sizeof text, "%s", value > 0 ? "Infinity" : "-Infinity");
    else
        std::snprintf(text, sizeof text, "%.15g", value);
    return duplicateCString(text);
}

NumberToTextFunction numberToText = standInNumberToText;

bool isPlainAlphanumeric(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void appendPercentByte(VelloString& out, uint8_t byte)
{
    out.appendChar('%');
    out.appendChar(hexDigitUpper(byte >> 4));
    out.appendChar(hexDigitUpper(byte));
}

} // namespace

void setNumberToText(NumberToTextFunction function)
{
    numberToText = function ? function : standInNumberToText;
}

VelloString::VelloString(int capacity)
{
    if (capacity <= 0)
        return;
    m_buf = static_cast<char*>(Gelmo::systemAlloc(static_cast<size_t>(capacity)));
    m_buf[0] = '\0';
    m_size = capacity;
}

VelloString::VelloString(const char* text)
{
    assignChars(text, -1);
}

VelloString::VelloString(const VelloString& other)
{
    *this = other;
}

VelloString::VelloString(const ovrik::String* text)
{
    assignString(text);
}

VelloString::VelloString(const VelloString& source, int start, int end)
{
    if (end == -1)
        end = source.m_len - 1;
    if (start < 0 || start >= source.m_len || end >= source.m_len || end < start)
        return;
    assignChars(source.m_buf + start, end - start + 1);
}

void VelloString::clear()
{
    if (m_buf && m_buf != kSharedEmpty)
        Gelmo::systemFree(m_buf);
    m_buf = nullptr;
    m_len = 0;
    m_size = 0;
}

bool VelloString::holdsSharedEmpty() const
{
    return m_buf == kSharedEmpty;
}

VelloString& VelloString::assignChars(const char* text, int n)
{
    size_t len = text ? std::strlen(text) : 0;
    if (n >= 0 && static_cast<size_t>(n) < len)
        len = static_cast<size_t>(n);
    TARMO_ASSERT(len < static_cast<size_t>(std::numeric_limits<int32_t>::max()));
    if (len == 0) {
        clear();
        m_buf = sharedEmpty();
        m_size = 1;
        return *this;
    }
    if (static_cast<int64_t>(len) + 1 > m_size) {
        clear();
        m_buf = static_cast<char*>(Gelmo::systemAlloc(len + 1));
        m_size = static_cast<int32_t>(len + 1);
    }
    // memmove: the text may be part of this string's own buffer.
    std::memmove(m_buf, text, len);
    m_buf[len] = '\0';
    m_len = static_cast<int32_t>(len);
    return *this;
}

VelloString& VelloString::assignString(const ovrik::String* text)
{
    ovrik::Utf8StringHolder utf8(text);
    return assignChars(utf8.c_str(), -1);
}

VelloString& VelloString::operator=(const VelloString& other)
{
    if (this == &other)
        return *this;
    if (!other.m_buf) {
        clear();
        return *this;
    }
    return assignChars(other.m_buf, -1);
}

void VelloString::truncate(int len)
{
    if (static_cast<uint32_t>(len) < static_cast<uint32_t>(m_len)) {
        m_buf[len] = '\0';
        m_len = len;
    }
}

// Appends count bytes; `base` is the length the buffer must exceed for them to fit
// without growing (the append rules differ by one byte between one and many bytes).
void VelloString::appendBytes(const char* bytes, int count, int base)
{
    char* old = nullptr;
    if (base >= m_size) {
        const int64_t grown = m_size < 1024 ? int64_t(base) + 256 : int64_t(base) + m_size / 2;
        if (grown > std::numeric_limits<int32_t>::max())
            TARMO_FATAL("VelloString: text longer than 2^31 bytes");
        auto* block = static_cast<char*>(Gelmo::systemAlloc(static_cast<size_t>(grown)));
        if (m_buf)
            std::memcpy(block, m_buf, static_cast<size_t>(m_len) + 1);
        if (m_buf != kSharedEmpty)
            old = m_buf;
        m_buf = block;
        m_size = static_cast<int32_t>(grown);
    }
    // The bytes may come from the old buffer, freed only once they are copied.
    std::memmove(m_buf + m_len, bytes, static_cast<size_t>(count));
    m_len += count;
    m_buf[m_len] = '\0';
    Gelmo::systemFree(old);
}

void VelloString::appendChar(char c)
{
    appendBytes(&c, 1, m_len + 1);
}

void VelloString::appendChars(const char* text, int n)
{
    if (!text || n < 0)
        return;
    const int count = static_cast<int>(strnlen(text, static_cast<size_t>(n)));
    appendBytes(text, count, m_len + 1 + count);
}

void VelloString::appendCString(const char* text)
{
    if (!text)
        return;
    const size_t length = std::strlen(text);
    TARMO_ASSERT(length < static_cast<size_t>(std::numeric_limits<int32_t>::max()));
    appendChars(text, static_cast<int>(length));
}

void VelloString::appendThreeChars(const char* text)
{
    appendChar(text[0]);
    appendChar(text[1]);
    appendChar(text[2]);
}

void VelloString::appendInt(int32_t value, int radix)
{
    if (radix < 2 || radix > 36)
        return;
    if (value == 0) {
        appendChar('0');
        return;
    }
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (radix == 10 && value < 0) {
        appendChar('-');
        magnitude = 0u - magnitude;
    }
    char digits[128];
    int count = 0;
    while (magnitude) {
        digits[count++] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<uint32_t>(radix)];
        magnitude /= static_cast<uint32_t>(radix);
    }
    while (count > 0)
        appendChar(digits[--count]);
}

void VelloString::appendHex(uint64_t value)
{
    char digits[16];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value);
    while (count > 0)
        appendChar(digits[--count]);
}

void VelloString::appendIntPadded(int32_t value, int width)
{
    VelloString text;
    text.appendInt(value, 10);
    for (int zeros = width - text.m_len; zeros > 0; --zeros)
        appendChar('0');
    appendCString(text.m_buf);
}

void VelloString::appendNumber(double value)
{
    char* text = numberToText(value);
    if (text && *text)
        appendCString(text);
    freeCString(text);
}

void VelloString::appendEscaped(const char* text, int swfVersion, bool spaceAsPlus, bool codePage)
{
    if (!text)
        return;
    std::string converted;
    if (swfVersion > 5 && codePage) {
        converted = Gelmo::platformStringFromCodePage(text, true);
        if (!converted.empty())
            text = converted.c_str();
    }
    for (; *text; ++text) {
        const auto byte = static_cast<uint8_t>(*text);
        if (isPlainAlphanumeric(byte))
            appendChar(*text);
        else if (byte == ' ' && spaceAsPlus)
            appendChar('+');
        else
            appendPercentByte(*this, byte);
    }
}

void VelloString::appendFormatV(const char* format, const FormatArg* args, size_t count)
{
    if (!format)
        return;
    size_t next = 0;
    // The next argument when it has one of the wanted kinds; a mismatch is a caller's
    // fault, caught in debug builds and skipped otherwise.
    auto take = [&](std::initializer_list<FormatArg::Kind> kinds) -> const FormatArg* {
        TARMO_ASSERT(next < count);
        if (next >= count)
            return nullptr;
        const FormatArg& arg = args[next++];
        for (FormatArg::Kind kind : kinds)
            if (arg.kind == kind)
                return &arg;
        TARMO_ASSERT(!"format argument of the wrong kind");
        return nullptr;
    };
    using Kind = FormatArg::Kind;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            appendChar(*p);
            continue;
        }
        const char directive = *++p;
        if (directive == '\0')
            return;
        const FormatArg* arg = nullptr;
        switch (directive) {
        case '%':
            appendChar('%');
            break;
        case '2':
            if ((arg = take({Kind::Int})))
                appendIntPadded(arg->integer, 2);
            break;
        case '3':
            if ((arg = take({Kind::Text})) && arg->text)
                appendThreeChars(arg->text);
            break;
        case 'b':
            if ((arg = take({Kind::Int})))
                appendChar(arg->integer ? 't' : 'f');
            break;
        case 'c':
            if ((arg = take({Kind::Int})))
                appendChar(static_cast<char>(arg->integer));
            break;
        case 'd':
            if ((arg = take({Kind::Int})))
                appendInt(arg->integer, 10);
            break;
        case 'x':
            if ((arg = take({Kind::Int})))
                appendInt(arg->integer, 16);
            break;
        case 'f':
            if ((arg = take({Kind::Double})))
                appendNumber(arg->number);
            break;
        case 'p':
            if ((arg = take({Kind::Pointer, Kind::Text, Kind::Int}))) {
                appendCString("0x");
                if (arg->kind == Kind::Int)
                    appendInt(arg->integer, 16);
                else
                    appendHex(reinterpret_cast<uintptr_t>(arg->kind == Kind::Text ? arg->text : arg->pointer));
            }
            break;
        case 's':
            if ((arg = take({Kind::Text})))
                appendCString(arg->text);
            break;
        default:
            break; // dropped, and no argument taken
        }
    }
}

bool VelloString::operator==(const VelloString& other) const
{
    if (this == &other)
        return true;
    if (m_buf && other.m_buf)
        return std::strcmp(m_buf, other.m_buf) == 0;
    return !m_buf && !other.m_buf;
}

bool VelloString::equalsCString(const char* text) const
{
    if (text == m_buf)
        return true;
    if (!text || !m_buf)
        return false;
    return std::strcmp(m_buf, text) == 0;
}

bool VelloString::operator<(const VelloString& other) const
{
    if (this == &other)
        return false;
    if (m_buf)
        return other.m_buf && std::strcmp(m_buf, other.m_buf) < 0;
    return other.m_buf && other.m_buf[0] != '\0';
}

double VelloString::charCodeAt(int index) const
{
    if (index < 0 || index >= m_len)
        return nanValue();
    return static_cast<signed char>(m_buf[index]);
}

void VelloString::foldInPlace(const std::array<uint8_t, 256>& table)
{
    if (!m_buf || m_buf == kSharedEmpty)
        return;
    for (char* p = m_buf; *p; ++p)
        *p = static_cast<char>(static_cast<uint8_t>(*p) ^ table[static_cast<uint8_t>(*p)]);
}

void VelloString::toLowerCase()
{
    foldInPlace(kLowerCaseXor);
}

void VelloString::toUpperCaseInPlace()
{
    foldInPlace(kUpperCaseXor);
}

char* VelloString::percentEncode(bool strict) const
{
    if (m_len == 0)
        return nullptr;
    VelloString out;
    for (const char* p = m_buf; *p;) {
        const auto lead = static_cast<uint8_t>(*p);
        const int sequence = utf8SequenceLength(lead);
        if (sequence > 1) {
            // A sequence cut short by the terminator encodes the bytes that are there.
            for (int i = 0; i < sequence && *p; ++i, ++p)
                appendPercentByte(out, static_cast<uint8_t>(*p));
            continue;
        }
        if (!strict || isPlainAlphanumeric(lead) || lead == '.' || lead == '-')
            out.appendChar(*p);
        else
            appendPercentByte(out, lead);
        ++p;
    }
    return duplicateCString(out.c_str());
}

} // namespace vello
