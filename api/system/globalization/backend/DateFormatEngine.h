// The date-time format engine: one formatter's settings (a calendar-service locale pair,
// a date and a time style, or a custom pattern) and every request over them: the
// pattern, the first day of the week, month and weekday names and the text of one
// calendar time. It keeps no platform object between calls: each request builds a
// platform date formatter and releases it before returning.
#pragma once

#include "api/system/globalization/backend/BackendStatus.h"
#include "api/system/globalization/backend/LocalePair.h"
#include "api/system/globalization/backend/LocaleRecord.h"

#include <cstdint>

namespace globalization {

// The style codes of a date or a time; custom means a pattern is in force.
enum : int32_t {
    kDateStyleCustom = 0,
    kDateStyleLong = 1,
    kDateStyleShort = 2,
    kDateStyleNone = 3,
    kDateStyleMedium = 4,
};

// The name lists of `dateFormatCountSymbols` and `dateFormatGetSymbol`.
enum : int32_t {
    kDateSymbolMonths = 1,
    kDateSymbolStandaloneMonths = 2,
    kDateSymbolShortMonths = 3,
    kDateSymbolWeekdays = 4,
    kDateSymbolShortWeekdays = 5,
    kDateSymbolVeryShortStandaloneWeekdays = 6,
};

// The selectors of `dateFormatGetAttribute`.
enum : int32_t {
    kDateAttributeFirstWeekday = 0,
    kDateAttributeDateStyle = 1,
    kDateAttributeTimeStyle = 2,
};

// A custom pattern holds at most this many units of text, plus its terminator.
inline constexpr int32_t kDatePatternCapacity = 256;

// Invariant: both styles in 1..4 and an empty pattern, or both 0 and the custom pattern.
struct DateFormatEngine {
    LocalePair m_locale;
    int32_t m_dateStyle = kDateStyleLong;
    int32_t m_timeStyle = kDateStyleLong;
    char16_t m_pattern[kDatePatternCapacity] = {};
};

// One moment as calendar fields (month 1-12, whole seconds). With `m_utc` nonzero the
// fields are universal time and the text shows universal time; otherwise they are read,
// and shown, in the default zone.
struct CalendarTime {
    int32_t m_year = 0;
    int32_t m_month = 1;
    int32_t m_day = 1;
    int32_t m_hour = 0;
    int32_t m_minute = 0;
    int32_t m_second = 0;
    int32_t m_utc = 0;
};

// Both styles 1..4 (else status 6 and null); status 14 when memory runs out; the pair's
// status otherwise, null when the pair cannot be opened.
DateFormatEngine* dateFormatOpen(int32_t dateStyle, int32_t timeStyle, const LocaleRecord* requested,
                                 BackendStatus* status);
// Null is ignored.
void dateFormatClose(DateFormatEngine* engine);
// Both styles 1..4, else status 6 and nothing changes; empties the pattern.
void dateFormatSetStyles(DateFormatEngine* engine, int32_t dateStyle, int32_t timeStyle, BackendStatus* status);
// Checks, stores and normalises a custom pattern (`length` -1: up to its terminator):
// status 3 for more than 255 units or an ASCII letter outside quotes that is no pattern
// letter (nothing changes); -127 when an over-long run was cut or an unclosed quote
// closed; 13 and an empty pattern when there is no room to close it. Styles become 0.
void dateFormatSetPattern(DateFormatEngine* engine, const char16_t* pattern, int32_t length, BackendStatus* status);

// Text results: `capacity` 0 asks for the size (length plus one); a smaller capacity than
// that gives status 13 and 0; a null buffer with a capacity, or a null engine, status 6.

// The platform's pattern of the two styles, or the stored custom pattern.
int32_t dateFormatGetPattern(const DateFormatEngine* engine, char16_t* buffer, int32_t capacity,
                             BackendStatus* status);
// 1 the date style, 2 the time style, 0 the first day of the week (0 Sunday ... 6
// Saturday); -1 on failure.
int32_t dateFormatGetAttribute(const DateFormatEngine* engine, int32_t which, BackendStatus* status);
// The number of names of a kind; -1 on failure. An optional list the platform lacks is
// served by its plain list with status -127.
int32_t dateFormatCountSymbols(const DateFormatEngine* engine, int32_t kind, BackendStatus* status);
// One name; status 10 for an index outside the list.
int32_t dateFormatGetSymbol(const DateFormatEngine* engine, int32_t kind, int32_t index, char16_t* buffer,
                            int32_t capacity, BackendStatus* status);
// The text of one moment; years outside 1601..30827 and a null time give status 6.
int32_t dateFormatFormat(const DateFormatEngine* engine, const CalendarTime* time, char16_t* buffer,
                         int32_t capacity, BackendStatus* status);

// A copy of the actual (1) or requested (2) record, which the caller closes.
LocaleRecord* dateFormatGetLocaleName(const DateFormatEngine* engine, int32_t which, BackendStatus* status);
// The locales the calendar service can serve.
LocaleEnumeration* dateFormatAvailableLocales(BackendStatus* status);

} // namespace globalization
