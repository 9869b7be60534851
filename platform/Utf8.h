// The UTF-8 encoder every layer writes text with: the bytes of one code point, and
// the reading of UTF-16 units as code points with the treatment of an unpaired
// surrogate chosen by the caller (the callers keep different treatments on purpose:
// the VM's strings write a lone surrogate as its own three bytes so the text reads
// back unchanged, code-page conversions replace it).
//
// Decoding stays with its users: each reads malformed input its own way (refused,
// read as Latin-1, or read without checking continuation bytes).
#pragma once

#include "platform/Assert.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Bytes of the UTF-8 sequence a lead byte starts, by the lead alone (the old six-byte
// forms included): 1 for 0x00..0xBF, 2 for 0xC0..0xDF, 3 for 0xE0..0xEF, 4 for
// 0xF0..0xF7, 5 for 0xF8..0xFB, 6 for 0xFC..0xFF.
inline int utf8SequenceLength(uint8_t lead)
{
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    if (lead < 0xFC)
        return 5;
    return 6;
}

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr bool isHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

constexpr bool isLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

constexpr bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// The code point of a high surrogate followed by a low one.
constexpr char32_t combineSurrogates(char32_t high, char32_t low)
{
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The UTF-8 length of a code point up to U+10FFFF; a surrogate's own value takes three.
constexpr size_t utf8Length(char32_t codePoint)
{
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// The UTF-8 bytes of one code point up to U+10FFFF into `out` (room for four); a
// surrogate's own value is written as three bytes. Returns the count.
inline size_t encodeCodePointUtf8(char32_t codePoint, uint8_t* out)
{
    TARMO_ASSERT(codePoint <= 0x10FFFF);
    const size_t length = utf8Length(codePoint);
    static constexpr uint8_t kLeadMarks[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
    for (size_t i = length - 1; i > 0; --i) {
        out[i] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        codePoint >>= 6;
    }
    out[0] = static_cast<uint8_t>(kLeadMarks[length] | codePoint);
    return length;
}

inline size_t encodeCodePointUtf8(char32_t codePoint, char* out)
{
    return encodeCodePointUtf8(codePoint, reinterpret_cast<uint8_t*>(out));
}

inline void appendUtf8(std::string& out, char32_t codePoint)
{
    char bytes[4];
    out.append(bytes, encodeCodePointUtf8(codePoint, bytes));
}

// What a high or a low surrogate without its partner reads as: the code point given,
// or the surrogate's own value when none is given.
struct UnpairedSurrogates {
    std::optional<char32_t> high;
    std::optional<char32_t> low;

    static constexpr UnpairedSurrogates kept() { return {}; }
    static constexpr UnpairedSurrogates replacedBy(char32_t codePoint) { return {codePoint, codePoint}; }
    // A lone low surrogate keeps its own value.
    static constexpr UnpairedSurrogates highReplacedBy(char32_t codePoint) { return {codePoint, std::nullopt}; }
};

// The code point at units[at] (at < size): a high surrogate followed by a low one is
// one code point; an unpaired surrogate reads as `unpaired` says. `at` moves past the
// units read.
constexpr char32_t readUtf16CodePoint(std::u16string_view units, size_t& at, UnpairedSurrogates unpaired)
{
    const char32_t unit = units[at++];
    if (isHighSurrogate(unit) && at < units.size() && isLowSurrogate(units[at]))
        return combineSurrogates(unit, units[at++]);
    if (isHighSurrogate(unit))
        return unpaired.high.value_or(unit);
    if (isLowSurrogate(unit))
        return unpaired.low.value_or(unit);
    return unit;
}

// Whether `bytes` is well-formed UTF-8 as the system's strings accept it: shortest forms
// only, no surrogate, nothing above U+10FFFF.
inline bool isValidUtf8(std::string_view bytes)
{
    for (size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<uint8_t>(bytes[at]);
        const int length = utf8SequenceLength(lead);
        if (length == 1) {
            if (lead >= 0x80)
                return false;
            ++at;
            continue;
        }
        if (length > 4 || at + size_t(length) > bytes.size())
            return false;
        char32_t code = lead & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<uint8_t>(bytes[at + size_t(i)]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        if (utf8Length(code) != size_t(length) || isSurrogate(code) || code > 0x10FFFF)
            return false;
        at += size_t(length);
    }
    return true;
}

// UTF-16 units as UTF-8.
inline std::string utf16ToUtf8(std::u16string_view units, UnpairedSurrogates unpaired)
{
    std::string out;
    out.reserve(units.size());
    for (size_t at = 0; at < units.size();)
        appendUtf8(out, readUtf16CodePoint(units, at, unpaired));
    return out;
}

} // namespace platform
