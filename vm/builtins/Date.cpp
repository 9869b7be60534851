#include "vm/builtins/Date.h"

#include "platform/Clock.h"

#include <cmath>

namespace ovrik {

namespace {

// Cumulative days before each month, common and leap years; entry 12 is the year's length.
constexpr int32_t kMonthStart[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

constexpr char kDayNames[] = "SunMonTueWedThuFriSat";
constexpr char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr char kInvalidDate[] = "Invalid Date";

bool finite(double x) { return std::isfinite(x); }

double toInteger(double x) { return std::trunc(x); }

// x modulo m with the sign of m; +0 rather than -0, as ECMAScript's modulo gives.
double positiveModulo(double x, double m)
{
    double r = std::fmod(x, m);
    if (r < 0)
        r += m;
    return r + 0.0;
}

double day(double t) { return std::floor(t / Date::kMsPerDay); }

double timeFromYear(double year) { return Date::kMsPerDay * Date::dayFromYear(year); }

// A double as a signed 32-bit integer, clamped at the ends of the range.
int32_t clampToInt32(double x)
{
    if (std::isnan(x))
        return 0;
    if (x <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (x >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(x);
}

int32_t dayWithinYear(double t, int32_t year) { return int32_t(day(t) - Date::dayFromYear(year)); }

int32_t hourFromTime(double t) { return int32_t(positiveModulo(std::floor(t / Date::kMsPerHour), 24)); }
int32_t minFromTime(double t) { return int32_t(positiveModulo(std::floor(t / Date::kMsPerMinute), 60)); }
int32_t secFromTime(double t) { return int32_t(positiveModulo(std::floor(t / Date::kMsPerSecond), 60)); }

// One field of a time value already in the right zone, by index modulo 8.
double calendarField(double t, int32_t field)
{
    switch (field) {
    case 0:
        return Date::yearFromTime(t);
    case 1:
        return Date::monthFromTime(t);
    case 2:
        return Date::dateFromTime(t);
    case 3:
        return Date::weekDay(t);
    case 4:
        return positiveModulo(std::floor(t / Date::kMsPerHour), 24);
    case 5:
        return positiveModulo(std::floor(t / Date::kMsPerMinute), 60);
    case 6:
        return positiveModulo(std::floor(t / Date::kMsPerSecond), 60);
    default:
        return positiveModulo(t, Date::kMsPerSecond);
    }
}

} // namespace

// --- The calendar ---

double Date::dayFromYear(double y)
{
    return 365.0 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}

bool Date::isLeapYear(int32_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int32_t Date::yearFromTime(double t)
{
    if (!finite(t))
        return 0;
    // An estimate from the mean year, then the exact year by the year starts around it;
    // the estimate is never more than a year off within the clip range.
    int32_t year = clampToInt32(std::floor(day(t) / 365.2425) + 1970);
    while (timeFromYear(year) > t)
        --year;
    while (timeFromYear(double(year) + 1) <= t)
        ++year;
    return year;
}

int32_t Date::monthFromTime(double t)
{
    const int32_t year = yearFromTime(t);
    const int32_t inYear = dayWithinYear(t, year);
    const int32_t* starts = kMonthStart[isLeapYear(year)];
    for (int32_t month = 0; month < 11; ++month) {
        if (starts[month + 1] > inYear)
            return month;
    }
    return 11;
}

int32_t Date::dateFromTime(double t)
{
    const int32_t year = yearFromTime(t);
    return dayWithinYear(t, year) + 1 - kMonthStart[isLeapYear(year)][monthFromTime(t)];
}

int32_t Date::weekDay(double t)
{
    // 1970-01-01 was a Thursday.
    return int32_t(positiveModulo(day(t) + 4, 7));
}

double Date::makeTime(double h, double m, double s, double ms)
{
    if (!finite(h) || !finite(m) || !finite(s) || !finite(ms))
        return std::numeric_limits<double>::quiet_NaN();
    return ((toInteger(h) * kMsPerHour + toInteger(m) * kMsPerMinute) + toInteger(s) * kMsPerSecond) + toInteger(ms);
}

double Date::makeDay(double y, double m, double d)
{
    if (!finite(y) || !finite(m) || !finite(d))
        return std::numeric_limits<double>::quiet_NaN();
    y = toInteger(y);
    m = toInteger(m);
    d = toInteger(d);
    const int32_t year = clampToInt32(y + std::floor(m / 12));
    const int32_t month = int32_t(positiveModulo(m, 12));
    return dayFromYear(year) + kMonthStart[isLeapYear(year)][month] + d - 1;
}

double Date::makeDate(double day, double time)
{
    if (!finite(day) || !finite(time))
        return std::numeric_limits<double>::quiet_NaN();
    return toInteger(day) * kMsPerDay + toInteger(time);
}

double Date::timeClip(double t)
{
    if (!finite(t) || std::fabs(t) > kClipLimit)
        return std::numeric_limits<double>::quiet_NaN();
    return toInteger(t) + 0.0;
}

// --- The zone ---

double Date::localTZA()
{
    const int64_t micros = platform::wallClockMicroseconds();
    // Whole seconds, rounded down, as the system's clock reading gives them.
    const int64_t now = micros >= 0 ? micros / 1'000'000 : -((-micros + 999'999) / 1'000'000);
    const platform::StandardOffset offset = platform::standardOffsetAt(now);
    return offset.known ? double(offset.seconds) * kMsPerSecond : 0.0;
}

double Date::daylightSavingTA(double t)
{
    const platform::LocalTimeInfo local = platform::localTimeAt(clampToInt32(toInteger(t / kMsPerSecond)));
    return local.known && local.daylightSaving ? kDaylightSavingAmount : 0.0;
}

double Date::localTime(double t) { return t + localTZA() + daylightSavingTA(t); }

double Date::utc(double local)
{
    const double zone = localTZA();
    const double standard = local - zone;
    const double shift = daylightSavingTA(standard);
    // In the hour skipped when daylight saving starts, the time counts as standard time.
    if (shift != 0 && daylightSavingTA(standard - kMsPerHour) == 0)
        local += kMsPerHour;
    return local - zone - shift;
}

double Date::timezoneOffset(double t) { return (t - localTime(t)) / kMsPerMinute; }

// --- The record ---

Date::Date(double year, double month, double date, double hours, double minutes, double seconds, double ms,
           bool utcFields)
{
    if (year < 100)
        year += 1900;
    double t = makeDate(makeDay(year, month, date), makeTime(hours, minutes, seconds, ms));
    if (!utcFields && !std::isnan(t))
        t = utc(t);
    m_time = timeClip(t);
}

void Date::currentTime()
{
    // Truncated toward zero to whole milliseconds; inside the clip range by construction.
    m_time = double(platform::wallClockMicroseconds() / 1000) + 0.0;
}

double Date::getTimeField(int32_t index) const
{
    if (std::isnan(m_time))
        return m_time;
    if (index >= 0 && index < 8)
        return calendarField(m_time, index);
    if (index >= 8 && index < 16)
        return calendarField(localTime(m_time), index - 8);
    if (index == 16)
        return timezoneOffset(m_time);
    if (index == 17)
        return m_time;
    return 0;
}

void Date::setTimeFields(double h, double m, double s, double ms, bool utcFields)
{
    const double t = utcFields ? m_time : localTime(m_time);
    if (std::isnan(h))
        h = calendarField(t, 4);
    if (std::isnan(m))
        m = calendarField(t, 5);
    if (std::isnan(s))
        s = calendarField(t, 6);
    if (std::isnan(ms))
        ms = calendarField(t, 7);
    double n = makeDate(day(t), makeTime(h, m, s, ms));
    if (!utcFields && !std::isnan(n))
        n = utc(n);
    m_time = timeClip(n);
}

void Date::setDateFields(double y, double m, double d, bool utcFields)
{
    double local = m_time;
    if (std::isnan(m_time)) {
        if (std::isnan(y))
            return;
        local = 0;
    } else if (!utcFields) {
        local = localTime(m_time);
    }
    if (std::isnan(y))
        y = yearFromTime(local);
    if (std::isnan(m))
        m = monthFromTime(local);
    if (std::isnan(d))
        d = dateFromTime(local);
    double n = makeDate(makeDay(y, m, d), positiveModulo(local, kMsPerDay));
    if (!utcFields && !std::isnan(n))
        n = utc(n);
    m_time = timeClip(n);
}

// --- Text ---

int32_t Date::format(std::span<char16_t> buffer, const char* pattern, std::initializer_list<FormatValue> values)
{
    size_t length = 0;
    const size_t room = buffer.empty() ? 0 : buffer.size() - 1;
    auto put = [&](char16_t unit) {
        if (length < room)
            buffer[length++] = unit;
    };
    auto putText = [&](const char* text, size_t count) {
        for (size_t i = 0; i < count && text[i]; ++i)
            put(char16_t(static_cast<unsigned char>(text[i])));
    };
    const FormatValue* value = values.begin();
    auto next = [&]() -> const FormatValue* { return value != values.end() ? value++ : nullptr; };
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%') {
            put(char16_t(static_cast<unsigned char>(*p)));
            continue;
        }
        if (!*++p)
            break;
        const char directive = *p;
        if (directive != '2' && directive != '3' && directive != 'c' && directive != 'd' && directive != 's')
            continue;
        const FormatValue* v = next();
        if (!v)
            continue;
        switch (directive) {
        case '2':
            put(char16_t('0' + v->integer / 10 % 10));
            put(char16_t('0' + v->integer % 10));
            break;
        case '3':
            if (v->text)
                putText(v->text, 3);
            break;
        case 'c':
            put(char16_t(v->integer));
            break;
        case 'd': {
            // Digits of the magnitude in unsigned arithmetic, so the most negative int
            // needs no special text.
            char digits[12];
            size_t count = 0;
            uint32_t magnitude = v->integer < 0 ? 0u - uint32_t(v->integer) : uint32_t(v->integer);
            do {
                digits[count++] = char('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude);
            if (v->integer < 0)
                put(u'-');
            while (count)
                put(char16_t(digits[--count]));
            break;
        }
        case 's':
            if (v->text)
                putText(v->text, std::numeric_limits<size_t>::max());
            break;
        }
    }
    if (!buffer.empty())
        buffer[length] = 0;
    return int32_t(length);
}

bool Date::toString(std::span<char16_t, kTextCapacity> buffer, int32_t index, int32_t& length) const
{
    if (std::isnan(m_time)) {
        length = format(buffer, kInvalidDate, {});
        return true;
    }
    if (index < 0 || index > 6) {
        buffer[0] = 0;
        length = 0;
        return false;
    }
    const double t = index == 6 ? m_time : localTime(m_time);
    const int32_t year = yearFromTime(t);
    const char* monthName = kMonthNames + 3 * monthFromTime(t);
    const char* dayName = kDayNames + 3 * weekDay(t);
    const int32_t date = dateFromTime(t);
    const int32_t hours = hourFromTime(t);
    const int32_t minutes = minFromTime(t);
    const int32_t seconds = secFromTime(t);
    const int32_t hours12 = hours % 12 == 0 ? 12 : hours % 12;
    const int32_t meridiem = hours < 12 ? 'A' : 'P';
    const int32_t offset = int32_t(toInteger((t - m_time) / kMsPerMinute));
    const int32_t sign = offset < 0 ? '-' : '+';
    const int32_t offsetHours = (offset < 0 ? -offset : offset) / 60;
    const int32_t offsetMinutes = (offset < 0 ? -offset : offset) % 60;
    switch (index) {
    case 0:
        length = format(buffer, "%3 %3 %d %2:%2:%2 GMT%c%2%2 %d",
                        {dayName, monthName, date, hours, minutes, seconds, sign, offsetHours, offsetMinutes, year});
        break;
    case 1:
    case 4:
        length = format(buffer, "%3 %3 %d %d", {dayName, monthName, date, year});
        break;
    case 2:
        length = format(buffer, "%2:%2:%2 GMT%c%2%2", {hours, minutes, seconds, sign, offsetHours, offsetMinutes});
        break;
    case 3:
        length = format(buffer, "%3 %3 %d %d %2:%2:%2 %cM",
                        {dayName, monthName, date, year, hours12, minutes, seconds, meridiem});
        break;
    case 5:
        length = format(buffer, "%2:%2:%2 %cM", {hours12, minutes, seconds, meridiem});
        break;
    default:
        length = format(buffer, "%3 %3 %d %2:%2:%2 %d UTC", {dayName, monthName, date, hours, minutes, seconds, year});
        break;
    }
    return true;
}

} // namespace ovrik
