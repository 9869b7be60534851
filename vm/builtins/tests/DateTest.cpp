// The calendar record: composing time values from fields, splitting them, the clip, the
// local zone and the seven text forms; and the parser that reads text back.
//
// Every expected value is written here, never computed by the test. Calendar values are
// worked out by hand from ECMA-262's algorithms (MakeDay, MakeTime, MakeDate, TimeClip,
// YearFromTime, WeekDay), whose day counts are those of the proleptic Gregorian calendar.
// Zone values come from the system's zone files as `zdump -v` lists them (offset and
// daylight flag per transition), applied by the record's own rules where they differ from
// ECMAScript's: the standard offset of the present moment for every date, a full hour of
// daylight saving, and the daylight state of the signed 32-bit second range's nearer end
// outside it. Each zone test runs on a virtual process clock standing at
// 2026-01-15T12:00:00Z, so "the present moment" is the same on every run.
#include "vm/builtins/Date.h"
#include "vm/builtins/DateClass.h"
#include "vm/core/UnitText.h"

#include "vm/builtins/tests/ZoneScope.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace ovrik::test {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::string text(const Date& date, int32_t index)
{
    char16_t buffer[Date::kTextCapacity];
    int32_t length = -1;
    if (!date.toString(buffer, index, length))
        return "(false, length " + std::to_string(length) + ")";
    std::string out;
    for (int32_t i = 0; i < length; ++i)
        out += char(buffer[i]);
    EXPECT_EQ(buffer[length], 0) << "no terminating NUL";
    return out;
}

TEST(DateCalendarTest, SplitsTimeValuesIntoTheirUtcFields)
{
    // Day counts of the proleptic Gregorian calendar; 1970-01-01 was a Thursday (4).
    struct Row {
        double t;
        double year, month, date, day, hours, minutes, seconds, ms;
    };
    const Row rows[] = {
        {0, 1970, 0, 1, 4, 0, 0, 0, 0},
        {-1, 1969, 11, 31, 3, 23, 59, 59, 999},
        {951782400000, 2000, 1, 29, 2, 0, 0, 0, 0},      // 2000-02-29, a Tuesday
        {951868799999, 2000, 1, 29, 2, 23, 59, 59, 999}, // its last millisecond
        {-62167219200000, 0, 0, 1, 6, 0, 0, 0, 0},       // year 0 (leap) starts on a Saturday
        {-62198755200000, -1, 0, 1, 5, 0, 0, 0, 0},
        {253402300800000, 10000, 0, 1, 6, 0, 0, 0, 0},
        {8.64e15, 275760, 8, 13, 6, 0, 0, 0, 0},         // 10^8 days after 1970
        {-8.64e15, -271821, 3, 20, 2, 0, 0, 0, 0},       // 10^8 days before
        {-86400000, 1969, 11, 31, 3, 0, 0, 0, 0},        // the remainders are +0, not -0
    };
    for (const Row& r : rows) {
        const Date d(r.t);
        const double expected[] = {r.year, r.month, r.date, r.day, r.hours, r.minutes, r.seconds, r.ms};
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_TRUE(sameValue(d.getTimeField(i), expected[i])) << "t " << r.t << " field " << i;
        EXPECT_TRUE(sameValue(d.getTimeField(17), r.t)) << r.t;
        EXPECT_TRUE(sameValue(d.getTimeField(18), 0)) << r.t;
        EXPECT_TRUE(sameValue(d.getTimeField(-1), 0)) << r.t;
    }
    for (int32_t i : {0, 7, 8, 16, 17, 18, 99})
        EXPECT_TRUE(std::isnan(Date().getTimeField(i))) << "field " << i << " of an invalid date";
}

TEST(DateCalendarTest, MakeDayRollsMonthsAndDaysAndTruncatesFractions)
{
    // Day numbers from 1970-01-01 (day 0).
    struct Row {
        const char* what;
        double year, month, date;
        double day;
    };
    const Row rows[] = {
        {"2000-02-29", 2000, 1, 29, 11016},
        {"2000-03-01", 2000, 2, 1, 11017},
        {"1900 is no leap year: 1900-02-29 is 1900-03-01", 1900, 1, 29, -25508},
        {"1900-03-01", 1900, 2, 1, -25508},
        {"1600-02-29 exists", 1600, 1, 29, -135081},
        {"2100-02-29 is 2100-03-01", 2100, 1, 29, 47541},
        {"month 12 is January of the next year", 2000, 12, 1, 11323},
        {"2001-01-01", 2001, 0, 1, 11323},
        {"month -1 is December of the year before", 2000, -1, 1, 10926},
        {"1999-12-01", 1999, 11, 1, 10926},
        {"day 0 is the last of the month before", 2000, 0, 0, 10956},
        {"fractions truncate", 2000.9, 0.9, 1.9, 10957},
        {"negative fractions truncate toward zero", 2000, -0.9, 1, 10957},
        {"NaN year", NaN, 0, 1, NaN},
        {"infinite day", 2000, 0, INFINITY, NaN},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(sameValue(Date::makeDay(r.year, r.month, r.date), r.day)) << r.what;
    EXPECT_TRUE(std::isnan(Date::makeTime(1, INFINITY, 0, 0)));
    EXPECT_TRUE(sameValue(Date::makeTime(25, 0, 0, 0), 90000000)) << "hours are not reduced";
    EXPECT_TRUE(sameValue(Date::makeTime(1.7, -0.5, 2.9, 3.2), 3602003));
    EXPECT_TRUE(std::isnan(Date::makeDate(NaN, 0)));
}

TEST(DateCalendarTest, TimeClipKeepsTheLimitsAndDropsNegativeZero)
{
    struct Row {
        double t;
        double clipped;
    };
    const Row rows[] = {
        {8.64e15, 8.64e15}, {-8.64e15, -8.64e15}, {8.64e15 + 1, NaN}, {-8.64e15 - 1, NaN},
        {-0.0, 0.0},        {-1.7, -1},           {1.7, 1},           {-0.5, 0.0},
        {INFINITY, NaN},    {NaN, NaN},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(sameValue(Date::timeClip(r.t), r.clipped)) << r.t;
    EXPECT_TRUE(sameValue(Date(-0.0).getTime(), 0.0));
}

TEST(DateCalendarTest, ComposesUtcFieldsWithTheYearRule)
{
    struct Row {
        const char* what;
        double year, month, date, hours, minutes, seconds, ms;
        double t;
    };
    const Row rows[] = {
        {"2000-01-01", 2000, 0, 1, 0, 0, 0, 0, 946684800000},
        {"99 is 1999", 99, 0, 1, 0, 0, 0, 0, 915148800000},
        {"99.5 is 1999.5, which MakeDay truncates", 99.5, 0, 1, 0, 0, 0, 0, 915148800000},
        {"100 is the year 100", 100, 0, 1, 0, 0, 0, 0, -59011459200000},
        {"-1 is 1899", -1, 0, 1, 0, 0, 0, 0, -2240524800000},
        {"70 is 1970", 70, 0, 1, 0, 0, 0, 0, 0},
        {"beyond the clip", 275761, 0, 1, 0, 0, 0, 0, NaN},
        {"the last valid day", 275760, 8, 13, 0, 0, 0, 0, 8.64e15},
        {"a millisecond past it", 275760, 8, 13, 0, 0, 0, 1, NaN},
        {"month 12", 2000, 12, 1, 0, 0, 0, 0, 978307200000},
        {"month -1", 2000, -1, 1, 0, 0, 0, 0, 944006400000},
        {"day 0", 2000, 0, 0, 0, 0, 0, 0, 946598400000},
        {"fractions", 2000.9, 0.9, 1.9, 1.5, 0, 0, 0, 946688400000},
        {"25 hours", 2000, 0, 1, 25, 0, 0, 0, 946774800000},
        {"-1 ms", 1970, 0, 1, 0, 0, 0, -1, -1},
        {"a NaN field", 2000, 0, 1, NaN, 0, 0, 0, NaN},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(sameValue(Date(r.year, r.month, r.date, r.hours, r.minutes, r.seconds, r.ms, true).getTime(), r.t))
            << r.what;
}

TEST(DateZoneTest, UtcZoneReadsLocalFieldsAsUtc)
{
    ZoneScope zone("UTC");
    for (double t : {0.0, -1.0, 1e12, -3773736000000.0}) {
        const Date d(t);
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_TRUE(sameValue(d.getTimeField(8 + i), d.getTimeField(i))) << t << " field " << i;
        EXPECT_TRUE(sameValue(d.getTimeField(16), 0)) << t;
    }
    EXPECT_TRUE(sameValue(Date(2000, 0, 1, 0, 0, 0, 0, false).getTime(), 946684800000));
}

TEST(DateZoneTest, LocalFieldsFollowTheZonesRulesBetween1901And2038)
{
    ZoneScope zone("America/Los_Angeles");
    // zdump: PST -8 all year before 1918 and in winter; PDT (daylight, -7) from
    // 1960-04-24 to 1960-09-25, and 2037-03-08 to 2037-11-01; 1,000,000,000,000 is
    // 2001-09-09T01:46:40Z, in PDT.
    struct Row {
        const char* what;
        double t;
        double year, month, date, day, hours;
        double offset; // getTimezoneOffset
    };
    const Row rows[] = {
        {"2001-09-09T01:46:40Z", 1e12, 2001, 8, 8, 6, 18, 420},
        {"1970-01-01T00:00Z", 0, 1969, 11, 31, 3, 16, 480},
        {"1905-07-01T12:00Z, no daylight saving yet", -2035540800000, 1905, 6, 1, 6, 4, 480},
        {"1960-07-01T12:00Z, daylight saving", -299851200000, 1960, 6, 1, 5, 5, 420},
        {"2037-07-01T12:00Z, daylight saving", 2130062400000, 2037, 6, 1, 3, 5, 420},
        {"2026-01-15T12:00Z, winter", 1768478400000, 2026, 0, 15, 4, 4, 480},
        // Outside the 32-bit second range: the nearer end's daylight state (none, it is
        // January at both ends) and today's standard offset, -8, where the zone files
        // say PDT for 2050 and local mean time (-7:52:58) for 1850.
        {"2050-07-01T12:00Z keeps standard time", 2540289600000, 2050, 6, 1, 5, 4, 480},
        {"1850-06-01T12:00Z at today's standard offset", -3773736000000, 1850, 5, 1, 6, 4, 480},
    };
    for (const Row& r : rows) {
        const Date d(r.t);
        EXPECT_TRUE(sameValue(d.getTimeField(8), r.year)) << r.what;
        EXPECT_TRUE(sameValue(d.getTimeField(9), r.month)) << r.what;
        EXPECT_TRUE(sameValue(d.getTimeField(10), r.date)) << r.what;
        EXPECT_TRUE(sameValue(d.getTimeField(11), r.day)) << r.what;
        EXPECT_TRUE(sameValue(d.getTimeField(12), r.hours)) << r.what;
        EXPECT_TRUE(sameValue(d.getTimeField(16), r.offset)) << r.what;
    }
    EXPECT_TRUE(sameValue(Date::localTZA(), -28800000));
}

TEST(DateZoneTest, LocalFieldsComposeAcrossTheDaylightSavingChanges)
{
    ZoneScope zone("America/Los_Angeles");
    // 2026: PDT from 2026-03-08T10:00Z (02:00 PST becomes 03:00), PST again from
    // 2026-11-01T09:00Z (02:00 PDT becomes 01:00).
    struct Row {
        const char* what;
        double year, month, date, hours, minutes;
        double t;
    };
    const Row rows[] = {
        {"winter midnight", 2000, 0, 1, 0, 0, 946713600000},
        {"02:30 in the skipped hour is 03:30 daylight time", 2026, 2, 8, 2, 30, 1772965800000},
        {"03:30 daylight time", 2026, 2, 8, 3, 30, 1772965800000},
        {"01:59 before the change", 2026, 2, 8, 1, 59, 1772963940000},
        {"01:30 in the repeated hour is the later instant", 2026, 10, 1, 1, 30, 1793525400000},
        {"00:30 before it, daylight time", 2026, 10, 1, 0, 30, 1793518200000},
        {"summer 2050 without daylight saving", 2050, 6, 1, 4, 0, 2540289600000},
        {"1850 at today's standard offset", 1850, 5, 1, 4, 0, -3773736000000},
        {"years below 100 are 1900s: 99 is 1999", 99, 0, 1, 0, 0, 915177600000},
        {"-1 is 1899", -1, 0, 1, 0, 0, -2240496000000},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(sameValue(Date(r.year, r.month, r.date, r.hours, r.minutes, 0, 0, false).getTime(), r.t))
            << r.what;
    const Date skipped(2026, 2, 8, 2, 30, 0, 0, false);
    EXPECT_TRUE(sameValue(skipped.getTimeField(12), 3));
    EXPECT_TRUE(sameValue(skipped.getTimeField(13), 30));
}

TEST(DateZoneTest, StandardOffsetIsTodaysWhateverTheDate)
{
    // Moscow kept +4 as standard time from 2011-03-27 to 2014-10-26 (zdump: MSK, isdst 0);
    // today it is +3, which a 2012 instant is read with.
    ZoneScope zone("Europe/Moscow");
    const Date d(1341100800000); // 2012-07-01T00:00:00Z
    EXPECT_TRUE(sameValue(d.getTimeField(12), 3));
    EXPECT_TRUE(sameValue(d.getTimeField(16), -180));
    // Half-hour shifts count as a full hour: Lord Howe Island's +10:30 standard time,
    // +11 in January, reads as +11:30.
    ZoneScope lordHowe("Australia/Lord_Howe");
    EXPECT_TRUE(sameValue(Date(1768478400000).getTimeField(16), -690));
}

TEST(DateZoneTest, SettersKeepOrReplaceTheirFields)
{
    ZoneScope zone("America/Los_Angeles");
    struct Row {
        const char* what;
        double start;
        bool time; // setTimeFields, else setDateFields
        double a, b, c, d;
        bool utc;
        double t;
    };
    const double repeatedFirst = 1793521800000; // 2026-11-01T08:30Z, 01:30 PDT
    const Row rows[] = {
        {"no field keeps a valid date", 1e12, true, NaN, NaN, NaN, NaN, false, 1e12},
        {"...except the first pass through the repeated hour", repeatedFirst, true, NaN, NaN, NaN, NaN, false,
         1793525400000},
        {"the same in UTC keeps it", repeatedFirst, true, NaN, NaN, NaN, NaN, true, repeatedFirst},
        {"an invalid date stays invalid", NaN, true, 1, 2, 3, 4, false, NaN},
        {"hours only: 2001-09-08 05:46:40 PDT", 1e12, true, 5, NaN, NaN, NaN, false, 999953200000},
        {"UTC hours and minutes keep seconds and ms", 1e12, true, 3, 0, NaN, NaN, true, 1000004440000},
        {"an infinite minute invalidates", 1e12, true, NaN, INFINITY, NaN, NaN, false, NaN},
        {"a year brings an invalid date to local midnight of January 1", NaN, false, 2000, NaN, NaN, 0, false,
         946713600000},
        {"a month alone leaves it invalid", NaN, false, NaN, 5, NaN, 0, false, NaN},
        {"the UTC year on an invalid date", NaN, false, 2000, NaN, NaN, 0, true, 946684800000},
        {"year and month keep the day and time", 1e12, false, 2000, 5, NaN, 0, false, 960515200000},
        {"day 31 of September rolls to October 1", 1e12, false, NaN, NaN, 31, 0, false, 1001987200000},
    };
    for (const Row& r : rows) {
        Date d(r.start);
        if (r.time)
            d.setTimeFields(r.a, r.b, r.c, r.d, r.utc);
        else
            d.setDateFields(r.a, r.b, r.c, r.utc);
        EXPECT_TRUE(sameValue(d.getTime(), r.t)) << r.what;
    }
}

TEST(DateZoneTest, CurrentTimeIsTheProcessClockInWholeMilliseconds)
{
    ZoneScope zone("UTC", 1'000'000'000'000'999);
    Date first;
    first.currentTime();
    EXPECT_TRUE(sameValue(first.getTime(), 1'000'000'000'000));
    Date second;
    second.currentTime();
    EXPECT_TRUE(sameValue(second.getTime(), first.getTime())) << "two readings in one millisecond";
    zone.clock().advanceBy(1'500'000'000);
    second.currentTime();
    EXPECT_TRUE(sameValue(second.getTime(), 1'000'000'001'500));
}

TEST(DateTextTest, WritesTheSevenFormsInUtc)
{
    ZoneScope zone("UTC");
    const char* const expected[] = {
        "Thu Jan 1 00:00:00 GMT+0000 1970", "Thu Jan 1 1970", "00:00:00 GMT+0000", "Thu Jan 1 1970 12:00:00 AM",
        "Thu Jan 1 1970",                   "12:00:00 AM",    "Thu Jan 1 00:00:00 1970 UTC",
    };
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(text(Date(0.0), i), expected[i]) << "form " << i;
}

TEST(DateTextTest, WritesTheSevenFormsInLosAngeles)
{
    // 1,000,000,000,000 is 2001-09-09T01:46:40Z, 18:46:40 on the 8th in PDT (-7).
    ZoneScope zone("America/Los_Angeles");
    const char* const expected[] = {
        "Sat Sep 8 18:46:40 GMT-0700 2001", "Sat Sep 8 2001", "18:46:40 GMT-0700", "Sat Sep 8 2001 06:46:40 PM",
        "Sat Sep 8 2001",                   "06:46:40 PM",    "Sun Sep 9 01:46:40 2001 UTC",
    };
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(text(Date(1e12), i), expected[i]) << "form " << i;
}

TEST(DateTextTest, WritesYearsOffsetsAndInvalidDates)
{
    ZoneScope utc("UTC");
    struct Row {
        double t;
        int32_t index;
        const char* expected;
    };
    const Row rows[] = {
        {-62167219200000, 6, "Sat Jan 1 00:00:00 0 UTC"},
        {-62198755200000, 6, "Fri Jan 1 00:00:00 -1 UTC"},
        {253402300800000, 6, "Sat Jan 1 00:00:00 10000 UTC"},
        {43200000, 3, "Thu Jan 1 1970 12:00:00 PM"},
        {46800000, 5, "01:00:00 PM"},
        {8.64e15, 0, "Sat Sep 13 00:00:00 GMT+0000 275760"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(text(Date(r.t), r.index), r.expected) << r.t;
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(text(Date(), i), "Invalid Date") << "form " << i;
    EXPECT_EQ(text(Date(0.0), 7), "(false, length 0)");
    EXPECT_EQ(text(Date(0.0), -1), "(false, length 0)");

    // Half-hour zones: +05:30 east, -03:30 west (Newfoundland's standard time in January).
    ZoneScope kolkata("Asia/Kolkata");
    EXPECT_EQ(text(Date(0.0), 2), "05:30:00 GMT+0530");
    ZoneScope stJohns("America/St_Johns");
    EXPECT_EQ(text(Date(0.0), 2), "20:30:00 GMT-0330");
}

TEST(DateTextTest, FormatDirectives)
{
    struct Row {
        const char* pattern;
        std::initializer_list<Date::FormatValue> values;
        const char* expected;
    };
    const Row rows[] = {
        {"%2|%2", {7, 42}, "07|42"},
        {"%3.", {"Sunday"}, "Sun."},
        {"%c%cM", {'A', 'P'}, "APM"},
        {"%d %d %d", {0, -12, std::numeric_limits<int32_t>::min()}, "0 -12 -2147483648"},
        {"<%s>", {"text"}, "<text>"},
        {"a%qb%", {}, "ab"},
        {"100%%", {}, "100"},
    };
    for (const Row& r : rows) {
        char16_t buffer[64];
        const int32_t length = Date::format(buffer, r.pattern, r.values);
        std::string out;
        for (int32_t i = 0; i < length; ++i)
            out += char(buffer[i]);
        EXPECT_EQ(out, r.expected) << r.pattern;
        EXPECT_EQ(buffer[length], 0) << r.pattern;
    }
    // A text longer than the buffer is cut, with its NUL inside.
    char16_t small[4];
    EXPECT_EQ(Date::format(small, "%s", {"abcdef"}), 3);
    EXPECT_EQ(small[3], 0);
}

double parsed(const char* text) { return DateClass::parseDateText(UnitText::latin1(text)); }

TEST(DateParseTest, ReadsTheTableOfForms)
{
    // Local means Los Angeles time: -8 hours in winter, -7 in PDT; the zone files put
    // no daylight saving in 1903 (nor in 1901, whose state 1903 would not take anyway).
    ZoneScope zone("America/Los_Angeles");
    struct Row {
        const char* text;
        double t;
    };
    const Row rows[] = {
        {"1/2/03", -2114265600000},            // 1903-01-02 00:00 local: a year after '/' is a 1900s year
        {"12/25/2006", 1167033600000},         // 2006-12-25 00:00 local
        {"Jan 1, 2000", 946713600000},         // 2000-01-01 00:00 local
        {"Jan 1 2000 10:00 PM", 946792800000}, // 22:00 local
        {"Jan 1 2000 12:30 AM", 946715400000}, // 00:30 local
        {"Jan 1 70", 28800000},                // 1970-01-01 00:00 local
        {"Jan 1 69", NaN},                     // 69 is no year, and the day is already set
        {"2006-05-12", NaN},                   // a year may not be followed by '-'
        {"jan 1 2000", NaN},                   // names are case-sensitive
        {"January 1 2000", NaN},               // no word of four letters or more
        {"Jan 1 2000 (UTC)", NaN},             // a word may not start with '('
        {"Jan 1.5 2000", NaN},                 // the full stop after a number
        {"Jan 1 2000 GMT", 946713600000},      // GMT alone sets no zone: local
        {"Jan 1 2000 UTC", 946684800000},      // 2000-01-01T00:00Z
        {"Jan 1 2000 GMT+0000", 946684800000},
        {"Jan 1 2000 UTC+0100", 946681200000}, // 1999-12-31T23:00Z
        {"Jan 1 2000 -5", 946702800000},       // five hours behind UTC
        {"Jan 1 2000 +0100 +0200", NaN},       // a second non-zero offset
        {"Jan 1 2000 13:00 PM", NaN},          // hours above 12 before PM
        {"Jan 1 2000 PM", NaN},                // PM without hours
        {"Jan 1 4294969296", 946713600000},    // the digits wrap in 32 bits: 2000
        {"2000", NaN},                         // no month
        {"12345", NaN},                        // what a number's text gives
        {"undefined", NaN},
        {"", NaN},
        // The forms the text methods write of 1,000,000,000,000 (2001-09-09T01:46:40Z).
        {"Sat Sep 8 18:46:40 GMT-0700 2001", 1e12},
        {"Sat Sep 8 2001", 999932400000}, // local midnight of the same day
        {"18:46:40 GMT-0700", NaN},       // no date
        {"Sat Sep 8 2001 06:46:40 PM", 1e12},
        {"06:46:40 PM", NaN},
        {"Sun Sep 9 01:46:40 2001 UTC", 1e12},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(sameValue(parsed(r.text), r.t)) << '"' << r.text << '"';

    // 16-bit text reads the same, and a unit beyond ASCII is a one-unit word.
    EXPECT_TRUE(sameValue(DateClass::parseDateText(UnitText::wide(u"Jan 1 2000 UTC")), 946684800000));
    EXPECT_TRUE(std::isnan(DateClass::parseDateText(UnitText::wide(u"Jan 1 2000 \u00e9"))));
    EXPECT_TRUE(std::isnan(DateClass::parseDateText(UnitText::wide(u"\u0416an 1 2000"))));
}

TEST(DateParseTest, TheWrittenFormsReadBack)
{
    // Forms 0, 3 and 6 carry the instant in whole seconds; 1 and 4 its local day; 2 and
    // 5 no date. In Los Angeles and in a zone east of UTC with a half-hour offset.
    for (const char* zoneName : {"America/Los_Angeles", "Asia/Kolkata", "UTC"}) {
        ZoneScope zone(zoneName);
        for (double t : {1e12, 0.0, -2114265600000.0, 1772965800000.0}) {
            const Date d(t);
            for (int32_t index : {0, 3, 6})
                EXPECT_TRUE(sameValue(parsed(text(d, index).c_str()), t)) << zoneName << " form " << index << " of " << t;
            const Date midnight(d.getTimeField(8), d.getTimeField(9), d.getTimeField(10), 0, 0, 0, 0, false);
            for (int32_t index : {1, 4})
                EXPECT_TRUE(sameValue(parsed(text(d, index).c_str()), midnight.getTime())) << zoneName << " form " << index;
            for (int32_t index : {2, 5})
                EXPECT_TRUE(std::isnan(parsed(text(d, index).c_str()))) << zoneName << " form " << index;
        }
    }
}

} // namespace
} // namespace ovrik::test
