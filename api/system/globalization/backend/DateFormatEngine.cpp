#include "api/system/globalization/backend/DateFormatEngine.h"

#include "api/system/globalization/backend/BackendAlloc.h"
#include "api/system/globalization/backend/LocaleMatch.h"
#include "api/system/globalization/backend/TextCopy.h"
#include "platform/DateFormatter.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace globalization {

namespace {

bool enter(BackendStatus* status)
{
    if (!status)
        return false;
    *status = kStatusNoError;
    return true;
}

bool isStyle(int32_t code)
{
    return code >= kDateStyleLong && code <= kDateStyleMedium;
}

// Style code to the platform's style; false for a code outside 0..4.
bool platformStyle(int32_t code, platform::DateStyle* style)
{
    switch (code) {
    case kDateStyleCustom:
    case kDateStyleNone:
        *style = platform::DateStyle::None;
        return true;
    case kDateStyleLong:
        *style = platform::DateStyle::Long;
        return true;
    case kDateStyleShort:
        *style = platform::DateStyle::Short;
        return true;
    case kDateStyleMedium:
        *style = platform::DateStyle::Medium;
        return true;
    default:
        return false;
    }
}

// The letters a pattern may use outside quotes: the longest run of each, and how much of
// a longer run is kept.
struct PatternLetter {
    char16_t letter;
    int32_t longest;
    int32_t kept;
};

constexpr PatternLetter kPatternLetters[] = {
    {u'E', 5, 4}, {u'y', 5, 5}, {u'M', 5, 4}, {u'd', 2, 2}, {u'G', 1, 1}, {u'H', 2, 2}, {u'h', 2, 2},
    {u'm', 2, 2}, {u's', 2, 2}, {u'a', 1, 1}, {u'z', 4, 4}, {u'Z', 4, 4}, {u'v', 4, 4}, {u'K', 2, 2},
    {u'Q', 4, 4}, {u'D', 3, 3}, {u'F', 1, 1}, {u'w', 2, 2}, {u'W', 1, 1}, {u'S', 5, 5}, {u'k', 2, 2},
};

const PatternLetter* patternLetter(char16_t c)
{
    for (const PatternLetter& row : kPatternLetters) {
        if (row.letter == c)
            return &row;
    }
    return nullptr;
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Step 2 of setting a pattern: every ASCII letter outside quotes is a pattern letter.
bool patternLettersValid(const char16_t* text, int32_t length)
{
    bool literal = false;
    for (int32_t i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (c == u'\'')
            literal = !literal;
        else if (!literal && isAsciiLetter(c) && !patternLetter(c))
            return false;
    }
    return true;
}

// Step 4: over-long runs cut to their kept length, in place. Answers whether the scan
// ended inside a literal; `cut` tells whether anything was cut.
bool cutLongRuns(char16_t* pattern, bool* cut)
{
    int32_t length = utf16Length(pattern);
    bool literal = false;
    int32_t i = 0;
    while (i < length) {
        const char16_t c = pattern[i];
        if (c == u'\'') {
            literal = !literal;
            ++i;
            continue;
        }
        const PatternLetter* row = literal ? nullptr : patternLetter(c);
        if (!row) {
            ++i;
            continue;
        }
        int32_t run = 1;
        while (i + run < length && pattern[i + run] == c)
            ++run;
        if (run > row->longest) {
            std::copy(pattern + i + run, pattern + length + 1, pattern + i + row->kept);
            length -= run - row->kept;
            *cut = true;
            run = row->kept;
        }
        i += run;
    }
    return literal;
}

// The buffer protocol over one text result.
int32_t copyOut(const std::u16string& text, char16_t* buffer, int32_t capacity, BackendStatus* status)
{
    const auto length = int32_t(text.size());
    if (capacity == 0)
        return length + 1;
    if (capacity < length + 1) {
        *status = kStatusBufferOverflow;
        return 0;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[length] = 0;
    return length + 1;
}

// The checks every text request shares: a null engine, or a null buffer with a capacity.
bool textArgumentsValid(const DateFormatEngine* engine, char16_t* buffer, int32_t capacity,
                        BackendStatus* status)
{
    if (!engine || (!buffer && capacity != 0) || capacity < 0) {
        *status = kStatusIllegalArgument;
        return false;
    }
    if (capacity != 0)
        buffer[0] = 0;
    return true;
}

// A platform formatter in the state the engine's settings ask for, or null with an error
// in the status; a warning already there stays.
std::unique_ptr<platform::DateFormatter> buildFormatter(const DateFormatEngine* engine, BackendStatus* status)
{
    platform::DateStyle dateStyle;
    platform::DateStyle timeStyle;
    const LocaleRecord* actual = engine->m_locale.m_actual;
    if (!platformStyle(engine->m_dateStyle, &dateStyle) || !platformStyle(engine->m_timeStyle, &timeStyle)
        || !actual) {
        statusMerge(status, kStatusIllegalArgument);
        return nullptr;
    }
    auto formatter = platform::DateFormatter::create(actual->m_platformLocale.get(), dateStyle, timeStyle);
    if (!formatter) {
        statusMerge(status, kStatusPlatformFailed);
        return nullptr;
    }
    if (engine->m_dateStyle == kDateStyleCustom)
        formatter->setPattern(std::u16string_view(engine->m_pattern));
    return formatter;
}

// The platform's list of a symbol kind; an optional one it lacks falls back to its plain
// list with status -127. Null with an error in the status otherwise.
std::optional<std::vector<std::u16string>> symbolList(const DateFormatEngine* engine, int32_t kind,
                                                      BackendStatus* status)
{
    platform::DateNames list;
    std::optional<platform::DateNames> fallback;
    switch (kind) {
    case kDateSymbolMonths:
        list = platform::DateNames::Months;
        break;
    case kDateSymbolStandaloneMonths:
        list = platform::DateNames::StandaloneMonths;
        fallback = platform::DateNames::Months;
        break;
    case kDateSymbolShortMonths:
        list = platform::DateNames::ShortMonths;
        break;
    case kDateSymbolWeekdays:
        list = platform::DateNames::Weekdays;
        break;
    case kDateSymbolShortWeekdays:
        list = platform::DateNames::ShortWeekdays;
        break;
    case kDateSymbolVeryShortStandaloneWeekdays:
        list = platform::DateNames::VeryShortStandaloneWeekdays;
        fallback = platform::DateNames::ShortWeekdays;
        break;
    default:
        *status = kStatusIllegalArgument;
        return std::nullopt;
    }
    const auto formatter = buildFormatter(engine, status);
    if (!formatter)
        return std::nullopt;
    std::optional<std::vector<std::u16string>> names = formatter->names(list);
    if (!names && fallback) {
        names = formatter->names(*fallback);
        if (names)
            statusMerge(status, kStatusUsingFallback);
    }
    if (!names)
        statusMerge(status, kStatusPlatformFailed);
    return names;
}

} // namespace

DateFormatEngine* dateFormatOpen(int32_t dateStyle, int32_t timeStyle, const LocaleRecord* requested,
                                 BackendStatus* status)
{
    if (!enter(status))
        return nullptr;
    if (!isStyle(dateStyle) || !isStyle(timeStyle)) {
        *status = kStatusIllegalArgument;
        return nullptr;
    }
    void* block = backendAlloc(sizeof(DateFormatEngine));
    if (!block) {
        *status = kStatusMemoryAllocation;
        return nullptr;
    }
    auto* engine = new (block) DateFormatEngine();
    engine->m_dateStyle = dateStyle;
    engine->m_timeStyle = timeStyle;
    if (!localePairOpen(&engine->m_locale, requested, kCalendarService, status)) {
        dateFormatClose(engine);
        return nullptr;
    }
    return engine;
}

void dateFormatClose(DateFormatEngine* engine)
{
    if (!engine)
        return;
    localePairClose(&engine->m_locale);
    engine->~DateFormatEngine();
    backendFree(engine);
}

void dateFormatSetStyles(DateFormatEngine* engine, int32_t dateStyle, int32_t timeStyle, BackendStatus* status)
{
    if (!enter(status))
        return;
    if (!engine || !isStyle(dateStyle) || !isStyle(timeStyle)) {
        *status = kStatusIllegalArgument;
        return;
    }
    engine->m_dateStyle = dateStyle;
    engine->m_timeStyle = timeStyle;
    engine->m_pattern[0] = 0;
}

void dateFormatSetPattern(DateFormatEngine* engine, const char16_t* pattern, int32_t length, BackendStatus* status)
{
    if (!enter(status))
        return;
    if (!engine || !pattern) {
        *status = kStatusIllegalArgument;
        return;
    }
    int32_t counted = 0;
    if (length < 0) {
        while (pattern[counted] && counted < kDatePatternCapacity)
            ++counted;
    } else {
        counted = length;
    }
    if (counted > kDatePatternCapacity - 1) {
        *status = kStatusPatternSyntax;
        return;
    }
    // The text ends at its first terminator, whatever the given length.
    const auto text = int32_t(std::find(pattern, pattern + counted, u'\0') - pattern);
    if (!patternLettersValid(pattern, text)) {
        *status = kStatusPatternSyntax;
        return;
    }
    std::copy(pattern, pattern + text, engine->m_pattern);
    engine->m_pattern[text] = 0;
    bool cut = false;
    const bool unclosed = cutLongRuns(engine->m_pattern, &cut);
    if (cut)
        statusMerge(status, kStatusUsingFallback);
    if (unclosed) {
        const int32_t stored = utf16Length(engine->m_pattern);
        if (stored <= kDatePatternCapacity - 2) {
            engine->m_pattern[stored] = u'\'';
            engine->m_pattern[stored + 1] = 0;
            statusMerge(status, kStatusUsingFallback);
        } else {
            engine->m_pattern[0] = 0;
            statusMerge(status, kStatusBufferOverflow);
        }
    }
    engine->m_dateStyle = kDateStyleCustom;
    engine->m_timeStyle = kDateStyleCustom;
}

int32_t dateFormatGetPattern(const DateFormatEngine* engine, char16_t* buffer, int32_t capacity,
                             BackendStatus* status)
{
    if (!enter(status) || !textArgumentsValid(engine, buffer, capacity, status))
        return 0;
    if (engine->m_dateStyle == kDateStyleCustom)
        return copyOut(std::u16string(engine->m_pattern), buffer, capacity, status);
    const auto formatter = buildFormatter(engine, status);
    if (!formatter)
        return 0;
    return copyOut(formatter->pattern(), buffer, capacity, status);
}

int32_t dateFormatGetAttribute(const DateFormatEngine* engine, int32_t which, BackendStatus* status)
{
    if (!enter(status))
        return -1;
    if (!engine) {
        *status = kStatusIllegalArgument;
        return -1;
    }
    switch (which) {
    case kDateAttributeDateStyle:
        return engine->m_dateStyle;
    case kDateAttributeTimeStyle:
        return engine->m_timeStyle;
    case kDateAttributeFirstWeekday: {
        const auto formatter = buildFormatter(engine, status);
        if (!formatter)
            return -1;
        return formatter->firstWeekday() - 1;
    }
    default:
        *status = kStatusIllegalArgument;
        return -1;
    }
}

int32_t dateFormatCountSymbols(const DateFormatEngine* engine, int32_t kind, BackendStatus* status)
{
    if (!enter(status))
        return -1;
    if (!engine) {
        *status = kStatusIllegalArgument;
        return -1;
    }
    const auto names = symbolList(engine, kind, status);
    return names ? int32_t(names->size()) : -1;
}

int32_t dateFormatGetSymbol(const DateFormatEngine* engine, int32_t kind, int32_t index, char16_t* buffer,
                            int32_t capacity, BackendStatus* status)
{
    if (!enter(status) || !textArgumentsValid(engine, buffer, capacity, status))
        return 0;
    const auto names = symbolList(engine, kind, status);
    if (!names)
        return 0;
    if (index < 0 || size_t(index) >= names->size()) {
        *status = kStatusIndexOutOfBounds;
        return 0;
    }
    return copyOut((*names)[size_t(index)], buffer, capacity, status);
}

int32_t dateFormatFormat(const DateFormatEngine* engine, const CalendarTime* time, char16_t* buffer,
                         int32_t capacity, BackendStatus* status)
{
    if (!enter(status) || !textArgumentsValid(engine, buffer, capacity, status))
        return 0;
    // The years the platform's calendar arithmetic is trusted with.
    if (!time || time->m_year < 1601 || time->m_year > 30827) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    const platform::Ref<platform::TimeZone> zone =
        time->m_utc ? platform::TimeZone::fixedOffset(0) : platform::TimeZone::defaultZone();
    if (!zone) {
        *status = kStatusPlatformFailed;
        return 0;
    }
    const double moment =
        zone->absoluteTime(time->m_year, time->m_month, time->m_day, time->m_hour, time->m_minute, time->m_second);
    const auto formatter = buildFormatter(engine, status);
    if (!formatter)
        return 0;
    formatter->setTimeZone(*zone);
    return copyOut(formatter->format(moment), buffer, capacity, status);
}

LocaleRecord* dateFormatGetLocaleName(const DateFormatEngine* engine, int32_t which, BackendStatus* status)
{
    if (!enter(status))
        return nullptr;
    if (!engine) {
        *status = kStatusIllegalArgument;
        return nullptr;
    }
    return localePairGetLocale(&engine->m_locale, which, status);
}

LocaleEnumeration* dateFormatAvailableLocales(BackendStatus* status)
{
    return localeEnumerationOpen(kCalendarService, status);
}

} // namespace globalization
