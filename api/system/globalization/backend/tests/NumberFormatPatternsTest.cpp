#include "api/system/globalization/backend/NumberFormatPatterns.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace globalization;

TEST(NumberFormatPatternsTest, TokenizerTurnsAffixesIntoPatternsAndCurrencyRanges)
{
    struct Case {
        std::u16string affix;
        const char* pattern;
        int32_t currencyStart;
        int32_t currencyEnd;
    };
    const Case cases[] = {
        {u"-US$", "-$", 1, 4},
        {u"US$ -", "$ -", 0, 3},
        {u"- US$", "- $", 2, 5},
        {u"kr-", "$-", 0, 2},
        {u"a-b", "$", 0, 3},
        {u"a b", "$", 0, 3},
        {u"( ab", "( $", 2, 4},
        {u"(a)", "($)", 1, 2},
        {u"ab )", "$ )", 0, 2},
        {u"ab-)", "$)", 0, 3},
        {u"US$\u00A0", "$ ", 0, 3},
        {u"-- a", "-$ $", 3, 4},
        {u"\u202B-US$", "-$", 2, 5},
        {u"\u202B", "", 0, 0},
        {u"\uFF08a\uFF09", "($)", 1, 2},
        {u"", "", 0, 0},
    };
    for (const Case& c : cases) {
        AffixTokens tokens;
        tokenizeAffix(c.affix.data(), static_cast<int32_t>(c.affix.size()), u"-", 1, AffixTokens::kMaxCapacity,
                      &tokens);
        const std::string label(c.pattern);
        EXPECT_STREQ(tokens.m_pattern, c.pattern) << label;
        EXPECT_EQ(tokens.m_currencyStart, c.currencyStart) << label;
        EXPECT_EQ(tokens.m_currencyEnd, c.currencyEnd) << label;
    }
}

TEST(NumberFormatPatternsTest, TokenizerStopsAtCapacityAndMatchesLongMinusSigns)
{
    AffixTokens tokens;
    const std::u16string affix = u"( - a";
    tokenizeAffix(affix.data(), static_cast<int32_t>(affix.size()), u"-", 1, 3, &tokens);
    EXPECT_STREQ(tokens.m_pattern, "( ");
    // A two-unit minus sign is consumed whole; U+2212 folds to the hyphen-minus.
    const std::u16string twoUnit = u"\u2212\u200E5";
    tokenizeAffix(u"-\u200E", 2, twoUnit.data(), 2, AffixTokens::kMaxCapacity, &tokens);
    EXPECT_STREQ(tokens.m_pattern, "-");
}

TEST(NumberFormatPatternsTest, PatternTableLooksUpByTextAndByKindAndIndex)
{
    struct Case {
        const char* text;
        int32_t row;
        int32_t kind;
        int32_t index;
    };
    const Case cases[] = {
        {"($#)", 0, 1, 0}, {"-$#", 1, 1, 1},  {"(# $)", 15, 1, 15}, {"$#", 16, 2, 0},
        {"# $", 19, 2, 3}, {"#", 20, 4, 0},   {"(#)", 21, 3, 0},    {"( #)", 23, 3, 0},
        {"-#", 24, 3, 1},  {"# -", 27, 3, 4}, {"$$#", -1, 0, -1},
    };
    for (const Case& c : cases) {
        const int32_t row = numberPatternFindText(c.text);
        EXPECT_EQ(row, c.row) << c.text;
        if (row < 0)
            continue;
        EXPECT_EQ(numberPatternRow(row).m_kind, c.kind) << c.text;
        EXPECT_EQ(numberPatternRow(row).m_index, c.index) << c.text;
    }
    // Rows 21-23 share (3, 0): the first one is found.
    EXPECT_EQ(numberPatternFind(3, 0), 21);
    EXPECT_EQ(numberPatternFind(2, 3), 19);
    EXPECT_EQ(numberPatternFind(3, 5), -1);
    EXPECT_EQ(numberPatternFind(0, -1), -1);
}

TEST(NumberFormatPatternsTest, FoldingMapsSpacesSignsWideFormsAndDigits)
{
    struct Case {
        int32_t codePoint;
        int32_t folded;
    };
    const Case cases[] = {
        {0x00A0, ' '},  {0x202F, ' '},  {0x3000, ' '},   {0x2212, '-'},  {0xFE63, '-'},  {0xFF0D, '-'},
        {0xFB29, '+'},  {0xFE62, '+'},  {0xFF0B, '+'},   {0xFF01, '!'},  {0xFF5E, '~'},  {0xFF10, '0'},
        {0x0669, '9'},  {0x06F0, '0'},  {0x0966, '0'},   {0x104A9, '9'}, {0x1BB5, '5'},  {0x0F2F, 0x3F},
        {0x1040, '0'},  {0x181F, 0x3F}, {0x1820, 0x1820}, {0x0670, 0x0670}, {'a', 'a'}, {0xFF5F, 0xFF5F},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numberFoldCodePoint(c.codePoint), c.folded) << std::hex << c.codePoint;
}

TEST(NumberFormatPatternsTest, FoldedMatchCombinesSurrogatesAndCountsTextUnits)
{
    const std::u16string text = u"\U000104A1\uFF0D7";
    EXPECT_EQ(numberFoldedMatch(text.data(), 4, 0, u"1-", 2), 3);
    EXPECT_EQ(numberFoldedMatch(text.data(), 4, 0, u"1-7x", 4), -1);
    EXPECT_EQ(numberFoldedMatch(text.data(), 4, 2, u"-", 1), 1);
    EXPECT_EQ(numberFoldedMatch(text.data(), 4, 1, u"1", 1), -1);
    EXPECT_EQ(numberFoldedMatch(text.data(), 4, 0, u"", 0), 0);
}

} // namespace
