#include "api/system/globalization/backend/LocaleMatch.h"
#include "api/system/globalization/backend/NumberFormatEngine.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace globalization;

// A process heap and engines over ICU's own locale data (the machine's available list).
class NumberFormatEngineTest : public vello::test::ProcessHeapTest {
protected:
    ~NumberFormatEngineTest() override
    {
        for (NumberFormatEngine* engine : m_engines)
            numberFormatClose(engine);
        releaseAvailableLocales();
    }

    NumberFormatEngine* open(int32_t style, const char* locale)
    {
        BackendStatus status = -1;
        LocaleRecord* requested = localeRecordOpen(locale, &status);
        NumberFormatEngine* engine = numberFormatOpen(style, requested, &status);
        localeRecordClose(requested);
        EXPECT_NE(engine, nullptr) << locale << " status " << status;
        if (engine)
            m_engines.push_back(engine);
        return engine;
    }

    static std::u16string format(NumberFormatEngine* engine, double value, bool keepISOCode = true)
    {
        char16_t buffer[128] = {};
        BackendStatus status = -1;
        numberFormatFormatDouble(engine, value, keepISOCode, buffer, 128, &status);
        EXPECT_EQ(status, kStatusNoError);
        return buffer;
    }

    static std::u16string symbol(const NumberFormatEngine* engine, int32_t index)
    {
        char16_t buffer[128] = {};
        BackendStatus status = -1;
        numberFormatGetSymbol(engine, index, buffer, 128, &status);
        EXPECT_EQ(status, kStatusNoError) << index;
        return buffer;
    }

    static BackendStatus setAttribute(NumberFormatEngine* engine, int32_t selector, int32_t value)
    {
        BackendStatus status = -1;
        numberFormatSetAttribute(engine, selector, value, &status);
        return status;
    }

    static BackendStatus setText(NumberFormatEngine* engine, int32_t attribute, const char16_t* text)
    {
        BackendStatus status = -1;
        numberFormatSetTextAttribute(engine, attribute, text, -1, &status);
        return status;
    }

    static int32_t attribute(const NumberFormatEngine* engine, int32_t selector)
    {
        BackendStatus status = -1;
        const int32_t value = numberFormatGetAttribute(engine, selector, &status);
        EXPECT_LE(status, 0) << selector;
        return value;
    }

    std::vector<NumberFormatEngine*> m_engines;
};

TEST_F(NumberFormatEngineTest, NewEngineAnswersEveryGetterFromTheLocale)
{
    NumberFormatEngine* number = open(kNumberStyle, "en-US");
    NumberFormatEngine* currency = open(kCurrencyStyle, "en-US");
    ASSERT_TRUE(number && currency);
    struct Case {
        const NumberFormatEngine* engine;
        int32_t selector;
        int32_t value;
    };
    const Case cases[] = {
        {number, kAttrFractionalDigits, 3},       {number, kAttrUseGrouping, 1},
        {number, kAttrDigitsType, '0'},           {number, kAttrLeadingZero, 1},
        {number, kAttrTrailingZeros, 0},          {number, kAttrNegativeNumberFormat, 1},
        {currency, kAttrFractionalDigits, 2},     {currency, kAttrTrailingZeros, 1},
        {currency, kAttrNegativeCurrencyFormat, 1}, {currency, kAttrPositiveCurrencyFormat, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attribute(c.engine, c.selector), c.value) << c.selector;
    EXPECT_EQ(number->m_explicit, 0u);
    EXPECT_EQ(currency->m_explicit, 0u);
    EXPECT_EQ(symbol(number, kSymbolDecimalSeparator), u".");
    EXPECT_EQ(symbol(number, kSymbolGroupingSeparator), u",");
    EXPECT_EQ(symbol(number, kSymbolMinusSign), u"-");
    EXPECT_EQ(symbol(currency, kSymbolCurrencyISOCode), u"USD");
    EXPECT_EQ(symbol(currency, kSymbolCurrencySymbol), u"$");
    char16_t pattern[16] = {};
    BackendStatus status = -1;
    EXPECT_EQ(numberFormatGetTextAttribute(number, kTextAttrGroupingPattern, pattern, 16, &status), 4);
    EXPECT_EQ(std::u16string(pattern), u"3;*");
    EXPECT_EQ(format(number, -1234.5), u"-1,234.5");
    // The platform puts a no-break space between a code and the digits.
    EXPECT_EQ(format(currency, 1234.5), u"USD\u00A01,234.50");
}

TEST_F(NumberFormatEngineTest, AttributeSetsAreValidatedAndFailedOnesLeaveTheDefault)
{
    NumberFormatEngine* number = open(kNumberStyle, "en-US");
    NumberFormatEngine* indian = open(kNumberStyle, "en-IN");
    NumberFormatEngine* indianCurrency = open(kCurrencyStyle, "en-IN");
    ASSERT_TRUE(number && indian && indianCurrency);
    struct Case {
        NumberFormatEngine* engine;
        int32_t selector;
        int32_t value;
        BackendStatus status;
    };
    const Case cases[] = {
        {number, kAttrNegativeNumberFormat, 5, kStatusInvalidAttrValue},
        {number, kAttrNegativeNumberFormat, -1, kStatusIllegalArgument},
        {number, kAttrNegativeCurrencyFormat, 16, kStatusInvalidAttrValue},
        {number, kAttrPositiveCurrencyFormat, 4, kStatusInvalidAttrValue},
        {number, kAttrDigitsType, 0xD800, kStatusInvalidAttrValue},
        {number, kAttrDigitsType, 0xFFFF, kStatusInvalidAttrValue},
        {number, kAttrDigitsType, 0x10FFF7, kStatusInvalidAttrValue},
        {number, kAttrFractionalDigits, 40000, kStatusInvalidAttrValue},
        {number, 8, 0, kStatusIllegalArgument},
        {indian, kAttrNegativeNumberFormat, 1, kStatusUnsupported},
        {indianCurrency, kAttrNegativeCurrencyFormat, 1, kStatusUnsupported},
        {indianCurrency, kAttrPositiveCurrencyFormat, 0, kStatusUnsupported},
    };
    for (const Case& c : cases)
        EXPECT_EQ(setAttribute(c.engine, c.selector, c.value), c.status) << c.selector << " " << c.value;
    EXPECT_EQ(number->m_explicit, 0u);
    EXPECT_EQ(indian->m_explicit, 0u);
    EXPECT_EQ(attribute(number, kAttrNegativeNumberFormat), 1);
    EXPECT_EQ(attribute(number, kAttrFractionalDigits), 3);
    EXPECT_EQ(setAttribute(indian, kAttrFractionalDigits, 1), kStatusNoError);
    // The locale's two grouping sizes read back as a pattern.
    char16_t pattern[16] = {};
    BackendStatus status = -1;
    numberFormatGetTextAttribute(indian, kTextAttrGroupingPattern, pattern, 16, &status);
    EXPECT_EQ(std::u16string(pattern), u"3;2;*");
    EXPECT_EQ(format(indian, 1234567), u"12,34,567");

    EXPECT_EQ(setAttribute(number, kAttrNegativeNumberFormat, 0), kStatusNoError);
    EXPECT_EQ(setAttribute(number, kAttrFractionalDigits, 32767), kStatusNoError);
    EXPECT_EQ(attribute(number, kAttrFractionalDigits), 32767);
    EXPECT_EQ(setAttribute(number, kAttrFractionalDigits, 2), kStatusNoError);
    EXPECT_EQ(setAttribute(number, kAttrTrailingZeros, 1), kStatusNoError);
    EXPECT_EQ(setAttribute(number, kAttrLeadingZero, 0), kStatusNoError);
    EXPECT_EQ(number->m_explicit,
              kExplicitNegativeNumberFormat | kExplicitFractionalDigits | kExplicitTrailingZeros | kExplicitLeadingZero);
    EXPECT_EQ(format(number, -0.5), u"(.50)");
}

TEST_F(NumberFormatEngineTest, SymbolTextsAreValidatedBeforeTheyAreStored)
{
    NumberFormatEngine* currency = open(kCurrencyStyle, "en-US");
    ASSERT_TRUE(currency);
    struct Case {
        int32_t symbol;
        std::u16string text;
        BackendStatus status;
    };
    const Case cases[] = {
        {kSymbolCurrencyISOCode, u"eur", kStatusIllegalArgument},
        {kSymbolCurrencyISOCode, u"EURO", kStatusIllegalArgument},
        {kSymbolDecimalSeparator, u"", kStatusIllegalArgument},
        {kSymbolMinusSign, u"----", kStatusIllegalArgument},
        {kSymbolCurrencySymbol, std::u16string(128, u'x'), kStatusIllegalArgument},
        {7, u"x", kStatusIllegalArgument},
        {kSymbolGroupingSeparator, u"", kStatusNoError},
        {kSymbolCurrencySymbol, std::u16string(127, u'x'), kStatusNoError},
        {kSymbolCurrencyISOCode, u"EUR", kStatusNoError},
    };
    for (const Case& c : cases) {
        BackendStatus status = -1;
        numberFormatSetSymbol(currency, c.symbol, c.text.data(), static_cast<int32_t>(c.text.size()), &status);
        EXPECT_EQ(status, c.status) << c.symbol << " " << c.text.size();
    }
    EXPECT_EQ(symbol(currency, kSymbolCurrencyISOCode), u"EUR");
    EXPECT_EQ(format(currency, 3), u"EUR\u00A03.00");
}

TEST_F(NumberFormatEngineTest, GroupingPatternsAreCheckedAndSizeTheGroups)
{
    NumberFormatEngine* number = open(kNumberStyle, "en-US");
    ASSERT_TRUE(number);
    struct Case {
        const char16_t* pattern;
        BackendStatus status;
        const char16_t* formatted;  // of 1234567 after the set
    };
    const Case cases[] = {
        {u"3;2;*", kStatusNoError, u"12,34,567"},
        {u"3;2;", kStatusIllegalArgument, u"12,34,567"},
        {u"10;*", kStatusIllegalArgument, u"12,34,567"},
        {u"3*", kStatusIllegalArgument, u"12,34,567"},
        {u"0;*", kStatusIllegalArgument, u"12,34,567"},
        {u"", kStatusIllegalArgument, u"12,34,567"},
        {u"3", kStatusNoError, u"1234,567"},
        {u"3;*", kStatusNoError, u"1,234,567"},
        {u"3;2;1", kStatusNoError, u"12,34,567"},
        // A lone * keeps the sizes the formatter has.
        {u"*", kStatusNoError, u"12,34,567"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setText(number, kTextAttrGroupingPattern, c.pattern), c.status) << std::u16string(c.pattern).size();
        EXPECT_TRUE(format(number, 1234567) == c.formatted) << std::u16string(c.pattern).size();
    }
    // A lone * on a fresh engine formats with the locale's grouping.
    NumberFormatEngine* fresh = open(kNumberStyle, "en-US");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(setText(fresh, kTextAttrGroupingPattern, u"*"), kStatusNoError);
    EXPECT_EQ(format(fresh, 1234567), u"1,234,567");
}

TEST_F(NumberFormatEngineTest, DigitsTypeSubstitutesEveryOutputDigit)
{
    NumberFormatEngine* number = open(kNumberStyle, "en-US");
    ASSERT_TRUE(number);
    EXPECT_EQ(setAttribute(number, kAttrDigitsType, 0x0966), kStatusNoError);
    EXPECT_EQ(format(number, 1234.5), u"\u0967,\u0968\u0969\u096A.\u096B");
    EXPECT_EQ(setAttribute(number, kAttrDigitsType, 0x104A0), kStatusNoError);
    EXPECT_EQ(format(number, 20), u"\U000104A2\U000104A0");
    EXPECT_EQ(attribute(number, kAttrDigitsType), 0x104A0);
}

TEST_F(NumberFormatEngineTest, SymbolFormatShowsTheSymbolOnceAndTheISOCodeAfter)
{
    NumberFormatEngine* currency = open(kCurrencyStyle, "en-US");
    ASSERT_TRUE(currency);
    EXPECT_EQ(format(currency, 5, false), u"$5.00");
    EXPECT_EQ(format(currency, 5, true), u"USD\u00A05.00");
    BackendStatus status = -1;
    numberFormatSetAttribute(currency, kAttrNegativeCurrencyFormat, 0, &status);
    EXPECT_EQ(status, kStatusNoError);
    numberFormatSetAttribute(currency, kAttrPositiveCurrencyFormat, 3, &status);
    EXPECT_EQ(status, kStatusNoError);
    EXPECT_EQ(format(currency, -5, false), u"($5.00)");
    EXPECT_EQ(format(currency, 5, false), u"5.00 $");
    EXPECT_EQ(format(currency, 5, true), u"5.00 USD");
}

TEST_F(NumberFormatEngineTest, FormatFollowsTheBufferProtocol)
{
    NumberFormatEngine* number = open(kNumberStyle, "en-US");
    ASSERT_TRUE(number);
    BackendStatus status = -1;
    // "1,234.5": 7 units.
    EXPECT_EQ(numberFormatFormatDouble(number, 1234.5, true, nullptr, 0, &status), 8);
    EXPECT_EQ(status, kStatusNoError);
    char16_t buffer[16] = {};
    EXPECT_EQ(numberFormatFormatDouble(number, 1234.5, true, buffer, 7, &status), 0);
    EXPECT_EQ(status, kStatusBufferOverflow);
    EXPECT_EQ(numberFormatFormatDouble(number, 1234.5, true, nullptr, 8, &status), 0);
    EXPECT_EQ(status, kStatusIllegalArgument);
    EXPECT_EQ(numberFormatFormatDouble(nullptr, 1, true, buffer, 8, &status), 0);
    EXPECT_EQ(status, kStatusIllegalArgument);
    EXPECT_EQ(numberFormatFormatInt(number, -42, buffer, 16, &status), 4);
    EXPECT_EQ(std::u16string(buffer), u"-42");
    EXPECT_EQ(numberFormatFormatUint(number, 4000000000u, buffer, 16, &status), 14);
    EXPECT_EQ(std::u16string(buffer), u"4,000,000,000");
    // With a substitution the query answers room for every unit as a pair.
    EXPECT_EQ(setAttribute(number, kAttrDigitsType, 0x0966), kStatusNoError);
    EXPECT_EQ(numberFormatFormatDouble(number, 1234.5, true, nullptr, 0, &status), 17);
}

TEST_F(NumberFormatEngineTest, OpenRefusesAnUnknownStyleAndNamesItsLocales)
{
    BackendStatus status = -1;
    EXPECT_EQ(numberFormatOpen(3, nullptr, &status), nullptr);
    EXPECT_EQ(status, kStatusIllegalArgument);
    NumberFormatEngine* number = open(kNumberStyle, "en-US");
    ASSERT_TRUE(number);
    LocaleRecord* actual = numberFormatGetLocaleName(number, kLocaleActual, &status);
    ASSERT_NE(actual, nullptr);
    EXPECT_STREQ(actual->m_name, "en-US");
    localeRecordClose(actual);
    LocaleEnumeration* locales = numberFormatAvailableLocales(&status);
    ASSERT_NE(locales, nullptr);
    EXPECT_TRUE(localeEnumerationNext(locales, &status));
    localeEnumerationClose(locales);
}

} // namespace
