// The platform's date formatter, over ICU: a formatter for a locale with a date and a
// time style, its pattern, the first day of its calendar's week, its month and weekday
// names, time zones (the default one, read from TZ as `Date` reads it, and fixed
// offsets), calendar fields to absolute time, and the text of a moment. The date-format
// engine of the globalization back-end builds one per request, so each thread keeps the
// last formatter released and hands it out again, in the state it was made in, for the
// same locale and styles; the default zone (while TZ keeps its text) and the last fixed
// offset are kept the same way.
#pragma once

#include "platform/LocaleServices.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A time zone of the platform.
class TimeZone final : public Object {
public:
    // The default zone: TZ's (a leading ':' dropped), else the system's own.
    static Ref<TimeZone> defaultZone();
    // A zone of a fixed offset from universal time, in seconds.
    static Ref<TimeZone> fixedOffset(int32_t secondsFromUtc);

    // The moment of calendar fields (Gregorian; month 1-12) read in this zone, in seconds
    // since 1970-01-01 00:00 universal time.
    double absoluteTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                        double second) const;

    struct Data;
    const Data& data() const { return *m_data; }

private:
    explicit TimeZone(std::unique_ptr<Data> data);
    ~TimeZone() override;
    std::unique_ptr<Data> m_data;
};

// The platform's styles of a date or a time.
enum class DateStyle { None = 0, Short = 1, Medium = 2, Long = 3 };

// The name lists of a formatter's calendar.
enum class DateNames {
    Months,                       // format context, full
    StandaloneMonths,             // stand-alone, full (optional)
    ShortMonths,                  // abbreviated
    Weekdays,                     // full, from Sunday
    ShortWeekdays,                // abbreviated, from Sunday
    VeryShortStandaloneWeekdays,  // one letter or so, stand-alone (optional)
};

class DateFormatter {
public:
    // A formatter for the locale (the root locale for null), or null when the platform
    // makes none.
    static std::unique_ptr<DateFormatter> create(const PlatformLocale* locale, DateStyle dateStyle,
                                                 DateStyle timeStyle);
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // The pattern in the platform's syntax (MMMM d, y); setting one replaces the styles'.
    void setPattern(std::u16string_view pattern);
    std::u16string pattern() const;

    // The first day of the week of the formatter's calendar: 1 Sunday ... 7 Saturday.
    int firstWeekday() const;

    // A name list; empty when the platform does not offer it (the optional lists under
    // the test overrides).
    std::optional<std::vector<std::u16string>> names(DateNames list) const;

    void setTimeZone(const TimeZone& zone);
    // The text of a moment (seconds since 1970 universal time) in the formatter's zone.
    std::u16string format(double absoluteTime) const;

    struct Data;

private:
    explicit DateFormatter(std::unique_ptr<Data> data);
    std::unique_ptr<Data> m_data;
};

} // namespace platform
