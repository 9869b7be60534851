#include "platform/DateFormatter.h"
#include "platform/LocaleServices.h"
#include "platform/NumberFormatter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

using platform::PlatformLocale;

std::string narrow(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text)
        bytes += unit < 0x80 ? char(unit) : '?';
    return bytes;
}

TEST(LocaleServicesTest, OffersIcusLocalesInItsOwnSpelling)
{
    const std::vector<std::string> ids = platform::availableLocaleIdentifiers();
    for (const char* id : {"en_US", "zh_Hant_TW", "es_419", "de_DE", "tr_TR"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

TEST(LocaleServicesTest, OverridesReplaceTheMachinesAnswersWhileInForce)
{
    {
        platform::ScopedLocaleServicesOverrides overrides({{{"en", "en_US"}}, "fr_CA", false, true});
        EXPECT_EQ(platform::availableLocaleIdentifiers(), (std::vector<std::string>{"en", "en_US"}));
        EXPECT_EQ(platform::currentLocaleIdentifier(), "fr_CA");
        EXPECT_EQ(PlatformLocale::current()->identifier(), "fr_CA");
        EXPECT_FALSE(platform::newerCalendarsAvailable());
        auto formatter = platform::DateFormatter::create(nullptr, platform::DateStyle::Long, platform::DateStyle::None);
        ASSERT_TRUE(formatter);
        EXPECT_FALSE(formatter->names(platform::DateNames::StandaloneMonths));
        EXPECT_FALSE(formatter->names(platform::DateNames::VeryShortStandaloneWeekdays));
        EXPECT_TRUE(formatter->names(platform::DateNames::Months));
    }
    EXPECT_EQ(platform::localeServicesOverrides(), nullptr);
    EXPECT_TRUE(platform::newerCalendarsAvailable());
    EXPECT_GT(platform::availableLocaleIdentifiers().size(), 2u);
}

// ICU reads the environment once, at its first use: the child process starts afresh.
TEST(LocaleServicesDeathTest, TheCLocaleIsIcusEnUsPosix)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("LC_ALL", "C", 1);
            std::exit(platform::currentLocaleIdentifier() == "en_US_POSIX" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(LocaleServicesTest, ComparesByLocaleUnderTheFlags)
{
    using namespace platform;
    struct Case {
        std::u16string a, b;
        uint32_t flags;
        int sign;
    };
    const Case cases[] = {
        {u"file10", u"file9", kCompareLocalized, -1},
        {u"file10", u"file9", kCompareLocalized | kCompareNumeric, 1},
        {u"a", u"A", kCompareLocalized, -1},
        {u"a", u"A", kCompareLocalized | kCompareCaseInsensitive, 0},
        {u"e", u"\u00E9", kCompareLocalized | kCompareCaseInsensitive, -1},
        {u"e", u"\u00C9", kCompareLocalized | kCompareDiacriticInsensitive, -1}, // case still counts
        {u"e", u"\u00C9", kCompareLocalized | kCompareDiacriticInsensitive | kCompareCaseInsensitive, 0},
        {u"AB", u"\uFF21\uFF22", kCompareLocalized | kCompareWidthInsensitive, 0},
        {u"AB", u"\uFF21\uFF22", kCompareLocalized, -1},
    };
    const Ref<PlatformLocale> enUS = PlatformLocale::create("en_US");
    for (const Case& c : cases) {
        const int result = compareText(c.a, c.b, c.flags, enUS.get());
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << narrow(c.a) << " " << narrow(c.b) << " " << c.flags;
        // A collator made once answers as the one-off comparison, on every reuse.
        const Ref<platform::TextCollator> collator = platform::TextCollator::create(c.flags, enUS.get());
        ASSERT_TRUE(collator);
        for (int use = 0; use < 2; ++use) {
            const int reused = collator->compare(c.a, c.b);
            EXPECT_EQ((reused > 0) - (reused < 0), c.sign) << narrow(c.a) << " " << narrow(c.b) << " " << c.flags;
        }
    }
    EXPECT_LT(compareText(u"file10", u"file9", kCompareLocalized, nullptr), 0);
}

TEST(LocaleServicesTest, MapsCaseByLocaleAndComposes)
{
    const platform::Ref<PlatformLocale> turkish = PlatformLocale::create("tr_TR");
    EXPECT_EQ(platform::uppercaseText(u"i", turkish.get()), u"\u0130");
    EXPECT_EQ(platform::uppercaseText(u"i", nullptr), u"I");
    EXPECT_EQ(platform::lowercaseText(u"I", turkish.get()), u"\u0131");
    EXPECT_EQ(platform::uppercaseText(u"stra\u00DFe", nullptr), u"STRASSE");
    EXPECT_EQ(platform::uppercaseText(u"", nullptr), u"");
    EXPECT_EQ(platform::composeText(u"e\u0301"), u"\u00E9");
    EXPECT_EQ(platform::composeText(u"abc"), u"abc");
    EXPECT_EQ(platform::composeUtf8Text("caf" "e\xCC\x81"), "caf\xC3\xA9");
    EXPECT_EQ(platform::composeUtf8Text("e\xCC"), "e\xCC") << "not UTF-8: kept as it is";
}

TEST(LocaleServicesTest, DateFormattersAnswerFromTheLocalesData)
{
    using platform::DateStyle;
    const platform::Ref<PlatformLocale> enUS = PlatformLocale::create("en_US");
    const platform::Ref<PlatformLocale> deDE = PlatformLocale::create("de_DE");
    auto longDate = platform::DateFormatter::create(enUS.get(), DateStyle::Long, DateStyle::None);
    auto shortDate = platform::DateFormatter::create(enUS.get(), DateStyle::Short, DateStyle::None);
    ASSERT_TRUE(longDate && shortDate);
    EXPECT_EQ(longDate->pattern(), u"MMMM d, y");
    EXPECT_EQ(shortDate->pattern(), u"M/d/yy");
    EXPECT_EQ(longDate->firstWeekday(), 1);
    EXPECT_EQ(platform::DateFormatter::create(deDE.get(), DateStyle::Short, DateStyle::None)->firstWeekday(), 2);

    const auto weekdays = longDate->names(platform::DateNames::Weekdays);
    ASSERT_TRUE(weekdays);
    ASSERT_EQ(weekdays->size(), 7u);
    EXPECT_EQ(weekdays->front(), u"Sunday");
    EXPECT_EQ(weekdays->back(), u"Saturday");
    for (auto list : {platform::DateNames::Months, platform::DateNames::StandaloneMonths,
                      platform::DateNames::ShortMonths}) {
        const auto months = longDate->names(list);
        ASSERT_TRUE(months);
        EXPECT_EQ(months->size(), 12u);
    }
    EXPECT_EQ(longDate->names(platform::DateNames::VeryShortStandaloneWeekdays)->front(), u"S");

    // A fixed zone reads and shows the fields unchanged; a set pattern replaces the style's.
    const platform::Ref<platform::TimeZone> utc = platform::TimeZone::fixedOffset(0);
    const double moment = utc->absoluteTime(2001, 1, 1, 0, 0, 0);
    EXPECT_EQ(moment, 978307200.0);
    longDate->setTimeZone(*utc);
    EXPECT_EQ(longDate->format(moment), u"January 1, 2001");
    longDate->setPattern(u"y-MM-dd HH:mm:ss");
    EXPECT_EQ(longDate->pattern(), u"y-MM-dd HH:mm:ss");
    EXPECT_EQ(longDate->format(utc->absoluteTime(1601, 2, 3, 4, 5, 6)), u"1601-02-03 04:05:06");
    const platform::Ref<platform::TimeZone> plusTwo = platform::TimeZone::fixedOffset(7200);
    EXPECT_EQ(plusTwo->absoluteTime(2001, 1, 1, 2, 0, 0), moment);
    ASSERT_TRUE(platform::TimeZone::defaultZone());
}

// A formatter made again for the same locale and styles is in the state it was made in,
// whatever pattern and zone the one released before it had; the default zone follows TZ.
TEST(LocaleServicesTest, FormattersMadeAgainStartFresh)
{
    using platform::DateStyle;
    const platform::Ref<PlatformLocale> enUS = PlatformLocale::create("en_US");
    const double moment = 978307200.0;
    auto first = platform::DateFormatter::create(enUS.get(), DateStyle::Medium, DateStyle::Medium);
    ASSERT_TRUE(first);
    const std::u16string made = first->format(moment);
    first->setPattern(u"y");
    first->setTimeZone(*platform::TimeZone::fixedOffset(-36000));
    first.reset();
    auto again = platform::DateFormatter::create(enUS.get(), DateStyle::Medium, DateStyle::Medium);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pattern(), u"MMM d, y, h:mm:ss\u202Fa");
    EXPECT_EQ(again->format(moment), made);
    // Released again before formatting: the zone it owes is still put back.
    again->setTimeZone(*platform::TimeZone::fixedOffset(-36000));
    again.reset();
    auto owing = platform::DateFormatter::create(enUS.get(), DateStyle::Medium, DateStyle::Medium);
    owing.reset();
    owing = platform::DateFormatter::create(enUS.get(), DateStyle::Medium, DateStyle::Medium);
    EXPECT_EQ(owing->format(moment), made);
    owing.reset();
    // Fixed offsets read their fields without a calendar, the same as one (and before the
    // Gregorian calendar, through it).
    const platform::Ref<platform::TimeZone> minusFive = platform::TimeZone::fixedOffset(-5 * 3600);
    EXPECT_EQ(minusFive->absoluteTime(2024, 2, 29, 23, 59, 59.5), 1709269199.5);
    EXPECT_EQ(minusFive->absoluteTime(1601, 1, 1, 0, 0, 0), -11644473600.0 + 5 * 3600);
    EXPECT_EQ(minusFive->absoluteTime(2001, 13, 1, 0, 0, 0), 1009843200.0 + 5 * 3600);
    auto other = platform::DateFormatter::create(enUS.get(), DateStyle::Long, DateStyle::None);
    EXPECT_EQ(other->pattern(), u"MMMM d, y");

    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Etc/GMT+5", 1);
    EXPECT_EQ(platform::TimeZone::defaultZone()->absoluteTime(2001, 1, 1, 0, 0, 0), moment + 5 * 3600);
    setenv("TZ", "Etc/GMT-2", 1);
    EXPECT_EQ(platform::TimeZone::defaultZone()->absoluteTime(2001, 1, 1, 0, 0, 0), moment - 2 * 3600);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
}

TEST(LocaleServicesTest, NumberFormattersAnswerFromTheLocalesData)
{
    using platform::NumberFormatter;
    using platform::NumberStyle;
    using platform::NumberText;
    const platform::Ref<PlatformLocale> enUS = PlatformLocale::create("en_US");
    const platform::Ref<PlatformLocale> deDE = PlatformLocale::create("de_DE");
    auto english = NumberFormatter::create(enUS.get(), NumberStyle::Decimal);
    auto german = NumberFormatter::create(deDE.get(), NumberStyle::Decimal);
    ASSERT_TRUE(english && german);
    english->setInteger(platform::NumberInteger::MaxFractionDigits, 3);
    german->setInteger(platform::NumberInteger::MaxFractionDigits, 3);
    EXPECT_EQ(english->format(1234567.891), u"1,234,567.891");
    EXPECT_EQ(german->format(1234567.891), u"1.234.567,891");
    EXPECT_EQ(english->format(int64_t(-9007199254740993)), u"-9,007,199,254,740,993");
    EXPECT_EQ(english->text(NumberText::DecimalSeparator), u".");
    EXPECT_EQ(german->text(NumberText::GroupingSeparator), u".");
    EXPECT_EQ(english->text(NumberText::ZeroSymbol), u"0");
    EXPECT_EQ(english->integer(platform::NumberInteger::GroupingSize), 3);
    EXPECT_EQ(english->integer(platform::NumberInteger::SecondaryGroupingSize), 0);
    EXPECT_EQ(english->integer(platform::NumberInteger::UseGroupingSeparator), 1);

    english->setInteger(platform::NumberInteger::SecondaryGroupingSize, 2);
    EXPECT_EQ(english->format(int64_t(1234567)), u"12,34,567");
    english->setText(NumberText::ZeroSymbol, u"\u0966");
    EXPECT_EQ(english->format(int64_t(10)), u"\u0967\u0966");

    auto currency = NumberFormatter::create(enUS.get(), NumberStyle::Currency);
    ASSERT_TRUE(currency);
    EXPECT_EQ(currency->text(NumberText::CurrencyCode), u"USD");
    EXPECT_EQ(currency->text(NumberText::CurrencySymbol), u"$");
    EXPECT_EQ(currency->text(NumberText::PositivePrefix), u"$");
    EXPECT_EQ(currency->integer(platform::NumberInteger::MaxFractionDigits), 2);
    EXPECT_TRUE(currency->setText(NumberText::CurrencyCode, u"EUR"));
    EXPECT_EQ(currency->text(NumberText::CurrencyCode), u"EUR");
    EXPECT_FALSE(currency->setText(NumberText::CurrencyCode, u"EURO"));
    currency->setRoundingIncrement(0);
    EXPECT_EQ(currency->roundingIncrement(), 0);
}

} // namespace
