#include "api/system/globalization/backend/DateFormatEngine.h"
#include "api/system/globalization/backend/LocaleMatch.h"

#include "testsupport/ProcessHeapTest.h"

// The oracle: ICU's own date formatter, opened once with the same styles or pattern,
// locale and zone.
#include <unicode/ucal.h>
#include <unicode/udat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace globalization;

std::string narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

class DateFormatEngineTest : public vello::test::ProcessHeapTest {
protected:
    DateFormatEngineTest()
    {
        platform::LocaleServicesOverrides overrides;
        overrides.availableIdentifiers = std::vector<std::string>{"en_US", "de_DE", "ja_JP"};
        overrides.currentIdentifier = "en_US";
        m_overrides.emplace(std::move(overrides));
    }
    ~DateFormatEngineTest() override
    {
        for (DateFormatEngine* engine : m_engines)
            dateFormatClose(engine);
        m_overrides.reset();
        releaseAvailableLocales();
    }

    DateFormatEngine* open(const char* name, int32_t dateStyle = kDateStyleLong, int32_t timeStyle = kDateStyleLong)
    {
        BackendStatus status = -1;
        LocaleRecord* requested = localeRecordOpen(name, &status);
        DateFormatEngine* engine = dateFormatOpen(dateStyle, timeStyle, requested, &status);
        localeRecordClose(requested);
        EXPECT_NE(engine, nullptr) << name;
        m_engines.push_back(engine);
        return engine;
    }

    static std::u16string pattern(const DateFormatEngine* engine)
    {
        char16_t buffer[kDatePatternCapacity];
        BackendStatus status = -1;
        dateFormatGetPattern(engine, buffer, kDatePatternCapacity, &status);
        EXPECT_EQ(status, kStatusNoError);
        return buffer;
    }

    static std::u16string format(const DateFormatEngine* engine, const CalendarTime& time, BackendStatus* status)
    {
        char16_t buffer[256] = {u'#', 0};
        const int32_t size = dateFormatFormat(engine, &time, buffer, 256, status);
        return size == 0 ? std::u16string(u"<none>") : std::u16string(buffer);
    }

    std::optional<platform::ScopedLocaleServicesOverrides> m_overrides;
    std::vector<DateFormatEngine*> m_engines;
};

TEST_F(DateFormatEngineTest, SetPatternChecksCutsAndClosesAsTheLetterTableSays)
{
    const std::u16string longest = u"d" + std::u16string(254, u'-');
    const std::u16string tooLong = u"d" + std::u16string(255, u'-');
    const std::u16string fullAndOpen = u"'" + std::u16string(254, u'x');
    struct Case {
        std::u16string text;
        BackendStatus status;
        const char16_t* stored;  // null: the old settings stay
    } const cases[] = {
        {u"y-MM-dd 'at' HH:mm", kStatusNoError, u"y-MM-dd 'at' HH:mm"},
        {u"y-MM-dd at HH:mm", kStatusPatternSyntax, nullptr},
        {u"EEEEEEE,d", kStatusUsingFallback, u"EEEE,d"},
        {u"MMMMMM", kStatusUsingFallback, u"MMMM"},
        {u"yyyyyy", kStatusUsingFallback, u"yyyyy"},
        {u"EEEEE", kStatusNoError, u"EEEEE"},
        {u"'MMMMMMMM'", kStatusNoError, u"'MMMMMMMM'"},
        {u"d 'o''clock", kStatusUsingFallback, u"d 'o''clock'"},
        {u"d \u00e9t\u00e9", kStatusPatternSyntax, nullptr},
        {u"d \u00e9", kStatusNoError, u"d \u00e9"},
        {longest, kStatusNoError, nullptr},
        {tooLong, kStatusPatternSyntax, nullptr},
        {fullAndOpen, kStatusBufferOverflow, u""},
    };
    for (const Case& c : cases) {
        DateFormatEngine* engine = open("en-US", kDateStyleShort, kDateStyleMedium);
        const std::u16string before = pattern(engine);
        BackendStatus status = 99;
        dateFormatSetPattern(engine, c.text.c_str(), -1, &status);
        SCOPED_TRACE(narrow(c.text));
        EXPECT_EQ(status, c.status);
        if (c.status == kStatusPatternSyntax) {
            EXPECT_EQ(engine->m_dateStyle, kDateStyleShort);
            EXPECT_EQ(engine->m_timeStyle, kDateStyleMedium);
            EXPECT_EQ(pattern(engine), before);
            continue;
        }
        EXPECT_EQ(engine->m_dateStyle, kDateStyleCustom);
        EXPECT_EQ(engine->m_timeStyle, kDateStyleCustom);
        EXPECT_EQ(pattern(engine), c.stored ? std::u16string(c.stored) : c.text);
    }
}

TEST_F(DateFormatEngineTest, StylesAreCheckedAndEmptyThePattern)
{
    BackendStatus status = -1;
    EXPECT_EQ(dateFormatOpen(kDateStyleCustom, kDateStyleLong, nullptr, &status), nullptr);
    EXPECT_EQ(status, kStatusIllegalArgument);
    EXPECT_EQ(dateFormatOpen(kDateStyleLong, 5, nullptr, &status), nullptr);
    EXPECT_EQ(status, kStatusIllegalArgument);

    DateFormatEngine* engine = open("en-US");
    dateFormatSetPattern(engine, u"d", -1, &status);
    dateFormatSetStyles(engine, kDateStyleCustom, kDateStyleShort, &status);
    EXPECT_EQ(status, kStatusIllegalArgument);
    EXPECT_EQ(pattern(engine), u"d");
    dateFormatSetStyles(engine, kDateStyleLong, kDateStyleNone, &status);
    EXPECT_EQ(status, kStatusNoError);
    EXPECT_EQ(engine->m_pattern[0], 0);
    EXPECT_EQ(dateFormatGetAttribute(engine, kDateAttributeDateStyle, &status), kDateStyleLong);
    EXPECT_EQ(dateFormatGetAttribute(engine, kDateAttributeTimeStyle, &status), kDateStyleNone);
    EXPECT_EQ(dateFormatGetAttribute(engine, 3, &status), -1);
    EXPECT_EQ(status, kStatusIllegalArgument);
    // The long date alone.
    EXPECT_EQ(pattern(engine), u"MMMM d, y");
}

TEST_F(DateFormatEngineTest, TextResultsFollowTheBufferProtocol)
{
    DateFormatEngine* engine = open("en-US", kDateStyleLong, kDateStyleNone);
    BackendStatus status = -1;
    EXPECT_EQ(dateFormatGetPattern(engine, nullptr, 0, &status), 10);
    EXPECT_EQ(status, kStatusNoError);
    char16_t small[10] = {u'#'};
    EXPECT_EQ(dateFormatGetPattern(engine, small, 9, &status), 0);
    EXPECT_EQ(status, kStatusBufferOverflow);
    EXPECT_EQ(dateFormatGetPattern(engine, nullptr, 10, &status), 0);
    EXPECT_EQ(status, kStatusIllegalArgument);
    EXPECT_EQ(dateFormatGetPattern(nullptr, small, 10, &status), 0);
    EXPECT_EQ(status, kStatusIllegalArgument);
    dateFormatSetPattern(engine, u"d", -1, nullptr);  // a null status: nothing happens
    EXPECT_NE(engine->m_dateStyle, kDateStyleCustom);
}

TEST_F(DateFormatEngineTest, FormatTakesYears1601To30827)
{
    DateFormatEngine* engine = open("en-US");
    BackendStatus status = -1;
    dateFormatSetPattern(engine, u"y-MM-dd HH:mm:ss", -1, &status);
    struct Case {
        int32_t year;
        BackendStatus status;
        const char16_t* text;
    } const cases[] = {
        {1600, kStatusIllegalArgument, u"<none>"},
        {1601, kStatusNoError, u"1601-02-03 04:05:06"},
        {30827, kStatusNoError, u"30827-02-03 04:05:06"},
        {30828, kStatusIllegalArgument, u"<none>"},
    };
    for (const Case& c : cases) {
        const CalendarTime time{c.year, 2, 3, 4, 5, 6, 1};
        EXPECT_EQ(format(engine, time, &status), c.text) << c.year;
        EXPECT_EQ(status, c.status) << c.year;
    }
    EXPECT_EQ(dateFormatFormat(engine, nullptr, nullptr, 0, &status), 0);
    EXPECT_EQ(status, kStatusIllegalArgument);
}

TEST_F(DateFormatEngineTest, LocalTimeIsReadInTheDefaultZone)
{
    const char* old = std::getenv("TZ");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TZ", "Etc/GMT+5", 1);
    DateFormatEngine* engine = open("en-US");
    BackendStatus status = -1;
    dateFormatSetPattern(engine, u"HH:mm Z", -1, &status);
    EXPECT_EQ(format(engine, CalendarTime{2020, 6, 1, 12, 30, 0, 0}, &status), u"12:30 -0500");
    EXPECT_EQ(format(engine, CalendarTime{2020, 6, 1, 12, 30, 0, 1}, &status), u"12:30 +0000");
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
}

TEST_F(DateFormatEngineTest, NamesCountIndexAndFallBackWhereOptionalListsAreMissing)
{
    DateFormatEngine* engine = open("en-US");
    auto name = [&](int32_t kind, int32_t index, BackendStatus* status) {
        char16_t buffer[64] = {};
        dateFormatGetSymbol(engine, kind, index, buffer, 64, status);
        return std::u16string(buffer);
    };
    BackendStatus status = -1;
    EXPECT_EQ(dateFormatCountSymbols(engine, kDateSymbolMonths, &status), 12);
    EXPECT_EQ(dateFormatCountSymbols(engine, kDateSymbolWeekdays, &status), 7);
    EXPECT_EQ(name(kDateSymbolWeekdays, 0, &status), u"Sunday");
    EXPECT_EQ(name(kDateSymbolShortMonths, 11, &status), u"Dec");
    EXPECT_EQ(name(kDateSymbolMonths, 12, &status), u"");
    EXPECT_EQ(status, kStatusIndexOutOfBounds);
    EXPECT_EQ(dateFormatCountSymbols(engine, 7, &status), -1);
    EXPECT_EQ(status, kStatusIllegalArgument);
    EXPECT_EQ(name(kDateSymbolVeryShortStandaloneWeekdays, 1, &status), u"M");
    EXPECT_EQ(status, kStatusNoError);

    m_overrides.reset();
    platform::LocaleServicesOverrides overrides;
    overrides.availableIdentifiers = std::vector<std::string>{"en_US", "de_DE", "ja_JP"};
    overrides.currentIdentifier = "en_US";
    overrides.optionalNameListsAbsent = true;
    m_overrides.emplace(std::move(overrides));
    EXPECT_EQ(dateFormatCountSymbols(engine, kDateSymbolStandaloneMonths, &status), 12);
    EXPECT_EQ(status, kStatusUsingFallback);
    EXPECT_EQ(name(kDateSymbolStandaloneMonths, 0, &status), u"January");
    EXPECT_EQ(status, kStatusUsingFallback);
    EXPECT_EQ(name(kDateSymbolVeryShortStandaloneWeekdays, 1, &status), u"Mon");
    EXPECT_EQ(status, kStatusUsingFallback);
}

TEST_F(DateFormatEngineTest, FirstWeekdayAndLocaleNames)
{
    BackendStatus status = -1;
    EXPECT_EQ(dateFormatGetAttribute(open("en-US"), kDateAttributeFirstWeekday, &status), 0);
    EXPECT_EQ(dateFormatGetAttribute(open("de-DE"), kDateAttributeFirstWeekday, &status), 1);
    DateFormatEngine* engine = open("de-AT");
    LocaleRecord* actual = dateFormatGetLocaleName(engine, kLocaleActual, &status);
    LocaleRecord* requested = dateFormatGetLocaleName(engine, kLocaleRequested, &status);
    ASSERT_NE(actual, nullptr);
    ASSERT_NE(requested, nullptr);
    EXPECT_STREQ(actual->m_name, "de-DE");
    EXPECT_STREQ(requested->m_name, "de-AT");
    localeRecordClose(actual);
    localeRecordClose(requested);
}

// Our text equals ICU's for the same locale, styles or pattern and zone.
TEST_F(DateFormatEngineTest, FormatAgreesWithTheIcuFormatter)
{
    struct Styles {
        int32_t ours;
        UDateFormatStyle icu;
    } const styles[] = {
        {kDateStyleLong, UDAT_LONG},
        {kDateStyleMedium, UDAT_MEDIUM},
        {kDateStyleShort, UDAT_SHORT},
        {kDateStyleNone, UDAT_NONE},
    };
    const char* const locales[][2] = {{"en-US", "en_US"}, {"de-DE", "de_DE"}, {"ja-JP", "ja_JP"}};
    const char16_t* const custom = u"EEEE, d. MMMM y 'um' HH:mm:ss";
    const CalendarTime time{2024, 3, 9, 17, 4, 59, 1};
    UErrorCode error = U_ZERO_ERROR;
    UCalendar* calendar = ucal_open(u"GMT", -1, "en_US", UCAL_GREGORIAN, &error);
    ucal_clear(calendar);
    ucal_setDateTime(calendar, 2024, UCAL_MARCH, 9, 17, 4, 59, &error);
    const UDate moment = ucal_getMillis(calendar, &error);
    ucal_close(calendar);
    ASSERT_TRUE(U_SUCCESS(error));

    auto icuFormat = [&](const char* locale, UDateFormatStyle date, UDateFormatStyle timeStyle,
                         const char16_t* pattern) {
        UErrorCode status = U_ZERO_ERROR;
        UDateFormat* formatter = udat_open(timeStyle, date, locale, u"GMT", -1, pattern, -1, &status);
        char16_t buffer[256] = {};
        udat_format(formatter, moment, buffer, 256, nullptr, &status);
        udat_close(formatter);
        EXPECT_TRUE(U_SUCCESS(status)) << locale;
        return std::u16string(buffer);
    };
    for (const auto& locale : locales) {
        for (const Styles& date : styles) {
            for (const Styles& timeStyle : styles) {
                if (date.ours == kDateStyleNone && timeStyle.ours == kDateStyleNone)
                    continue;
                DateFormatEngine* engine = open(locale[0], date.ours, timeStyle.ours);
                BackendStatus status = -1;
                EXPECT_EQ(format(engine, time, &status), icuFormat(locale[1], date.icu, timeStyle.icu, nullptr))
                    << locale[0] << " " << date.ours << "/" << timeStyle.ours;
                EXPECT_EQ(status, kStatusNoError);
            }
        }
        DateFormatEngine* engine = open(locale[0]);
        BackendStatus status = -1;
        dateFormatSetPattern(engine, custom, -1, &status);
        EXPECT_EQ(format(engine, time, &status), icuFormat(locale[1], UDAT_PATTERN, UDAT_PATTERN, custom))
            << locale[0];
    }
}

} // namespace
