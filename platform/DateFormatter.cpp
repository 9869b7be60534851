#include "platform/DateFormatter.h"

#include "platform/LocaleData_p.h"

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdlib>

namespace platform {

struct TimeZone::Data {
    std::unique_ptr<icu::TimeZone> zone;
};

struct DateFormatter::Data {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

TimeZone::TimeZone(std::unique_ptr<Data> data)
    : m_data(std::move(data))
{
}

TimeZone::~TimeZone() = default;

Ref<TimeZone> TimeZone::defaultZone()
{
    std::unique_ptr<icu::TimeZone> zone;
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        const char* id = *tz == ':' ? tz + 1 : tz;
        zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
        if (*zone == icu::TimeZone::getUnknown())
            zone.reset();
    }
    if (!zone)
        zone.reset(icu::TimeZone::detectHostTimeZone());
    if (!zone)
        return nullptr;
    return Ref<TimeZone>(new TimeZone(std::make_unique<Data>(Data{std::move(zone)})));
}

Ref<TimeZone> TimeZone::fixedOffset(int32_t secondsFromUtc)
{
    std::unique_ptr<icu::TimeZone> zone =
        std::make_unique<icu::SimpleTimeZone>(secondsFromUtc * 1000, icu::UnicodeString(u"GMT"));
    return Ref<TimeZone>(new TimeZone(std::make_unique<Data>(Data{std::move(zone)})));
}

double TimeZone::absoluteTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                              double second) const
{
    UErrorCode error = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*m_data->zone, error);
    if (U_FAILURE(error))
        return 0;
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

DateFormatter::~DateFormatter() = default;

std::unique_ptr<DateFormatter> DateFormatter::create(const PlatformLocale* locale, DateStyle dateStyle,
                                                     DateStyle timeStyle)
{
    const icu::Locale& icuLocale = detail::icuLocaleOf(locale);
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
    return std::unique_ptr<DateFormatter>(new DateFormatter(std::make_unique<Data>(Data{std::move(format)})));
}

void DateFormatter::setPattern(std::u16string_view pattern)
{
    m_data->format->applyPattern(detail::icuText(pattern));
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
    m_data->format->setTimeZone(*zone.data().zone);
}

std::u16string DateFormatter::format(double absoluteTime) const
{
    icu::UnicodeString text;
    m_data->format->format(absoluteTime * 1000, text);
    return detail::ourText(text);
}

} // namespace platform
