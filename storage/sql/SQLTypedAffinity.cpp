#include "storage/sql/SQLTypedAffinity.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ovrik {

SQLAffinity sqlTypeNameAffinity(const char* typeName)
{
    if (!typeName)
        return SQLAffinity::Numeric;
    SQLAffinity affinity = SQLAffinity::Numeric;
    // The last four characters, lower-cased, the newest at the end.
    char window[5] = {};
    size_t seen = 0;
    for (const char* p = typeName; *p; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        std::memmove(window, window + 1, 3);
        window[3] = c;
        ++seen;
        const bool full = seen >= 4;
        auto is = [&](const char* word) { return full && std::memcmp(window, word, 4) == 0; };
        auto endsWith = [&](const char* word) { return seen >= 3 && std::memcmp(window + 1, word, 3) == 0; };
        const bool numeric = affinity == SQLAffinity::Numeric;
        if (is("blob")) {
            if (numeric || affinity == SQLAffinity::Real)
                affinity = SQLAffinity::None;
        } else if (is("char") || is("clob") || is("text")) {
            affinity = SQLAffinity::Text;
        } else if (is("real") || is("floa") || is("doub")) {
            if (numeric)
                affinity = SQLAffinity::Real;
        } else if (is("date")) {
            if (numeric)
                affinity = SQLAffinity::Date;
        } else if (is("bool")) {
            if (numeric)
                affinity = SQLAffinity::Boolean;
        } else if (endsWith("xml")) {
            affinity = SQLAffinity::XML;
        } else if (is("byte")) {
            affinity = SQLAffinity::ByteArray;
        } else if (is("none")) {
            affinity = SQLAffinity::None;
        } else if (is("obje")) {
            affinity = SQLAffinity::Object;
        } else if (is("stri")) {
            affinity = SQLAffinity::Text;
        } else if (is("xmll")) {
            affinity = SQLAffinity::XMLList;
        } else if (endsWith("int")) {
            return SQLAffinity::Integer;
        }
    }
    return affinity;
}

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
