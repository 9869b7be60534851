#include "vm/exec/glue/BuiltinGlueNatives.h"

#include "vm/core/AvmCore.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/MathUtils.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/StringTable.h"
#include "vm/core/Toplevel.h"

#include "platform/Utf8.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace ovrik::glue {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

String* textOrNull(ScriptObject* global, String* text)
{
    return text ? text : global->core()->strings().nullString();
}

String* newText(ScriptObject* global, const std::u16string& units)
{
    return global->core()->strings().newStringUTF16(units.data(), int32_t(units.size()));
}

bool isAsciiAlnum(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool inSet(char16_t c, std::string_view set)
{
    return c < 128 && set.find(char(c)) != std::string_view::npos;
}

// The value of one hexadecimal digit, or -1.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The value of the `count` hexadecimal digits at `at`, or -1 when one is not a digit.
int32_t hexAt(const UnitText& text, int32_t at, int32_t count)
{
    int32_t value = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int digit = hexValue(text[at + i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

void appendHex(std::u16string& out, uint32_t value, int digits)
{
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += char16_t(kHexDigits[(value >> shift) & 0xF]);
}

// The characters the URI functions never encode besides letters and digits.
constexpr std::string_view kUriMarks = "-_.!~*'()";
// What encodeURI also leaves and decodeURI keeps escaped.
constexpr std::string_view kUriReserved = ";/?:@&=+$,#";

[[noreturn]] void throwInvalidURI(ScriptObject* global, const char* function)
{
    global->toplevel()->throwURIError(errors::kInvalidURI,
                                      global->core()->strings().newStringLatin1(function));
}

String* encode(ScriptObject* global, String* input, std::string_view unescaped, const char* function)
{
    const UnitText text = textOrNull(global, input)->text();
    std::u16string out;
    out.reserve(size_t(text.length()));
    for (int32_t k = 0; k < text.length(); ++k) {
        const char16_t c = text[k];
        if (isAsciiAlnum(c) || inSet(c, unescaped)) {
            out += c;
            continue;
        }
        char32_t codePoint = c;
        if (platform::isLowSurrogate(c))
            throwInvalidURI(global, function);
        if (platform::isHighSurrogate(c)) {
            if (k + 1 >= text.length() || !platform::isLowSurrogate(text[k + 1]))
                throwInvalidURI(global, function);
            codePoint = platform::combineSurrogates(c, text[k + 1]);
            ++k;
        }
        uint8_t bytes[4];
        const size_t count = platform::encodeCodePointUtf8(codePoint, bytes);
        for (size_t i = 0; i < count; ++i) {
            out += u'%';
            appendHex(out, bytes[i], 2);
        }
    }
    return newText(global, out);
}

// The code point of a UTF-8 sequence of `count` bytes (2 to 4), or -1 when it is an
// overlong form, a surrogate or beyond U+10FFFF.
int32_t codePointOf(const uint8_t* bytes, int32_t count)
{
    static constexpr int32_t kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    static constexpr int32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    int32_t value = bytes[0] & kLeadMask[count];
    for (int32_t i = 1; i < count; ++i)
        value = (value << 6) | (bytes[i] & 0x3F);
    if (value < kSmallest[count] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return -1;
    return value;
}

String* decode(ScriptObject* global, String* input, std::string_view reserved, const char* function)
{
    const UnitText text = textOrNull(global, input)->text();
    const int32_t length = text.length();
    std::u16string out;
    out.reserve(size_t(length));
    for (int32_t k = 0; k < length; ++k) {
        const char16_t c = text[k];
        if (c != u'%') {
            out += c;
            continue;
        }
        const int32_t start = k;
        if (k + 2 >= length)
            throwInvalidURI(global, function);
        const int32_t lead = hexAt(text, k + 1, 2);
        if (lead < 0)
            throwInvalidURI(global, function);
        k += 2;
        if ((lead & 0x80) == 0) {
            if (inSet(char16_t(lead), reserved)) {
                for (int32_t i = start; i <= k; ++i)
                    out += text[i];
            } else {
                out += char16_t(lead);
            }
            continue;
        }
        // The count of leading one bits gives the sequence's length: 2 to 4.
        int32_t count = 0;
        while (count < 8 && (lead & (0x80 >> count)))
            ++count;
        if (count < 2 || count > 4)
            throwInvalidURI(global, function);
        if (k + 3 * (count - 1) >= length)
            throwInvalidURI(global, function);
        uint8_t bytes[4] = {uint8_t(lead), 0, 0, 0};
        for (int32_t j = 1; j < count; ++j) {
            ++k;
            const int32_t next = text[k] == u'%' ? hexAt(text, k + 1, 2) : -1;
            if (next < 0 || (next & 0xC0) != 0x80)
                throwInvalidURI(global, function);
            k += 2;
            bytes[j] = uint8_t(next);
        }
        const int32_t codePoint = codePointOf(bytes, count);
        if (codePoint < 0)
            throwInvalidURI(global, function);
        if (codePoint < 0x10000) {
            // Every reserved character is ASCII, which a multi-byte sequence never is.
            out += char16_t(codePoint);
        } else {
            out += char16_t(0xD800 + ((codePoint - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        }
    }
    return newText(global, out);
}

} // namespace

bool bugCompat(ScriptObject* global, int32_t bug)
{
    if (bug != kConcatOrderBug)
        return false;
    return global->core()->currentCompatibilityFlags()->isSet(CompatibilityFlag::ConcatOrder);
}

bool isNaN(ScriptObject*, double n)
{
    return std::isnan(n);
}

bool isFinite(ScriptObject*, double n)
{
    return std::isfinite(n);
}

bool isXMLName(ScriptObject* global, Atom name)
{
    return global->core()->isXMLName(name);
}

double parseInt(ScriptObject* global, String* text, int32_t radix)
{
    return MathUtils::parseInt(textOrNull(global, text), radix, false);
}

double parseFloat(ScriptObject* global, String* text)
{
    double value = 0;
    if (!MathUtils::convertStringToDouble(textOrNull(global, text), value, false))
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

String* escape(ScriptObject* global, String* input)
{
    const UnitText text = textOrNull(global, input)->text();
    std::u16string out;
    out.reserve(size_t(text.length()));
    for (int32_t k = 0; k < text.length(); ++k) {
        const char16_t c = text[k];
        if (isAsciiAlnum(c) || inSet(c, "@*_+-./")) {
            out += c;
        } else if (c < 256) {
            out += u'%';
            appendHex(out, c, 2);
        } else {
            out += u"%u";
            appendHex(out, c, 4);
        }
    }
    return newText(global, out);
}

String* unescape(ScriptObject* global, String* input)
{
    const UnitText text = textOrNull(global, input)->text();
    const int32_t length = text.length();
    std::u16string out;
    out.reserve(size_t(length));
    for (int32_t k = 0; k < length; ++k) {
        char16_t c = text[k];
        if (c == u'%') {
            int32_t value = -1;
            if (k + 6 <= length && text[k + 1] == u'u' && (value = hexAt(text, k + 2, 4)) >= 0) {
                k += 5;
            } else if (k + 3 <= length && (value = hexAt(text, k + 1, 2)) >= 0) {
                k += 2;
            }
            if (value >= 0)
                c = char16_t(value);
        }
        out += c;
    }
    return newText(global, out);
}

String* encodeURI(ScriptObject* global, String* text)
{
    static const std::string unescaped = std::string(kUriMarks) + std::string(kUriReserved);
    return encode(global, text, unescaped, "encodeURI");
}

String* encodeURIComponent(ScriptObject* global, String* text)
{
    return encode(global, text, kUriMarks, "encodeURIComponent");
}

String* decodeURI(ScriptObject* global, String* text)
{
    return decode(global, text, kUriReserved, "decodeURI");
}

String* decodeURIComponent(ScriptObject* global, String* text)
{
    return decode(global, text, {}, "decodeURIComponent");
}

} // namespace ovrik::glue
