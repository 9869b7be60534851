#include "vm/core/StringUnits.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace ovrik {
namespace {

struct CaseMapCase {
    char16_t unit;
    char16_t expected;
    const char* rule;
};

TEST(UnitToUpper, FollowsEachRuleInOrder)
{
    const CaseMapCase cases[] = {
        {u'a', u'A', "Latin-1"},
        {u'z', u'Z', "Latin-1"},
        {u'{', u'{', "Latin-1 non-letter"},
        {u'A', u'A', "Latin-1 capital"},
        {0x00E0, 0x00C0, "Latin-1"},
        {0x00FE, 0x00DE, "Latin-1 last letter"},
        {0x00F7, 0x00F7, "Latin-1 division sign"},
        {0x00DF, 0x00DF, "Latin-1 sharp s has no single capital"},
        {0x00B5, 0x00B5, "Latin-1 micro sign never reaches its table pair"},
        {0x00FF, 0x0178, "table: y with diaeresis lies past the Latin-1 rule"},
        {0x0450, 0x0400, "range -80"},
        {0x045F, 0x040F, "range -80"},
        {0x0561, 0x0531, "range -48"},
        {0x0586, 0x0556, "range -48"},
        {0x03B1, 0x0391, "range -32"},
        {0x03C2, 0x03A2, "range -32 covers final sigma, mapping to an unassigned unit"},
        {0x03CB, 0x03AB, "range -32"},
        {0x0430, 0x0410, "range -32"},
        {0xFF41, 0xFF21, "range -32"},
        {0xFF5A, 0xFF3A, "range -32"},
        {0x24D0, 0x24B6, "range -26"},
        {0x2170, 0x2160, "range -16"},
        {0x1F00, 0x1F08, "range +8"},
        {0x1F37, 0x1F3F, "range +8"},
        {0x1F08, 0x1F08, "capital of range +8"},
        {0x0101, 0x0100, "odd alternate"},
        {0x012F, 0x012E, "odd alternate end"},
        {0x0100, 0x0100, "even unit of an odd alternate"},
        {0x013A, 0x0139, "even alternate"},
        {0x014B, 0x014A, "odd alternate"},
        {0x0201, 0x0200, "odd alternate"},
        {0x0233, 0x0232, "odd alternate end"},
        {0x0221, 0x0221, "gap of an alternate range"},
        {0x03D9, 0x03D8, "Greek alternate"},
        {0x0461, 0x0460, "Cyrillic alternate"},
        {0x0483, 0x0483, "gap of the Cyrillic alternate"},
        {0x0489, 0x0489, "gap of the Cyrillic alternate"},
        {0x04D1, 0x04D0, "Cyrillic alternate"},
        {0x1E01, 0x1E00, "Latin extended alternate"},
        {0x1E95, 0x1E94, "Latin extended alternate end"},
        {0x1EF9, 0x1EF8, "Latin extended alternate end"},
        {0x0131, 0x0049, "table: dotless i"},
        {0x017F, 0x0053, "table: long s"},
        {0x01C5, 0x01C4, "table: title-case digraph"},
        {0x01C6, 0x01C4, "table: lower-case digraph"},
        {0x0345, 0x0399, "table"},
        {0x1E9B, 0x1E60, "table"},
        {0x1FF3, 0x1FFC, "table: last pair"},
        {0x4E00, 0x4E00, "no case"},
        {0xFFFF, 0xFFFF, "last unit"},
        {0x0000, 0x0000, "first unit"},
    };
    for (const CaseMapCase& c : cases)
        EXPECT_EQ(int(unitToUpper(c.unit)), int(c.expected)) << std::hex << "U+" << int(c.unit) << " " << c.rule;
}

TEST(UnitToLower, FollowsEachRuleInOrder)
{
    const CaseMapCase cases[] = {
        {u'A', u'a', "Latin-1"},
        {u'Z', u'z', "Latin-1"},
        {u'@', u'@', "Latin-1 non-letter"},
        {0x00C0, 0x00E0, "Latin-1"},
        {0x00DE, 0x00FE, "Latin-1 last capital"},
        {0x00D7, 0x00D7, "Latin-1 multiplication sign"},
        {0x00FF, 0x00FF, "y with diaeresis is already lower case"},
        {0x0391, 0x03B1, "range +32"},
        {0x03A2, 0x03C2, "range +32 covers the unassigned unit"},
        {0x03AB, 0x03CB, "range +32"},
        {0x0400, 0x0450, "range +80"},
        {0x040F, 0x045F, "range +80"},
        {0x0531, 0x0561, "range +48"},
        {0x10A0, 0x10D0, "range +48"},
        {0x10C5, 0x10F5, "range +48"},
        {0x0410, 0x0430, "range +32"},
        {0xFF21, 0xFF41, "range +32"},
        {0x24B6, 0x24D0, "range +26"},
        {0x2160, 0x2170, "range +16"},
        {0x1F08, 0x1F00, "range -8"},
        {0x1F3F, 0x1F37, "range -8"},
        {0x0100, 0x0101, "even alternate"},
        {0x0101, 0x0101, "odd unit of an even alternate"},
        {0x0139, 0x013A, "odd alternate"},
        {0x014A, 0x014B, "even alternate"},
        {0x0200, 0x0201, "even alternate"},
        {0x0220, 0x0220, "gap of an alternate range"},
        {0x03D8, 0x03D9, "Greek alternate"},
        {0x0460, 0x0461, "Cyrillic alternate"},
        {0x0482, 0x0482, "gap of the Cyrillic alternate"},
        {0x0488, 0x0488, "gap of the Cyrillic alternate"},
        {0x04D0, 0x04D1, "Cyrillic alternate"},
        {0x1E00, 0x1E01, "Latin extended alternate"},
        {0x1EA0, 0x1EA1, "Latin extended alternate"},
        {0x0130, 0x0069, "table: capital I with dot"},
        {0x0178, 0x00FF, "table"},
        {0x01C5, 0x01C6, "table: title-case digraph"},
        {0x03F4, 0x03B8, "table"},
        {0x2126, 0x03C9, "table: ohm sign"},
        {0x212A, 0x006B, "table: kelvin sign"},
        {0x212B, 0x00E5, "table: angstrom sign, last pair"},
        {0x4E00, 0x4E00, "no case"},
        {0xFFFF, 0xFFFF, "last unit"},
    };
    for (const CaseMapCase& c : cases)
        EXPECT_EQ(int(unitToLower(c.unit)), int(c.expected)) << std::hex << "U+" << int(c.unit) << " " << c.rule;
}

struct NumberTextCase {
    const char* text;
    std::optional<uint32_t> index;
    std::optional<int32_t> smallInt;
};

TEST(NumberTexts, RecogniseArrayIndexesAndSmallIntegers)
{
    const NumberTextCase cases[] = {
        {"0", 0, 0},
        {"7", 7, 7},
        {"00", std::nullopt, std::nullopt},
        {"01", std::nullopt, std::nullopt},
        {"268435455", 268435455, 268435455},
        {"268435456", 268435456, std::nullopt},
        {"4294967294", 4294967294u, std::nullopt},
        {"4294967295", std::nullopt, std::nullopt},
        {"4294967296", std::nullopt, std::nullopt},
        {"9999999999", std::nullopt, std::nullopt},
        {"12345678901", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"+1", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"1a", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
    };
    for (const NumberTextCase& c : cases) {
        const std::string_view text = c.text;
        const std::span<const uint8_t> narrow(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        const std::u16string wideText(text.begin(), text.end());
        const std::span<const char16_t> wide(wideText.data(), wideText.size());
        EXPECT_EQ(parseArrayIndex(narrow), c.index) << '"' << c.text << "\" 8-bit";
        EXPECT_EQ(parseArrayIndex(wide), c.index) << '"' << c.text << "\" 16-bit";
        EXPECT_EQ(parseSmallInt(narrow), c.smallInt) << '"' << c.text << "\" 8-bit";
        EXPECT_EQ(parseSmallInt(wide), c.smallInt) << '"' << c.text << "\" 16-bit";
    }
}

TEST(NumberTexts, AcceptOnlyAsciiDigitsInWideText)
{
    // U+0661 is ARABIC-INDIC DIGIT ONE; U+0131 would read as '1' if truncated to 8 bits.
    for (const std::u16string& text : {std::u16string(u"\u0661"), std::u16string(u"1\u0131"),
                                      std::u16string(u"\uFF11")}) {
        const std::span<const char16_t> units(text.data(), text.size());
        EXPECT_EQ(parseArrayIndex(units), std::nullopt) << int(text.back());
        EXPECT_EQ(parseSmallInt(units), std::nullopt) << int(text.back());
    }
}

TEST(WideLength, CountsUnitsBeforeTheFirstZero)
{
    EXPECT_EQ(wideLength(u""), 0u);
    EXPECT_EQ(wideLength(u"\0abc"), 0u);
    EXPECT_EQ(wideLength(u"abc"), 3u);
    EXPECT_EQ(wideLength(u"ab\0c"), 2u);
    EXPECT_EQ(wideLength(u"\uFFFF\u0100"), 2u);
}

} // namespace
} // namespace ovrik
