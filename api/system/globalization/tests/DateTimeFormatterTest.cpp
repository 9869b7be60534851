// DateTimeFormatter and its style classes over both real libraries, on an available-locale
// list of the tests' own (en-US, de-DE, ja-JP; the current locale en-US): the constants,
// styles and patterns, formatting of Dates in local and universal time, the name lists
// and the first weekday, and ICU's own formatter as the oracle of the text.
#include "testsupport/PlayerApiTest.h"

#include "api/system/globalization/DateTimeFormatterObject.h"
#include "api/system/globalization/backend/LocaleMatch.h"
#include "platform/LocaleServices.h"

#include "vm/builtins/DateClass.h"
#include "vm/builtins/DateObject.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/String.h"

#include <unicode/udat.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

// TZ for the length of one test, the old value put back after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_saved = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_saved;
};

class DateTimeFormatterTest : public PlayerApiTest {
protected:
    DateTimeFormatterTest()
    {
        globalization::releaseAvailableLocales();
        platform::LocaleServicesOverrides overrides;
        overrides.availableIdentifiers = std::vector<std::string>{"en_US", "de_DE", "ja_JP"};
        overrides.currentIdentifier = "en_US";
        m_overrides.emplace(std::move(overrides));
    }
    ~DateTimeFormatterTest() override { globalization::releaseAvailableLocales(); }

    static std::string text(const String* s) { return s ? coretest::text(s) : "<null>"; }
    std::string text(Atom value) { return isString(value) ? text(atomPtr<String>(value)) : "<not a string>"; }

    template <class Body>
    int32_t thrown(Body&& body)
    {
        m_lastThrown = asMovie(std::forward<Body>(body));
        return errorIdOf(m_lastThrown);
    }
    std::string thrownMessage() { return m_lastThrown ? text(core.atomToString(m_lastThrown->atom())) : ""; }

    String* constant(uint32_t cid, const char* name)
    {
        Atom value = undefinedAtom;
        ScriptObject* cls = toplevel->getPlayerClass(cid);
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(cls->atom(), str(name)); }), nullptr) << name;
        return isString(value) ? atomPtr<String>(value) : nullptr;
    }
    String* style(const char* name) { return constant(pg::cid::DateTimeStyle, name); }
    String* nameStyle(const char* name) { return constant(pg::cid::DateTimeNameStyle, name); }
    String* context(const char* name) { return constant(pg::cid::DateTimeNameContext, name); }

    DateTimeFormatterObject* formatter(const char* name)
    {
        return static_cast<DateTimeFormatterObject*>(constructWith(pg::cid::DateTimeFormatter, "S", str(name)));
    }
    DateTimeFormatterObject* formatter(const char* name, String* dateStyle, String* timeStyle)
    {
        return static_cast<DateTimeFormatterObject*>(
            constructWith(pg::cid::DateTimeFormatter, "SSS", str(name), dateStyle, timeStyle));
    }
    DateObject* date(double timeValue)
    {
        return static_cast<DateClass*>(toplevel->dateClass())->newDate(timeValue);
    }
    // The AS3 method `name` of the formatter with one Date.
    std::string call(DateTimeFormatterObject* object, const char* name, DateObject* value)
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = toplevel->callPublicMethod(object->atom(), str(name), "o", value); }),
                  nullptr)
            << name;
        return text(result);
    }
    std::vector<std::string> texts(const ScriptObject* vector)
    {
        std::vector<std::string> out;
        const auto* list = static_cast<const ObjectVectorObject*>(vector);
        for (uint32_t i = 0; list && i < list->length(); ++i)
            out.push_back(text(list->getUintProperty(i)));
        return out;
    }

    // A name list, asked as the movie's code.
    std::vector<std::string> names(DateTimeFormatterObject* object, bool months, String* style, String* context)
    {
        ScriptObject* list = nullptr;
        EXPECT_EQ(asMovie([&] {
                      list = months ? object->getMonthNames(style, context) : object->getWeekdayNames(style, context);
                  }),
                  nullptr);
        return texts(list);
    }

    std::optional<platform::ScopedLocaleServicesOverrides> m_overrides;
    ExceptionRecord* m_lastThrown = nullptr;
};

TEST_F(DateTimeFormatterTest, StyleClassesHoldTheirConstants)
{
    struct Case {
        uint32_t cid;
        const char* name;
        const char* value;
    } const cases[] = {
        {pg::cid::DateTimeStyle, "CUSTOM", "custom"},
        {pg::cid::DateTimeStyle, "LONG", "long"},
        {pg::cid::DateTimeStyle, "MEDIUM", "medium"},
        {pg::cid::DateTimeStyle, "SHORT", "short"},
        {pg::cid::DateTimeStyle, "NONE", "none"},
        {pg::cid::DateTimeNameStyle, "FULL", "full"},
        {pg::cid::DateTimeNameStyle, "LONG_ABBREVIATION", "longAbbreviation"},
        {pg::cid::DateTimeNameStyle, "SHORT_ABBREVIATION", "shortAbbreviation"},
        {pg::cid::DateTimeNameContext, "FORMAT", "format"},
        {pg::cid::DateTimeNameContext, "STANDALONE", "standalone"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(constant(c.cid, c.name)), c.value) << c.name;
}

TEST_F(DateTimeFormatterTest, ConstructorDefaultsToLongAndRefusesCustomAndUnknownStyles)
{
    DateTimeFormatterObject* byName = formatter("en-US");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(text(byName->getDateStyle()), "long");
    EXPECT_EQ(text(byName->getTimeStyle()), "long");
    EXPECT_EQ(text(byName->get_actualLocaleIDName()), "en-US");

    auto* cls = toplevel->getPlayerClass(pg::cid::DateTimeFormatter);
    struct Case {
        const char* what;
        String* locale;
        String* dateStyle;
        String* timeStyle;
        int32_t error;
        const char* named;
    } const cases[] = {
        {"custom", str("en-US"), style("CUSTOM"), style("LONG"), 2007, "Constructor Failed"},
        {"no locale", nullptr, style("LONG"), style("LONG"), 2007, "requestedLocaleIDName"},
        {"no date style", str("en-US"), nullptr, style("LONG"), 2007, "dateStyle"},
        {"no time style", str("en-US"), style("LONG"), nullptr, 2007, "timeStyle"},
        {"bogus", str("en-US"), str("bogus"), style("LONG"), 2008, "DateTimeFormatterStyle"},
        {"long built at run time", str("en-US"), style("LONG"), core.newStringLatin1("long"), 2008,
         "DateTimeFormatterStyle"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thrown([&] { toplevel->constructObject(cls, "SSS", c.locale, c.dateStyle, c.timeStyle); }), c.error)
            << c.what;
        EXPECT_NE(thrownMessage().find(c.named), std::string::npos) << c.what << ": " << thrownMessage();
    }
}

TEST_F(DateTimeFormatterTest, StylesAndPatternsReadBack)
{
    DateTimeFormatterObject* object = formatter("en-US", style("MEDIUM"), style("NONE"));
    ASSERT_NE(object, nullptr);
    object->setDateTimeStyles(style("CUSTOM"), style("SHORT"));
    EXPECT_EQ(text(object->get_lastOperationStatus()), "illegalArgumentError");
    EXPECT_EQ(text(object->getDateStyle()), "medium");
    EXPECT_EQ(text(object->getTimeStyle()), "none");
    EXPECT_EQ(text(object->getDateTimePattern()), "MMM d, y");

    object->setDateTimePattern(str("EEEE, d 'de' MMMM"));
    EXPECT_EQ(text(object->get_lastOperationStatus()), "noError");
    EXPECT_EQ(text(object->getDateStyle()), "custom");
    EXPECT_EQ(text(object->getTimeStyle()), "custom");
    EXPECT_EQ(text(object->getDateTimePattern()), "EEEE, d 'de' MMMM");
    object->setDateTimePattern(str("d tag"));
    EXPECT_EQ(text(object->get_lastOperationStatus()), "patternSyntaxError");
    EXPECT_EQ(text(object->getDateTimePattern()), "EEEE, d 'de' MMMM");

    // A pattern too long for the stack buffer comes back whole through the large block.
    const std::string longPattern = "d" + std::string(200, '-');
    object->setDateTimePattern(str(longPattern.c_str()));
    EXPECT_EQ(text(object->getDateTimePattern()), longPattern);
    EXPECT_EQ(text(object->get_lastOperationStatus()), "noError");
    const std::string formatted = call(object, "formatUTC", date(0));
    EXPECT_EQ(formatted, "1" + std::string(200, '-'));
}

TEST_F(DateTimeFormatterTest, FormatReadsLocalOrUniversalFieldsWithoutMilliseconds)
{
    ScopedTimeZone zone("Etc/GMT+5");
    DateTimeFormatterObject* object = formatter("en-US");
    ASSERT_NE(object, nullptr);
    object->setDateTimePattern(str("y-MM-dd HH:mm:ss.SSS"));
    // 2024-03-09 17:04:59.789 universal time.
    DateObject* moment = date(1710003899789.0);
    EXPECT_EQ(call(object, "formatUTC", moment), "2024-03-09 17:04:59.000");
    EXPECT_EQ(call(object, "format", moment), "2024-03-09 12:04:59.000");
    EXPECT_EQ(text(object->get_lastOperationStatus()), "noError");

    EXPECT_EQ(call(object, "format", date(std::nan(""))), "");
    EXPECT_EQ(text(object->get_lastOperationStatus()), "illegalArgumentError");
    EXPECT_EQ(thrown([&] { object->formatImplementation(nullptr, false); }), 2007);
    EXPECT_NE(thrownMessage().find("dateTime"), std::string::npos) << thrownMessage();
}

TEST_F(DateTimeFormatterTest, NameListsBySelectionAndTheirDefaults)
{
    DateTimeFormatterObject* object = formatter("en-US");
    ASSERT_NE(object, nullptr);
    const auto fullFormat = names(object, false, nameStyle("FULL"), context("FORMAT"));
    EXPECT_EQ(fullFormat, names(object, false, nameStyle("FULL"), context("STANDALONE")));
    ASSERT_EQ(fullFormat.size(), 7u);
    EXPECT_EQ(fullFormat[0], "Sunday");
    const auto shortMonths = names(object, true, nameStyle("SHORT_ABBREVIATION"), context("FORMAT"));
    EXPECT_EQ(shortMonths, names(object, true, nameStyle("LONG_ABBREVIATION"), context("STANDALONE")));
    ASSERT_EQ(shortMonths.size(), 12u);
    EXPECT_EQ(shortMonths[0], "Jan");
    const auto veryShort = names(object, false, nameStyle("SHORT_ABBREVIATION"), context("FORMAT"));
    ASSERT_EQ(veryShort.size(), 7u);
    EXPECT_EQ(veryShort[1], "M");

    Atom byDefault = undefinedAtom;
    Atom weekdaysByDefault = undefinedAtom;
    EXPECT_EQ(asMovie([&] {
                  byDefault = toplevel->callPublicMethod(object->atom(), str("getMonthNames"), "");
                  weekdaysByDefault = toplevel->callPublicMethod(object->atom(), str("getWeekdayNames"), "");
              }),
              nullptr);
    EXPECT_EQ(texts(atomPtr<ScriptObject>(byDefault)),
              names(object, true, nameStyle("FULL"), context("STANDALONE")));
    EXPECT_EQ(texts(atomPtr<ScriptObject>(weekdaysByDefault)), fullFormat);

    struct Case {
        const char* what;
        String* nameStyle;
        String* context;
        int32_t error;
        const char* named;
    } const cases[] = {
        {"other context", nameStyle("FULL"), str("sideways"), 2008, "invalid style or context"},
        {"context built at run time", nameStyle("FULL"), core.newStringLatin1("format"), 2008,
         "invalid style or context"},
        {"null name style", nullptr, context("FORMAT"), 2007, "nameStyle"},
        {"null context", nameStyle("FULL"), nullptr, 2007, "context"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thrown([&] { object->getMonthNames(c.nameStyle, c.context); }), c.error) << c.what;
        EXPECT_NE(thrownMessage().find(c.named), std::string::npos) << c.what << ": " << thrownMessage();
    }

    // Without stand-alone lists the format names stand in, with a warning.
    m_overrides.reset();
    platform::LocaleServicesOverrides overrides;
    overrides.availableIdentifiers = std::vector<std::string>{"en_US", "de_DE", "ja_JP"};
    overrides.currentIdentifier = "en_US";
    overrides.optionalNameListsAbsent = true;
    m_overrides.emplace(std::move(overrides));
    EXPECT_EQ(names(object, true, nameStyle("FULL"), context("STANDALONE")),
              names(object, true, nameStyle("FULL"), context("FORMAT")));
    names(object, true, nameStyle("FULL"), context("STANDALONE"));
    EXPECT_EQ(text(object->get_lastOperationStatus()), "usingFallbackWarning");
}

TEST_F(DateTimeFormatterTest, FirstWeekdayFollowsTheLocale)
{
    EXPECT_EQ(formatter("en-US")->getFirstWeekday(), 0);
    EXPECT_EQ(formatter("de-DE")->getFirstWeekday(), 1);
}

TEST_F(DateTimeFormatterTest, AvailableLocalesAreTheCalendarServices)
{
    auto* cls = static_cast<DateTimeFormatterClass*>(toplevel->getPlayerClass(pg::cid::DateTimeFormatter));
    ScriptObject* list = nullptr;
    EXPECT_EQ(asMovie([&] { list = cls->getAvailableLocaleIDNames(); }), nullptr);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"en-US", "de-DE", "ja-JP"}));
}

// formatUTC's text equals ICU's for the same locale, styles or pattern and a zero zone.
TEST_F(DateTimeFormatterTest, FormatAgreesWithTheIcuFormatter)
{
    struct Style {
        const char* name;
        UDateFormatStyle icu;
    } const styles[] = {{"LONG", UDAT_LONG}, {"MEDIUM", UDAT_MEDIUM}, {"SHORT", UDAT_SHORT}, {"NONE", UDAT_NONE}};
    const char* const locales[][2] = {{"en-US", "en_US"}, {"de-DE", "de_DE"}, {"ja-JP", "ja_JP"}};
    const char16_t* const custom = u"EEEE, d. MMMM y HH:mm:ss";
    const double moment = 1710003899000.0;
    auto icuFormat = [&](const char* locale, UDateFormatStyle dateStyle, UDateFormatStyle timeStyle,
                         const char16_t* pattern) {
        UErrorCode status = U_ZERO_ERROR;
        UDateFormat* icu = udat_open(timeStyle, dateStyle, locale, u"GMT", -1, pattern, -1, &status);
        char16_t buffer[256] = {};
        udat_format(icu, moment, buffer, 256, nullptr, &status);
        udat_close(icu);
        EXPECT_TRUE(U_SUCCESS(status)) << locale;
        return text(core.newStringUTF16(buffer));
    };
    for (const auto& locale : locales) {
        for (const Style& dateStyle : styles) {
            for (const Style& timeStyle : styles) {
                DateTimeFormatterObject* object =
                    formatter(locale[0], style(dateStyle.name), style(timeStyle.name));
                ASSERT_NE(object, nullptr);
                const std::string expected = dateStyle.icu == UDAT_NONE && timeStyle.icu == UDAT_NONE
                                                 ? std::string()
                                                 : icuFormat(locale[1], dateStyle.icu, timeStyle.icu, nullptr);
                if (expected.empty())
                    continue;
                EXPECT_EQ(call(object, "formatUTC", date(moment)), expected)
                    << locale[0] << " " << dateStyle.name << "/" << timeStyle.name;
            }
        }
        DateTimeFormatterObject* object = formatter(locale[0]);
        object->setDateTimePattern(core.newStringUTF16(custom));
        EXPECT_EQ(call(object, "formatUTC", date(moment)), icuFormat(locale[1], UDAT_PATTERN, UDAT_PATTERN, custom))
            << locale[0];
    }
}

} // namespace
} // namespace ovrik::test
