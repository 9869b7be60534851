#include "memory/TextConv.h"

#include "memory/CodePageTables.h"
#include "platform/Charset.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <array>
#include <optional>

namespace Gelmo {
namespace {

constexpr char kReplacementByte = '?';

// ---- Views and characters -------------------------------------------------------------

template <typename Char>
std::basic_string_view<Char> untilZero(std::basic_string_view<Char> text)
{
    size_t zero = text.find(Char(0));
    return zero == text.npos ? text : text.substr(0, zero);
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void appendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | c >> 10));
        out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
}

// One well-formed UTF-8 sequence at the start of `text`: its code point and length.
// Overlong forms, surrogates, values above U+10FFFF and truncated sequences are not
// well-formed; the caller then skips a single byte.
struct Utf8Sequence {
    char32_t codePoint = 0;
    size_t length = 0;
};

std::optional<Utf8Sequence> decodeUtf8(std::string_view text)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return Utf8Sequence {lead, 1};

    size_t length;
    char32_t codePoint;
    char32_t smallest;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length)
        return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return std::nullopt;
        codePoint = codePoint << 6 | (byte(i) & 0x3F);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF || platform::isSurrogate(codePoint))
        return std::nullopt;
    return Utf8Sequence {codePoint, length};
}

// Calls `emit` with each character of UTF-8 text; a byte that starts no well-formed
// sequence is passed as nullopt.
template <typename Emit>
void forEachUtf8Character(std::string_view text, Emit emit)
{
    while (!text.empty()) {
        std::optional<Utf8Sequence> sequence = decodeUtf8(text);
        emit(sequence ? std::optional<char32_t>(sequence->codePoint) : std::nullopt);
        text.remove_prefix(sequence ? sequence->length : 1);
    }
}

// Calls `emit` with each character of UTF-16 text; a surrogate pair is one character,
// an unpaired surrogate is passed as its own unit value.
template <typename Emit>
void forEachUtf16Character(std::u16string_view text, Emit emit)
{
    for (size_t at = 0; at < text.size();)
        emit(platform::readUtf16CodePoint(text, at, platform::UnpairedSurrogates::kept()));
}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    forEachUtf8Character(text, [&](std::optional<char32_t> c) {
        appendUtf16(out, c.value_or(platform::kReplacementCharacter));
    });
    return out;
}

// 16-bit units of a byte sequence in the given byte order, up to the first zero unit.
// A lone trailing byte is not a unit.
std::u16string readUnits(std::string_view bytes, bool bigEndian)
{
    std::u16string units;
    for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
        auto first = static_cast<unsigned char>(bytes[at]);
        auto second = static_cast<unsigned char>(bytes[at + 1]);
        auto unit = static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return units;
}

std::string writeUnits(std::u16string_view units, bool bigEndian)
{
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        auto high = static_cast<char>(unit >> 8);
        auto low = static_cast<char>(unit & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

// ---- The two built-in 8-bit code pages ----------------------------------------------

struct InverseEntry {
    char16_t codePoint = 0;
    uint8_t byte = 0;
};
using InverseTable = std::array<InverseEntry, 128>;

constexpr InverseTable invert(const codepages::UpperHalf& upper)
{
    InverseTable inverse {};
    for (size_t i = 0; i < upper.size(); ++i)
        inverse[i] = {upper[i], static_cast<uint8_t>(0x80 + i)};
    std::sort(inverse.begin(), inverse.end(),
              [](const InverseEntry& a, const InverseEntry& b) { return a.codePoint < b.codePoint; });
    return inverse;
}

// A character above 0x7F held by two bytes would make encoding ambiguous, and one
// below 0x80 would shadow ASCII.
constexpr bool isOneToOne(const InverseTable& inverse)
{
    for (size_t i = 0; i < inverse.size(); ++i) {
        if (inverse[i].codePoint < 0x80 || (i > 0 && inverse[i - 1].codePoint == inverse[i].codePoint))
            return false;
    }
    return true;
}

struct SingleBytePage {
    const codepages::UpperHalf& upper;
    const InverseTable& inverse;

    char16_t decode(unsigned char byte) const
    {
        return byte < 0x80 ? byte : upper[byte - 0x80];
    }

    char encode(char32_t c) const
    {
        if (c < 0x80)
            return static_cast<char>(c);
        auto found = std::lower_bound(inverse.begin(), inverse.end(), c,
                                      [](const InverseEntry& entry, char32_t value) { return entry.codePoint < value; });
        if (found == inverse.end() || found->codePoint != c)
            return kReplacementByte;
        return static_cast<char>(found->byte);
    }
};

constexpr InverseTable kWindowsLatin1Inverse = invert(codepages::kWindowsLatin1);
constexpr InverseTable kMacRomanInverse = invert(codepages::kMacRoman);
static_assert(isOneToOne(kWindowsLatin1Inverse) && isOneToOne(kMacRomanInverse));

constexpr SingleBytePage kWindowsLatin1Page {codepages::kWindowsLatin1, kWindowsLatin1Inverse};
constexpr SingleBytePage kMacRomanPage {codepages::kMacRoman, kMacRomanInverse};

// The platform's 8-bit encoding, or Windows Latin-1 when the caller asks for it.
const SingleBytePage& platformPage(bool windowsFlag)
{
    return windowsFlag ? kWindowsLatin1Page : kMacRomanPage;
}

std::string singleByteToUtf8(std::string_view text, const SingleBytePage& page)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char byte : text)
        platform::appendUtf8(out, page.decode(static_cast<unsigned char>(byte)));
    return out;
}

std::u16string singleByteToUtf16(std::string_view text, const SingleBytePage& page)
{
    std::u16string out;
    out.reserve(text.size());
    for (char byte : text)
        out.push_back(page.decode(static_cast<unsigned char>(byte)));
    return out;
}

std::string utf16ToSingleByte(std::u16string_view text, const SingleBytePage& page)
{
    std::string out;
    out.reserve(text.size());
    forEachUtf16Character(text, [&](char32_t c) { out.push_back(page.encode(c)); });
    return out;
}

// ---- Code pages the platform converts ------------------------------------------------

// The platform's name of a Windows code page. Most pages are known as "CP" and the
// number, written with at least three digits ("CP037"); the ones below are known by
// their standard names.
std::string platformCharsetName(uint32_t codePage)
{
    struct NamedPage {
        uint32_t codePage;
        const char* name;
    };
    static constexpr NamedPage kNamedPages[] = {
        {1361, "JOHAB"},        {10007, "MAC-CYRILLIC"}, {10029, "MAC-CENTRALEUROPE"},
        {10079, "MAC-IS"},      {20127, "ASCII"},        {20866, "KOI8-R"},
        {20932, "EUC-JP"},      {20936, "EUC-CN"},       {21866, "KOI8-U"},
        {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"},  {50220, "ISO-2022-JP"},
        {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"},  {50225, "ISO-2022-KR"},
        {51932, "EUC-JP"},      {51936, "EUC-CN"},       {51949, "EUC-KR"},
        {54936, "GB18030"},     {65000, "UTF-7"},
    };
    for (const NamedPage& page : kNamedPages) {
        if (page.codePage == codePage)
            return page.name;
    }
    if (codePage >= 28591 && codePage <= 28599)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    std::string number = std::to_string(codePage);
    if (number.size() < 3)
        number.insert(0, 3 - number.size(), '0');
    return "CP" + number;
}

bool isUtf16Page(uint32_t codePage)
{
    return codePage == codepage::kUtf16LittleEndian || codePage == codepage::kUtf16BigEndian;
}

}

std::string codePageToUTF8(std::string_view text, TextEncoding encoding, bool windowsFlag)
{
    text = untilZero(text);
    if (isAscii(text))
        return std::string(text);
    bool windowsLatin1 = encoding == TextEncoding::WindowsLatin1 || windowsFlag;
    return singleByteToUtf8(text, platformPage(windowsLatin1));
}

std::string convertToUTF8(std::string_view text, TextEncoding encoding, bool windowsFlag)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return std::string(untilZero(text));
    case TextEncoding::Utf16BigEndian:
    case TextEncoding::Utf16LittleEndian:
        return platform::utf16ToUtf8(readUnits(text, encoding == TextEncoding::Utf16BigEndian),
                                     platform::UnpairedSurrogates::replacedBy(platform::kReplacementCharacter));
    case TextEncoding::WindowsLatin1:
    case TextEncoding::PlatformDoubleByte:
    case TextEncoding::PlatformSecondary:
    case TextEncoding::PlatformDefault:
        return codePageToUTF8(text, encoding, windowsFlag);
    }
    return std::string();
}

std::string platformStringFromCodePage(std::string_view utf8, bool windowsFlag)
{
    utf8 = untilZero(utf8);
    if (isAscii(utf8))
        return std::string(utf8);
    const SingleBytePage& page = platformPage(windowsFlag);
    std::string out;
    out.reserve(utf8.size());
    forEachUtf8Character(utf8, [&](std::optional<char32_t> c) {
        out.push_back(c ? page.encode(*c) : kReplacementByte);
    });
    return out;
}

std::u16string codePageToUtf16(std::string_view bytes, uint32_t codePage)
{
    if (isUtf16Page(codePage))
        return readUnits(bytes, codePage == codepage::kUtf16BigEndian);

    bytes = untilZero(bytes);
    switch (codePage) {
    case codepage::kWindowsLatin1:
        return singleByteToUtf16(bytes, kWindowsLatin1Page);
    case codepage::kMacRoman:
        return singleByteToUtf16(bytes, kMacRomanPage);
    case codepage::kUtf8:
        return utf8ToUtf16(bytes);
    }

    std::string charset = platformCharsetName(codePage);
    if (!platform::charsetKnown(charset.c_str()))
        return singleByteToUtf16(bytes, kMacRomanPage);
    std::optional<std::u16string> decoded = platform::decodeCharset(charset.c_str(), bytes);
    return decoded ? std::move(*decoded) : utf8ToUtf16(bytes);
}

std::string utf16ToCodePage(std::u16string_view text, uint32_t codePage)
{
    text = untilZero(text);
    switch (codePage) {
    case codepage::kUtf16LittleEndian:
    case codepage::kUtf16BigEndian:
        return writeUnits(text, codePage == codepage::kUtf16BigEndian);
    case codepage::kWindowsLatin1:
        return utf16ToSingleByte(text, kWindowsLatin1Page);
    case codepage::kMacRoman:
        return utf16ToSingleByte(text, kMacRomanPage);
    case codepage::kUtf8:
        return platform::utf16ToUtf8(text, platform::UnpairedSurrogates::replacedBy(char32_t(kReplacementByte)));
    }

    std::optional<std::string> encoded =
        platform::encodeCharset(platformCharsetName(codePage).c_str(), text, kReplacementByte);
    return encoded ? std::move(*encoded) : utf16ToSingleByte(text, kMacRomanPage);
}

}
