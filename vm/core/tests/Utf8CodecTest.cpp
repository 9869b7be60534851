#include "vm/core/Utf8Codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovrik {
namespace {

std::span<const uint8_t> bytesOf(const std::string& s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Decodes in two passes as the string factory does; nothing when refused.
std::optional<std::u16string> decode(const std::string& bytes, Utf8Decoding decoding, bool* wide = nullptr)
{
    const std::optional<Utf8Shape> shape = measureUtf8(bytesOf(bytes), decoding);
    if (!shape)
        return std::nullopt;
    if (wide)
        *wide = shape->wide;
    std::u16string out;
    if (shape->wide) {
        out.resize(shape->units);
        decodeUtf8(bytesOf(bytes), std::span<char16_t>(out.data(), out.size()));
    } else {
        std::vector<uint8_t> narrow(shape->units);
        decodeUtf8(bytesOf(bytes), std::span<uint8_t>(narrow));
        out.assign(narrow.begin(), narrow.end());
    }
    return out;
}

TEST(Utf8Decoding, WellFormedTextAndItsWidth)
{
    struct Case {
        std::string bytes;
        std::u16string units;
        bool wide;
        const char* name;
    };
    const Case cases[] = {
        {"", u"", false, "empty"},
        {"abc", u"abc", false, "ASCII"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3), false, "NUL inside an explicit length"},
        {"\xC3\xA9", u"\u00E9", false, "U+00E9 stays 8-bit"},
        {"\xC3\xBF", u"\u00FF", false, "U+00FF is the last 8-bit unit"},
        {"\xC4\x80", u"\u0100", true, "U+0100 needs 16 bits"},
        {"\xE4\xB8\xAD", u"\u4E2D", true, "U+4E2D stored 16-bit"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", true, "U+1F600 becomes a surrogate pair"},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", true, "U+10FFFF, the last code point"},
        {"\xED\xA0\x80", u"\xD800", true, "an encoded surrogate is kept as one unit"},
        {"\xEF\xBB\xBF" "a", u"\uFEFFa", true, "a byte-order mark is an ordinary character"},
    };
    for (const Utf8Decoding decoding : {Utf8Decoding::Strict, Utf8Decoding::Lenient}) {
        for (const Case& c : cases) {
            bool wide = false;
            const std::optional<std::u16string> units = decode(c.bytes, decoding, &wide);
            ASSERT_TRUE(units.has_value()) << c.name;
            EXPECT_EQ(*units, c.units) << c.name;
            EXPECT_EQ(wide, c.wide) << c.name;
        }
    }
}

TEST(Utf8Decoding, MalformedInputIsRefusedStrictlyAndReadAsLatin1Leniently)
{
    struct Case {
        std::string bytes;
        std::u16string lenient;
        const char* name;
    };
    const Case cases[] = {
        {"\x80", u"\u0080", "lone continuation byte"},
        {"a\xC3", u"a\u00C3", "truncated two-byte sequence at the end"},
        {"\xC3(", u"\u00C3(", "lead byte followed by a non-continuation"},
        {"\xE4\xB8", u"\u00E4\u00B8", "truncated three-byte sequence"},
        {"\xC0\xAF", u"\u00C0\u00AF", "overlong two-byte slash"},
        {"\xC1\xBF", u"\u00C1\u00BF", "overlong two-byte form"},
        {"\xE0\x80\xAF", u"\u00E0\u0080\u00AF", "overlong three-byte form"},
        {"\xF0\x80\x80\xAF", u"\u00F0\u0080\u0080\u00AF", "overlong four-byte form"},
        {"\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080", "beyond U+10FFFF"},
        {"\xF5\x80\x80\x80", u"\u00F5\u0080\u0080\u0080", "lead byte F5"},
        {"\xFF", u"\u00FF", "byte FF"},
        {"caf\xE9", u"caf\u00E9", "Latin-1 text read as Latin-1"},
        {"\xE9\xE4\xB8\xAD", u"\u00E9\u4E2D", "a bad byte before a good sequence"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(decode(c.bytes, Utf8Decoding::Strict).has_value()) << c.name;
        const std::optional<std::u16string> units = decode(c.bytes, Utf8Decoding::Lenient);
        ASSERT_TRUE(units.has_value()) << c.name;
        EXPECT_EQ(*units, c.lenient) << c.name;
    }
}

TEST(Utf8Decoding, ShapeReportsAscii)
{
    EXPECT_TRUE(measureUtf8(bytesOf("plain"), Utf8Decoding::Strict)->ascii);
    EXPECT_FALSE(measureUtf8(bytesOf("\xC3\xA9"), Utf8Decoding::Strict)->ascii);
    EXPECT_FALSE(measureUtf8(bytesOf("\x80"), Utf8Decoding::Lenient)->ascii);
}

TEST(Utf8Encoding, LengthsAndBytesOfEachForm)
{
    struct Case {
        std::u16string units;
        std::string bytes;
        const char* name;
    };
    const Case cases[] = {
        {u"", "", "empty"},
        {u"abc", "abc", "ASCII"},
        {u"\u00E9", "\xC3\xA9", "Latin-1 letter"},
        {u"\u07FF", "\xDF\xBF", "last two-byte unit"},
        {u"\u4E2D", "\xE4\xB8\xAD", "three bytes"},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80", "a surrogate pair is one four-byte sequence"},
        {u"\xD83Dx", "\xED\xA0\xBDx", "unpaired high surrogate keeps its own value"},
        {u"\xDE00", "\xED\xB8\x80", "lone low surrogate"},
        {u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD", "pair in the wrong order"},
    };
    for (const Case& c : cases) {
        const std::span<const char16_t> units(c.units.data(), c.units.size());
        EXPECT_EQ(utf8Length(units), c.bytes.size()) << c.name;
        std::string out(c.bytes.size() + 4, '\0');
        const size_t n = encodeUtf8(units, reinterpret_cast<uint8_t*>(out.data()));
        EXPECT_EQ(out.substr(0, n), c.bytes) << c.name;
        // What the encoder writes decodes back to the same units.
        EXPECT_EQ(decode(c.bytes, Utf8Decoding::Strict), c.units) << c.name;
    }

    const std::string latin1 = "a\xE9\xFF";
    const std::span<const uint8_t> narrow = bytesOf(latin1);
    EXPECT_EQ(utf8Length(narrow), 5u);
    std::string out(5, '\0');
    EXPECT_EQ(encodeUtf8(narrow, reinterpret_cast<uint8_t*>(out.data())), 5u);
    EXPECT_EQ(out, "a\xC3\xA9\xC3\xBF");
}

TEST(Utf8Encoding, NarrowingAndAsciiTests)
{
    const std::u16string latin = u"caf\u00E9\u00FF";
    const std::u16string wide = u"caf\u0100";
    EXPECT_TRUE(fitsLatin1({latin.data(), latin.size()}));
    EXPECT_FALSE(fitsLatin1({wide.data(), wide.size()}));
    EXPECT_FALSE(isAscii(std::span<const char16_t>(latin.data(), latin.size())));
    EXPECT_TRUE(isAscii(std::span<const char16_t>(latin.data(), 3)));
}

} // namespace
} // namespace ovrik
