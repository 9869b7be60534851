#include "platform/DateFormatter.h"

#include "platform/LocaleData_p.h"

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

namespace platform {

struct TimeZone::Data {
    std::unique_ptr<icu::TimeZone> zone;
    // The offset of a zone made by fixedOffset, whose fields need no calendar.
    std::optional<int32_t> fixedSeconds;
    // The calendar of absoluteTime, made on first use: making one costs more than the
    // arithmetic itself. The lock keeps a zone shared between threads sound.
    std::mutex calendarLock;
    std::unique_ptr<icu::GregorianCalendar> calendar;
};

namespace {

// What a formatter was made for; a released formatter is kept under its key.
struct FormatterKey {
    std::string locale;
    DateStyle dateStyle = DateStyle::None;
    DateStyle timeStyle = DateStyle::None;

    bool operator==(const FormatterKey&) const = default;
};

} // namespace

struct DateFormatter::Data {
    std::unique_ptr<icu::SimpleDateFormat> format;
    FormatterKey key;
    // The pattern and zone it was made with, put back before it is handed out again.
    icu::UnicodeString madePattern;
    std::unique_ptr<icu::TimeZone> madeZone;
    bool patternChanged = false;
    bool zoneChanged = false;
    bool zoneOwed = false;
};

namespace {

// Making an ICU formatter costs several formats, and callers build one per request:
// the last formatter released is kept, one per thread, and handed out again for the
// same locale and styles in the state it was made in.
thread_local std::unique_ptr<DateFormatter::Data> t_releasedFormatter;

// The zones asked for most: the default one (while TZ keeps its text) and the last
// fixed offset, one per thread.
struct ZoneCache {
    std::string tz;
    Ref<TimeZone> defaultZone;
    int32_t offset = 0;
    Ref<TimeZone> fixed;
};
thread_local ZoneCache t_zones;

} // namespace

TimeZone::TimeZone(std::unique_ptr<Data> data)
    : m_data(std::move(data))
{
}

TimeZone::~TimeZone() = default;

Ref<TimeZone> TimeZone::defaultZone()
{
    // The cache's key: TZ's text, told apart from TZ unset.
    const char* tz = std::getenv("TZ");
    const std::string key = tz ? std::string("=") + tz : std::string();
    ZoneCache& cache = t_zones;
    if (cache.defaultZone && cache.tz == key)
        return cache.defaultZone;
    std::unique_ptr<icu::TimeZone> zone;
    if (tz && *tz) {
        const char* id = *tz == ':' ? tz + 1 : tz;
        zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
        if (*zone == icu::TimeZone::getUnknown())
            zone.reset();
    }
    if (!zone)
        zone.reset(icu::TimeZone::detectHostTimeZone());
    if (!zone)
        return nullptr;
    auto data = std::make_unique<Data>();
    data->zone = std::move(zone);
    cache.tz = key;
    cache.defaultZone = Ref<TimeZone>(new TimeZone(std::move(data)));
    return cache.defaultZone;
}

Ref<TimeZone> TimeZone::fixedOffset(int32_t secondsFromUtc)
{
    ZoneCache& cache = t_zones;
    if (cache.fixed && cache.offset == secondsFromUtc)
        return cache.fixed;
    auto data = std::make_unique<Data>();
    // Universal time is the data's own GMT zone: ICU's zone of no rules makes a calendar
    // on every daylight-time question, which every zone name in a pattern asks.
    if (secondsFromUtc == 0) {
        data->zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString(u"GMT")));
        if (*data->zone == icu::TimeZone::getUnknown())
            data->zone.reset();
    }
    if (!data->zone)
        data->zone = std::make_unique<icu::SimpleTimeZone>(secondsFromUtc * 1000, icu::UnicodeString(u"GMT"));
    data->fixedSeconds = secondsFromUtc;
    cache.offset = secondsFromUtc;
    cache.fixed = Ref<TimeZone>(new TimeZone(std::move(data)));
    return cache.fixed;
}

namespace {

// Days from 1970-01-01 to a date of the Gregorian calendar (month 1-12).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

double TimeZone::absoluteTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                              double second) const
{
    // A fixed offset needs no calendar; before 1583 the calendar is Julian, and months
    // outside the year are the calendar's to roll over.
    if (m_data->fixedSeconds && year > 1582 && month >= 1 && month <= 12) {
        const int64_t days = daysFromCivil(year, month, day);
        // Whole milliseconds, as the calendar keeps them.
        const double whole = std::floor(second);
        const double milliseconds = std::trunc((second - whole) * 1000);
        return double(days * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 - *m_data->fixedSeconds) + whole
            + milliseconds / 1000;
    }
    std::lock_guard<std::mutex> lock(m_data->calendarLock);
    UErrorCode error = U_ZERO_ERROR;
    if (!m_data->calendar) {
        m_data->calendar = std::make_unique<icu::GregorianCalendar>(*m_data->zone, error);
        if (U_FAILURE(error)) {
            m_data->calendar.reset();
            return 0;
        }
    }
    icu::GregorianCalendar& calendar = *m_data->calendar;
    calendar.clear();
    const double whole = std::floor(second);
    calendar.set(year, month - 1, day, hour, minute, int32_t(whole));
    calendar.set(UCAL_MILLISECOND, int32_t((second - whole) * 1000));
    const UDate moment = calendar.getTime(error);
    return U_FAILURE(error) ? 0 : moment / 1000;
}

namespace {

icu::DateFormat::EStyle icuStyle(DateStyle style)
{
    switch (style) {
    case DateStyle::Short:
        return icu::DateFormat::kShort;
    case DateStyle::Medium:
        return icu::DateFormat::kMedium;
    case DateStyle::Long:
        return icu::DateFormat::kLong;
    case DateStyle::None:
        break;
    }
    return icu::DateFormat::kNone;
}

} // namespace

DateFormatter::DateFormatter(std::unique_ptr<Data> data)
    : m_data(std::move(data))
{
}

DateFormatter::~DateFormatter()
{
    t_releasedFormatter = std::move(m_data);
}

std::unique_ptr<DateFormatter> DateFormatter::create(const PlatformLocale* locale, DateStyle dateStyle,
                                                     DateStyle timeStyle)
{
    const icu::Locale& icuLocale = detail::icuLocaleOf(locale);
    FormatterKey key{icuLocale.getName(), dateStyle, timeStyle};
    if (std::unique_ptr<Data>& kept = t_releasedFormatter; kept && kept->key == key) {
        std::unique_ptr<Data> data = std::move(kept);
        if (data->patternChanged)
            data->format->applyPattern(data->madePattern);
        // The made zone goes back only when a moment is formatted before a zone is set.
        data->zoneOwed = data->zoneOwed || data->zoneChanged;
        data->patternChanged = false;
        data->zoneChanged = false;
        return std::unique_ptr<DateFormatter>(new DateFormatter(std::move(data)));
    }
    std::unique_ptr<icu::SimpleDateFormat> format;
    if (dateStyle == DateStyle::None && timeStyle == DateStyle::None) {
        // No style at all is an empty pattern, to be set by the caller.
        UErrorCode error = U_ZERO_ERROR;
        format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), icuLocale, error);
        if (U_FAILURE(error))
            return nullptr;
    } else {
        std::unique_ptr<icu::DateFormat> made(
            icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), icuLocale));
        auto* simple = dynamic_cast<icu::SimpleDateFormat*>(made.get());
        if (!simple)
            return nullptr;
        made.release();
        format.reset(simple);
    }
    auto data = std::make_unique<Data>();
    format->toPattern(data->madePattern);
    data->madeZone.reset(format->getTimeZone().clone());
    data->format = std::move(format);
    data->key = std::move(key);
    return std::unique_ptr<DateFormatter>(new DateFormatter(std::move(data)));
}

void DateFormatter::setPattern(std::u16string_view pattern)
{
    m_data->format->applyPattern(detail::icuText(pattern));
    m_data->patternChanged = true;
}

std::u16string DateFormatter::pattern() const
{
    icu::UnicodeString text;
    m_data->format->toPattern(text);
    return detail::ourText(text);
}

int DateFormatter::firstWeekday() const
{
    UErrorCode error = U_ZERO_ERROR;
    const UCalendarDaysOfWeek first = m_data->format->getCalendar()->getFirstDayOfWeek(error);
    return U_FAILURE(error) ? 1 : int(first);
}

std::optional<std::vector<std::u16string>> DateFormatter::names(DateNames list) const
{
    using Symbols = icu::DateFormatSymbols;
    const bool optional = list == DateNames::StandaloneMonths || list == DateNames::VeryShortStandaloneWeekdays;
    if (optional && localeServicesOverrides() && localeServicesOverrides()->optionalNameListsAbsent)
        return std::nullopt;
    const Symbols* symbols = m_data->format->getDateFormatSymbols();
    if (!symbols)
        return std::nullopt;
    int32_t count = 0;
    const icu::UnicodeString* names = nullptr;
    // ICU's weekday lists are indexed by the calendar's day numbers, from 1 (Sunday).
    int32_t first = 0;
    switch (list) {
    case DateNames::Months:
        names = symbols->getMonths(count, Symbols::FORMAT, Symbols::WIDE);
        break;
    case DateNames::StandaloneMonths:
        names = symbols->getMonths(count, Symbols::STANDALONE, Symbols::WIDE);
        break;
    case DateNames::ShortMonths:
        names = symbols->getMonths(count, Symbols::FORMAT, Symbols::ABBREVIATED);
        break;
    case DateNames::Weekdays:
        names = symbols->getWeekdays(count, Symbols::FORMAT, Symbols::WIDE);
        first = 1;
        break;
    case DateNames::ShortWeekdays:
        names = symbols->getWeekdays(count, Symbols::FORMAT, Symbols::ABBREVIATED);
        first = 1;
        break;
    case DateNames::VeryShortStandaloneWeekdays:
        names = symbols->getWeekdays(count, Symbols::STANDALONE, Symbols::NARROW);
        first = 1;
        break;
    }
    if (!names)
        return std::nullopt;
    std::vector<std::u16string> result;
    for (int32_t index = first; index < count; ++index)
        result.push_back(detail::ourText(names[index]));
    return result;
}

void DateFormatter::setTimeZone(const TimeZone& zone)
{
    // Setting a zone copies it and recomputes the calendar: skipped when it is the same.
    if (m_data->format->getTimeZone() != *zone.data().zone)
        m_data->format->setTimeZone(*zone.data().zone);
    m_data->zoneChanged = true;
    m_data->zoneOwed = false;
}

std::u16string DateFormatter::format(double absoluteTime) const
{
    if (m_data->zoneOwed) {
        m_data->format->setTimeZone(*m_data->madeZone);
        m_data->zoneOwed = false;
    }
    icu::UnicodeString text;
    m_data->format->format(absoluteTime * 1000, text);
    return detail::ourText(text);
}

} // namespace platform
