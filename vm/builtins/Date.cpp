#include "vm/builtins/Date.h"

#include "platform/Clock.h"

#include <algorithm>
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

// Integer division and remainder rounding toward negative infinity.
int64_t floorDivide(int64_t x, int64_t m) { return x / m - (x % m < 0 ? 1 : 0); }
int64_t floorModulo(int64_t x, int64_t m)
{
    const int64_t r = x % m;
    return r < 0 ? r + m : r;
}

constexpr int64_t kMsPerDayInt = 86'400'000;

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

// A finite time value in whole milliseconds, rounded down, so that day and field splits
// are exact integer arithmetic. Time values lie within the clip range (plus a zone
// offset); anything farther out, which only a direct caller can pass, is held at 10^17
// ms (about three million years) so the conversion stays defined.
int64_t wholeMs(double t)
{
    constexpr double kReach = 1e17;
    return int64_t(std::floor(std::clamp(t, -kReach, kReach)));
}

// The calendar date of a day number (days since 1970-01-01): the proleptic Gregorian
// calendar's, counted in 400-year eras of 146,097 days from 0000-03-01, exact over the
// whole range.
struct CivilDate {
    int32_t year;
    int32_t month; // 0-11
    int32_t date;  // 1-31
};

CivilDate civilFromDays(int64_t days)
{
    const int64_t z = days + 719'468;
    const int64_t era = floorDivide(z, 146'097);
    const int64_t dayOfEra = z - era * 146'097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153; // 0 is March
    const int32_t date = int32_t(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int32_t month = int32_t(shiftedMonth < 10 ? shiftedMonth + 2 : shiftedMonth - 10);
    const int64_t year = yearOfEra + era * 400 + (month <= 1 ? 1 : 0);
    return {int32_t(year), month, date};
}

CivilDate civilFromTime(double t) { return civilFromDays(floorDivide(wholeMs(t), kMsPerDayInt)); }

int64_t msWithinDay(double t) { return floorModulo(wholeMs(t), kMsPerDayInt); }

int32_t hourFromTime(double t) { return int32_t(msWithinDay(t) / 3'600'000); }
int32_t minFromTime(double t) { return int32_t(msWithinDay(t) / 60'000 % 60); }
int32_t secFromTime(double t) { return int32_t(msWithinDay(t) / 1000 % 60); }
int32_t msFromTime(double t) { return int32_t(msWithinDay(t) % 1000); }

// One field of a time value already in the right zone, by index modulo 8; NaN for NaN.
double calendarField(double t, int32_t field)
{
    if (!finite(t))
        return std::numeric_limits<double>::quiet_NaN();
    switch (field) {
    case 0:
        return civilFromTime(t).year;
    case 1:
        return civilFromTime(t).month;
    case 2:
        return civilFromTime(t).date;
    case 3:
        return Date::weekDay(t);
    case 4:
        return hourFromTime(t);
    case 5:
        return minFromTime(t);
    case 6:
        return secFromTime(t);
    default:
        return msFromTime(t);
    }
}

} // namespace

// --- The calendar ---

double Date::dayFromYear(double y)
{
    return 365.0 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}

bool Date::isLeapYear(int32_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Exact by the civil-calendar split rather than a search over year starts; the same
// answer for every time value.
int32_t Date::yearFromTime(double t) { return finite(t) ? civilFromTime(t).year : 0; }
int32_t Date::monthFromTime(double t) { return finite(t) ? civilFromTime(t).month : 0; }
int32_t Date::dateFromTime(double t) { return finite(t) ? civilFromTime(t).date : 0; }

int32_t Date::weekDay(double t)
{
    // 1970-01-01 was a Thursday.
    return finite(t) ? int32_t(floorModulo(floorDivide(wholeMs(t), kMsPerDayInt) + 4, 7)) : 0;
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
    const double day = finite(t) ? double(floorDivide(wholeMs(t), kMsPerDayInt)) : t;
    double n = makeDate(day, makeTime(h, m, s, ms));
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
    double n = makeDate(makeDay(y, m, d), double(msWithinDay(local)));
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
    const CivilDate civil = civilFromTime(t);
    const int32_t year = civil.year;
    const char* monthName = kMonthNames + 3 * civil.month;
    const char* dayName = kDayNames + 3 * weekDay(t);
    const int32_t date = civil.date;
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
