#include "api/system/globalization/backend/LocaleMatch.h"
#include "api/system/globalization/backend/NumberFormatEngine.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace globalization;

class NumberParseTest : public vello::test::ProcessHeapTest {
protected:
    ~NumberParseTest() override
    {
        for (NumberFormatEngine* engine : m_engines)
            numberFormatClose(engine);
        releaseAvailableLocales();
    }

    // An en-US engine with the attribute pairs set.
    NumberFormatEngine* open(int32_t style, std::vector<std::pair<int32_t, int32_t>> attributes = {})
    {
        BackendStatus status = -1;
        LocaleRecord* requested = localeRecordOpen("en-US", &status);
        NumberFormatEngine* engine = numberFormatOpen(style, requested, &status);
        localeRecordClose(requested);
        EXPECT_NE(engine, nullptr);
        if (!engine)
            return nullptr;
        m_engines.push_back(engine);
        for (const auto& [selector, value] : attributes) {
            numberFormatSetAttribute(engine, selector, value, &status);
            EXPECT_EQ(status, kStatusNoError) << selector;
        }
        return engine;
    }

    std::vector<NumberFormatEngine*> m_engines;
};

struct ParseCase {
    const char* label;
    std::u16string text;
    int32_t mode;
    int32_t negativeFormat;  // -1: the locale's (minus first)
    BackendStatus status;
    double value;
    int32_t start;
    int32_t end;
};

TEST_F(NumberParseTest, ParseFindsNumbersWithSignsSeparatorsAndDigitsOfEveryKind)
{
    const ParseCase cases[] = {
        {"letters then minus", u"abc-12", kParseMode, -1, 0, -12, 3, 6},
        {"spaces around", u" \u00A012.5\u00A0 ", kParseNumberMode, -1, 0, 12.5, 0, 8},
        {"spaces kept in mode 1", u" 12 ", kParseMode, -1, 0, 12, 1, 3},
        {"parentheses", u"(12)", kParseMode, 0, 0, -12, 0, 4},
        {"unpaired opening", u"(12", kParseMode, 0, 0, 12, 1, 3},
        {"lone closing kept out", u"12)", kParseMode, 0, 0, 12, 0, 2},
        {"spaced parentheses", u"( 12 )", kParseMode, 0, 0, -12, 0, 6},
        {"trailing spaced minus 3", u"12 -", kParseMode, 3, 0, -12, 0, 4},
        {"trailing minus 4", u"12-", kParseMode, 4, 0, -12, 0, 3},
        {"trailing spaced minus 4", u"12 -", kParseMode, 4, 0, -12, 0, 4},
        {"minus first ignores trailing", u"12-", kParseMode, 1, 0, 12, 0, 2},
        {"plus is no sign", u"+5", kParseNumberMode, -1, 0, 5, 1, 2},
        {"bidi control after digits", u"-12\u202C", kParseMode, -1, 0, -12, 0, 4},
        {"bidi control before sign", u"\u202B-12", kParseMode, -1, 0, -12, 0, 4},
        {"grouping", u"1,234,567", kParseMode, -1, 0, 1234567, 0, 9},
        {"separator then letter", u"1,234,x", kParseMode, -1, 0, 1234, 0, 5},
        {"two separators", u"12,,345", kParseMode, -1, 0, 12, 0, 2},
        {"trailing decimal separator", u"12.", kParseMode, -1, 0, 12, 0, 3},
        {"leading decimal separator", u".25", kParseMode, -1, 0, 0.25, 0, 3},
        {"fraction", u"1,234.5", kParseMode, -1, 0, 1234.5, 0, 7},
        {"full-width digits", u"\uFF11\uFF12", kParseMode, -1, 0, 12, 0, 2},
        {"Arabic-Indic digits", u"\u0661\u0662\u0663", kParseMode, -1, 0, 123, 0, 3},
        {"Osmanya digits", u"\U000104A4\U000104A2", kParseMode, -1, 0, 42, 0, 4},
        {"minus sign U+2212", u"\u22127", kParseMode, -1, 0, -7, 0, 2},
        {"no digits", u"abc", kParseMode, -1, kStatusParseError, 0, 0, 3},
        {"plain sign only", u"-", kParseMode, -1, kStatusParseError, 0, 0, 1},
        {"signs ignored in mode 2", u"-12", kParseCurrencyMode, -1, 0, 12, 1, 3},
    };
    for (const ParseCase& c : cases) {
        NumberFormatEngine* engine = c.negativeFormat < 0 ? open(kNumberStyle)
                                                          : open(kNumberStyle, {{kAttrNegativeNumberFormat,
                                                                                 c.negativeFormat}});
        ASSERT_TRUE(engine);
        int32_t start = 0;
        int32_t length = static_cast<int32_t>(c.text.size());
        BackendStatus status = -1;
        const double value = numberFormatParse(engine, c.text.data(), &start, &length, c.mode, &status);
        EXPECT_EQ(status, c.status) << c.label;
        EXPECT_EQ(value, c.value) << c.label;
        if (c.status != kStatusNoError)
            continue;
        EXPECT_EQ(start, c.start) << c.label;
        EXPECT_EQ(length, c.end) << c.label;
    }
}

TEST_F(NumberParseTest, ParseReadsTheConfiguredDigitsAndMinusSign)
{
    NumberFormatEngine* devanagari = open(kNumberStyle, {{kAttrDigitsType, 0x0966}});
    NumberFormatEngine* wideMinus = open(kNumberStyle);
    ASSERT_TRUE(devanagari && wideMinus);
    BackendStatus status = -1;
    int32_t start = 0;
    int32_t length = -1;
    EXPECT_EQ(numberFormatParse(devanagari, u"\u0967\u096A", &start, &length, kParseMode, &status), 14);
    EXPECT_EQ(length, 2);
    numberFormatSetSymbol(wideMinus, kSymbolMinusSign, u"\u2212", 1, &status);
    ASSERT_EQ(status, kStatusNoError);
    start = 0;
    length = -1;
    EXPECT_EQ(numberFormatParse(wideMinus, u"-3", &start, &length, kParseMode, &status), -3);
    EXPECT_EQ(status, kStatusNoError);
    // The sign bit is flipped, so a negative zero comes back.
    start = 0;
    length = -1;
    const double zero = numberFormatParse(wideMinus, u"-0", &start, &length, kParseMode, &status);
    EXPECT_TRUE(zero == 0 && std::signbit(zero));
}

TEST_F(NumberParseTest, ParseRefusesBadArguments)
{
    NumberFormatEngine* engine = open(kNumberStyle);
    ASSERT_TRUE(engine);
    BackendStatus status = -1;
    int32_t start = 0;
    int32_t length = 0;
    numberFormatParse(engine, u"12", &start, &length, kParseMode, &status);
    EXPECT_EQ(status, kStatusIllegalArgument);
    start = 2;
    length = 2;
    numberFormatParse(engine, u"12", &start, &length, kParseMode, &status);
    EXPECT_EQ(status, kStatusIllegalArgument);
    numberFormatParse(nullptr, u"12", nullptr, nullptr, kParseMode, &status);
    EXPECT_EQ(status, kStatusIllegalArgument);
    numberFormatParse(engine, u"", nullptr, nullptr, kParseMode, &status);
    EXPECT_EQ(status, kStatusParseError);
    EXPECT_EQ(numberFormatParse(engine, u"7", nullptr, nullptr, kParseMode, &status), 7);
    EXPECT_EQ(numberFormatParse(engine, u"7", nullptr, nullptr, kParseMode, nullptr), 0);
}

TEST_F(NumberParseTest, CurrencyParseChecksTheAffixesAgainstTheConfiguredFormats)
{
    struct Case {
        const char* label;
        std::u16string text;
        int32_t positiveFormat;
        BackendStatus status;
        double value;
        std::u16string currency;
    };
    const Case cases[] = {
        {"code first, format 2", u"USD 12", 2, 0, 12, u"USD"},
        {"code first, format 0", u" USD 12 ", 0, 0, 12, u"USD"},
        {"code first, format 1", u"USD 12", 1, kStatusParseError, 0, u""},
        {"code after, format 3", u"12 EUR", 3, 0, 12, u"EUR"},
        {"plain number, format 0", u"12", 0, 0, 12, u""},
        {"plain number, format 3", u"12", 3, 0, 12, u""},
        {"negative, locale format", u"-$5.25", 0, 0, -5.25, u"$"},
        {"no pattern", u"($5", 0, kStatusParseError, 0, u""},
        {"no digits", u"USD", 0, kStatusParseError, 0, u""},
        {"only spaces", u"  ", 0, kStatusParseError, 0, u""},
    };
    for (const Case& c : cases) {
        NumberFormatEngine* engine = open(kCurrencyStyle, {{kAttrPositiveCurrencyFormat, c.positiveFormat}});
        ASSERT_TRUE(engine);
        char16_t buffer[16] = {u'x'};
        BackendStatus status = -1;
        const double value = numberFormatParseCurrency(engine, c.text.data(), static_cast<int32_t>(c.text.size()),
                                                       buffer, 16, &status);
        EXPECT_EQ(status, c.status) << c.label;
        EXPECT_EQ(value, c.value) << c.label;
        EXPECT_EQ(std::u16string(buffer), c.currency) << c.label;
    }
    NumberFormatEngine* engine = open(kCurrencyStyle);
    ASSERT_TRUE(engine);
    char16_t small[3] = {};
    BackendStatus status = -1;
    EXPECT_EQ(numberFormatParseCurrency(engine, u"USD12", -1, small, 3, &status), 0);
    EXPECT_EQ(status, kStatusBufferOverflow);
    numberFormatParseCurrency(engine, u"USD12", 0, small, 3, &status);
    EXPECT_EQ(status, kStatusIllegalArgument);
    numberFormatParseCurrency(engine, u"USD12", -1, small, 0, &status);
    EXPECT_EQ(status, kStatusIllegalArgument);
}

} // namespace
