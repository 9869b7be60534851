#include "storage/sql/SQLTypedAffinity.h"

#include <cmath>
#include <cstdint>

namespace ovrik {

double sqlJulianDay(const SQLCalendarFields& fields)
{
    int year = fields.year;
    int month = fields.month;
    if (month <= 2) {
        --year;
        month += 12;
    }
    const int a = year / 100;
    const int b = 2 - a + a / 4;
    const int x1 = 36525 * (year + 4716) / 100;
    const int x2 = 306001 * (month + 1) / 10000;
    const auto dayMs = int64_t((x1 + x2 + fields.day + b - 1524.5) * 86400000);
    const int64_t ms = dayMs + int64_t(fields.hours) * 3600000 + int64_t(fields.minutes) * 60000 +
                       int64_t(std::llround(fields.seconds * 1000));
    return double(ms) / 86400000.0;
}

SQLCalendarFields sqlCalendarFields(double julianDay)
{
    const auto ms = int64_t(julianDay * 86400000.0 + 0.5);
    SQLCalendarFields fields;
    const auto z = int((ms + 43200000) / 86400000);
    int a = int((z - 1867216.25) / 36524.25);
    a = z + 1 + a - (a / 4);
    const int b = a + 1524;
    const int c = int((b - 122.1) / 365.25);
    const int d = (36525 * (c & 32767)) / 100;
    const int e = int((b - d) / 30.6001);
    const int x1 = int(30.6001 * e);
    fields.day = b - d - x1;
    fields.month = e < 14 ? e - 1 : e - 13;
    fields.year = fields.month > 2 ? c - 4716 : c - 4715;
    const auto dayMs = int((ms + 43200000) % 86400000);
    fields.seconds = (dayMs % 60000) / 1000.0;
    const int dayMinutes = dayMs / 60000;
    fields.minutes = dayMinutes % 60;
    fields.hours = dayMinutes / 60;
    return fields;
}

} // namespace ovrik
