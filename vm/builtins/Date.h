// The calendar record behind every Date object: one time value, a double counting
// milliseconds since 1970-01-01T00:00:00Z (NaN for an invalid date), and the arithmetic
// that composes it from calendar fields, splits it into fields, converts between UTC and
// local time and writes it as text.
//
// The arithmetic is ECMAScript's (MakeDay, MakeTime, MakeDate, TimeClip and their
// helpers). The local zone is read from the process clock's zone at every conversion,
// nothing cached, so a change of zone shows at the next call; what a conversion takes
// from the zone differs from ECMAScript's on purpose, for the content written against it:
//
// - the standard offset is the one in force at the present moment of the process clock,
//   whatever the date converted (an 1850 date in Los Angeles is read at -8 hours, not at
//   the local mean time of then);
// - daylight saving is always a full hour, and its state is asked of the zone only
//   between 1901-12-13T20:45:52Z and 2038-01-19T03:14:07Z (the signed 32-bit second
//   count): later and earlier instants take the state of the nearer end.
//
// Every store goes through `timeClip`, so the value is NaN or an integral number of
// milliseconds within 10^8 days of 1970, never negative zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>

namespace ovrik {

class Date {
public:
    static constexpr double kMsPerSecond = 1000.0;
    static constexpr double kMsPerMinute = 60000.0;
    static constexpr double kMsPerHour = 3600000.0;
    static constexpr double kMsPerDay = 86400000.0;
    // Daylight saving moves the clock by one full hour, whatever the zone's real shift.
    static constexpr double kDaylightSavingAmount = kMsPerHour;
    static constexpr double kClipLimit = 8.64e15;

    // Code units `toString` may write, its terminating NUL included: every form fits.
    static constexpr size_t kTextCapacity = 256;

    // An invalid date.
    Date() = default;
    // The time value t, clipped.
    explicit Date(double t)
        : m_time(timeClip(t))
    {
    }
    // The time value of calendar fields given in UTC or in local time. A year below 100
    // (any value, negative and fractional ones too) is taken as 1900 plus it.
    Date(double year, double month, double date, double hours, double minutes, double seconds, double ms, bool utc);

    double getTime() const { return m_time; }
    void setTime(double t) { m_time = timeClip(t); }

    // Sets the record to the present moment of the process clock, in whole milliseconds.
    void currentTime();

    // One field of the record, by index: 0-7 full year, month, day of the month, day of
    // the week, hours, minutes, seconds and milliseconds in UTC, 8-15 the same in local
    // time, 16 the zone offset in minutes (positive west of UTC), 17 the time value, any
    // other 0. NaN for an invalid record, whatever the index.
    double getTimeField(int32_t index) const;

    // Replace the time-of-day or the calendar fields; a NaN argument keeps that field.
    // Only a year brings an invalid record back (to 1970-01-01 00:00 with the other
    // fields given).
    void setTimeFields(double hours, double minutes, double seconds, double ms, bool utc);
    void setDateFields(double year, double month, double date, bool utc);

    // Writes text form `index` (0 toString, 1 toDateString, 2 toTimeString, 3
    // toLocaleString, 4 toLocaleDateString, 5 toLocaleTimeString, 6 toUTCString) with a
    // terminating NUL and stores its length in units; "Invalid Date" for an invalid
    // record, whatever the index. An index outside 0-6 answers false, with length 0 and
    // the empty text.
    bool toString(std::span<char16_t, kTextCapacity> buffer, int32_t index, int32_t& length) const;

    // One value a `format` directive takes.
    struct FormatValue {
        FormatValue(int32_t number)
            : integer(number)
        {
        }
        FormatValue(const char* characters)
            : text(characters)
        {
        }
        int32_t integer = 0;
        const char* text = nullptr;
    };
    // Writes `pattern` into `buffer`, taking `values` in order: "%2" two digits of an
    // int 0-99, "%3" the three characters a text points at, "%c" the character of an int,
    // "%d" a signed decimal int, "%s" a NUL-terminated text; "%" before anything else
    // writes nothing, and every other character itself. Ends with a NUL; the text is cut
    // where the buffer ends. Answers the length written, the NUL not counted.
    static int32_t format(std::span<char16_t> buffer, const char* pattern, std::initializer_list<FormatValue> values);

    // --- The calendar ---

    static int32_t yearFromTime(double t);
    static int32_t monthFromTime(double t);
    static int32_t dateFromTime(double t);
    static int32_t weekDay(double t);
    // The day number of a date, months outside 0-11 rolling into neighbouring years; NaN
    // when a field is not finite.
    static double makeDay(double year, double month, double date);
    // Milliseconds within a day, not reduced (25 hours is a day and an hour).
    static double makeTime(double hours, double minutes, double seconds, double ms);
    static double makeDate(double day, double time);
    // NaN beyond the clip limit or not finite; otherwise the value truncated, +0 for -0.
    static double timeClip(double t);
    static double dayFromYear(double year);
    static bool isLeapYear(int32_t year);

    // --- The zone ---

    // The zone's standard offset at the present moment (east of UTC positive), in ms.
    static double localTZA();
    // kDaylightSavingAmount when daylight saving is in force at the UTC instant t.
    static double daylightSavingTA(double t);
    static double localTime(double t);
    // The UTC time value of a local one: a time in the hour skipped when daylight saving
    // starts counts as standard time, one in the hour repeated when it ends as the later
    // instant.
    static double utc(double local);
    // Minutes that local time lies behind UTC at t (not rounded); NaN for NaN.
    static double timezoneOffset(double t);

private:
    double m_time = std::numeric_limits<double>::quiet_NaN();
};

} // namespace ovrik
