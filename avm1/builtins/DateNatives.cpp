// The older engine's Date (id 103 of the native table).
#include "avm1/builtins/DateNatives.h"

#include "player/core/VelloString.h"
#include "player/display/DisplayMovie.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/Script2Host.h"

#include "platform/Clock.h"
#include "vm/builtins/Date.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vello {

namespace {

using CalendarDate = ovrik::Date;

constexpr uint32_t kDateFamily = 103;
constexpr uint8_t kTypeDate = 8;
// The kind of a Date's native data: its 8-byte time block.
constexpr uint8_t kDateBlockKind = 8;

constexpr uint32_t kUtcForms = 128;
constexpr uint32_t kConstructor = 256;
constexpr uint32_t kUtcFunction = 257;

enum DateMethod : uint32_t {
    kGetFullYear = 0,
    kGetShortYear,
    kGetMonth,
    kGetDate,
    kGetDay,
    kGetHours,
    kGetMinutes,
    kGetSeconds,
    kGetMilliseconds,
    kSetFullYear,
    kSetMonth,
    kSetDate,
    kSetHours,
    kSetMinutes,
    kSetSeconds,
    kSetMilliseconds,
    kGetTime,
    kSetTime,
    kGetTimezoneOffset,
    kToString,
    kSetShortYear,
};

constexpr double kMsPerDay = CalendarDate::kMsPerDay;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Days before the first of each month, and the year's length last.
constexpr int32_t kMonthStarts[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};
constexpr const char kWeekdayNames[] = "SunMonTueWedThuFriSat";
constexpr const char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// "mod" with a result of the divisor's sign.
double modulo(double a, double b)
{
    const double r = std::fmod(a, b);
    return r < 0 ? r + b : r;
}

double day(double t) { return std::floor(t / kMsPerDay); }

int32_t hourFromTime(double t)
{
    // Half a millisecond first: a time a hair below the hour reads as the next hour.
    return int32_t(modulo(std::floor((t + 0.5) / CalendarDate::kMsPerHour), 24));
}
int32_t minFromTime(double t) { return int32_t(modulo(std::floor(t / CalendarDate::kMsPerMinute), 60)); }
int32_t secFromTime(double t) { return int32_t(modulo(std::floor(t / CalendarDate::kMsPerSecond), 60)); }
int32_t msFromTime(double t) { return int32_t(modulo(t, 1000)); }

int32_t monthLength(int32_t year, int32_t month)
{
    const int32_t* const starts = kMonthStarts[CalendarDate::isLeapYear(year) ? 1 : 0];
    return starts[month + 1] - starts[month];
}

// A double as a 32-bit integer, wrapping as an integer register would.
int32_t wrapToInt32(double value)
{
    const double wrapped = std::fmod(value, 4294967296.0);
    return int32_t(uint32_t(int64_t(wrapped)));
}

// The year's months from m, the year moved by whole years of months as a 32-bit integer.
double makeDay(double year, double month, double date)
{
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date))
        return kNaN;
    year = std::trunc(year);
    month = std::trunc(month);
    date = std::trunc(date);
    const int32_t monthInYear = int32_t(modulo(month, 12));
    const int32_t wholeYear = wrapToInt32(year + std::floor(month / 12));
    const int32_t* const starts = kMonthStarts[CalendarDate::isLeapYear(wholeYear) ? 1 : 0];
    return CalendarDate::dayFromYear(wholeYear) + starts[monthInYear] + date - 1;
}

double makeTime(double hours, double minutes, double seconds, double ms)
{
    return std::trunc(hours) * CalendarDate::kMsPerHour + std::trunc(minutes) * CalendarDate::kMsPerMinute
           + std::trunc(seconds) * CalendarDate::kMsPerSecond + std::trunc(ms);
}

double makeDate(double dayNumber, double time) { return dayNumber * kMsPerDay + time; }

double localTime(double t) { return CalendarDate::localTime(t); }
double utc(double local) { return CalendarDate::utc(local); }

// The fields of a time value as the getters read them.
double fieldOf(uint32_t method, double w)
{
    switch (method) {
    case kGetFullYear:
        return CalendarDate::yearFromTime(w);
    case kGetShortYear:
        return double(CalendarDate::yearFromTime(w)) - 1900;
    case kGetMonth:
        return CalendarDate::monthFromTime(w);
    case kGetDate:
        return CalendarDate::dateFromTime(w);
    case kGetDay:
        return CalendarDate::weekDay(w);
    case kGetHours:
        return hourFromTime(w);
    case kGetMinutes:
        return minFromTime(w);
    case kGetSeconds:
        return secFromTime(w);
    default:
        return msFromTime(w);
    }
}

// Up to seven arguments in order, stopping at the first undefined one.
struct DateArguments {
    double values[7] = {};
    int32_t count = 0;

    double at(int32_t i, double otherwise) const { return i < count ? values[i] : otherwise; }
};

DateArguments readArguments(const NativeCallInfo* call)
{
    DateArguments read;
    const int32_t limit = std::min<int32_t>(call->m_argc, 7);
    for (int32_t i = 0; i < limit; ++i) {
        const ScriptAtom value = call->m_argv[i].unboxed();
        if (value.isUndefined())
            break;
        read.values[i] = value.tag() == ScriptAtom::kInteger ? double(value.intValue())
                                                              : call->m_player->scriptConversions().toNumber(call->m_argv[i]);
        ++read.count;
    }
    return read;
}

// The version the rules test: the calling timeline's movie's, else the one in force.
int swfVersionOf(const NativeCallInfo* call)
{
    if (call->m_thread) {
        if (const DisplayMovie* const movie = call->m_thread->displayMovie())
            return movie->getSwfVersion();
    }
    return call->m_player->version().currentSwfVersion();
}

// The time value of the calendar fields the constructor and `UTC` read, the defaults
// filling what was not read; a year below 100 is taken in the 1900s.
double timeOfFields(const DateArguments& read)
{
    double year = read.at(0, 0);
    if (year < 100)
        year += 1900;
    return makeDate(makeDay(year, read.at(1, 0), read.at(2, 1)),
                    makeTime(read.at(3, 0), read.at(4, 0), read.at(5, 0), read.at(6, 0)));
}

double currentTime(int swfVersion)
{
    const double now = double(platform::wallClockMicroseconds()) / 1000;
    return swfVersion >= 8 ? std::floor(now + 0.5) : now;
}

void freeDateBlock(uintptr_t data)
{
    delete reinterpret_cast<double*>(data);
}

double* dateBlockOf(const ScriptObject* object)
{
    const ScriptObjectNativeRecord* const native = object ? object->nativeRecord() : nullptr;
    if (!native || object->type() != kTypeDate || native->m_nativeKind != kDateBlockKind || !native->m_nativeData)
        return nullptr;
    return reinterpret_cast<double*>(native->m_nativeData);
}

void answerText(NativeCallInfo* call, double t)
{
    VelloString text;
    dateText(t, text);
    call->m_result.setVelloString(*call->m_player, text, call->m_player->version().currentSwfVersion());
}

void construct(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    const int version = swfVersionOf(call);
    if (!call->m_construct) {
        answerText(call, currentTime(version));
        return;
    }
    ScriptObject* const self = player.scriptConversions().toObject(call->m_this);
    if (!self)
        return;
    const DateArguments read = readArguments(call);
    double time = 0;
    if (read.count == 0)
        time = currentTime(version);
    else if (read.count == 1)
        time = read.values[0];
    else
        time = utc(timeOfFields(read));
    makeDateObject(self, time);
}

// The setters' new working time w' from the working time w and the arguments.
double setWorkingTime(uint32_t method, double w, const DateArguments& read, int version)
{
    // An invalid date stays invalid (so does a time value out of every range, which
    // only the one-argument constructor stores).
    if (!std::isfinite(w))
        return kNaN;
    // The time of day, with w's sign; from SWF 8 a date before 1970 keeps its own.
    double timeOfDay = std::fmod(w, kMsPerDay);
    if (version >= 8 && timeOfDay < 0)
        timeOfDay += kMsPerDay;
    switch (method) {
    case kSetFullYear:
    case kSetShortYear: {
        double year = read.at(0, kNaN);
        if (method == kSetShortYear && year >= 0 && year <= 99)
            year += 1900;
        return makeDate(makeDay(year, read.at(1, CalendarDate::monthFromTime(w)), read.at(2, CalendarDate::dateFromTime(w))),
                        timeOfDay);
    }
    case kSetMonth: {
        double month = read.at(0, kNaN);
        if (std::isnan(month))
            month = 0;
        const int32_t year = CalendarDate::yearFromTime(w);
        double date = 0;
        if (read.count > 1) {
            date = read.values[1];
        } else {
            date = CalendarDate::dateFromTime(w);
            // From SWF 7 the day stays inside the new month: 31 January to February is
            // the last day of February.
            if (version >= 7 && month >= 0 && month <= 11 && date >= 1 && date <= 31) {
                const int32_t length = monthLength(year, int32_t(month));
                if (date >= length)
                    date = length;
            }
        }
        return makeDate(makeDay(year, month, date), timeOfDay);
    }
    case kSetDate:
        return makeDate(makeDay(CalendarDate::yearFromTime(w), CalendarDate::monthFromTime(w), read.at(0, kNaN)), timeOfDay);
    default: {
        // setHours to setMilliseconds: the fields from the method's own on come from the
        // arguments, the others from w.
        double fields[4] = {double(hourFromTime(w)), double(minFromTime(w)), double(secFromTime(w)), double(msFromTime(w))};
        const uint32_t first = method - kSetHours;
        for (uint32_t i = first; i < 4; ++i)
            fields[i] = read.at(int32_t(i - first), fields[i]);
        return makeDate(day(w), makeTime(fields[0], fields[1], fields[2], fields[3]));
    }
    }
}

void runMethod(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    ScriptObject* const self = player.scriptConversions().toObject(call->m_this);
    double* const block = dateBlockOf(self);
    if (!block)
        return;
    const double t = *block;
    const bool utcForm = call->m_index >= kUtcForms;
    const uint32_t method = utcForm ? call->m_index - kUtcForms : call->m_index;
    const auto answer = [&](double value) { call->m_result.setNumber(player, value); };
    const auto store = [&](double value) {
        *block = CalendarDate::timeClip(value);
        answer(*block);
    };
    if (method == kToString) {
        answerText(call, t);
        return;
    }
    if (!utcForm && method == kGetTime) {
        answer(t);
        return;
    }
    if (!utcForm && method == kGetTimezoneOffset) {
        answer(dateTimezoneOffset(t));
        return;
    }
    if (!utcForm && method == kSetTime) {
        const DateArguments read = readArguments(call);
        store(read.at(0, kNaN));
        return;
    }
    const bool known = method <= kSetMilliseconds || method == kSetShortYear;
    if (!known) {
        store(t);
        return;
    }
    if (method <= kGetMilliseconds) {
        if (!std::isfinite(t)) {
            answer(kNaN);
            return;
        }
        answer(fieldOf(method, utcForm ? t : localTime(t)));
        return;
    }
    const double w = utcForm ? t : localTime(t);
    const double changed = setWorkingTime(method, w, readArguments(call), swfVersionOf(call));
    store(utcForm ? changed : utc(changed));
}

} // namespace

double dateTimezoneOffset(double t)
{
    return (t - localTime(t)) / CalendarDate::kMsPerMinute;
}

void dateText(double t, VelloString& out)
{
    out.clear();
    const double l = std::isnan(t) ? kNaN : localTime(t);
    const int32_t month = CalendarDate::monthFromTime(l);
    const int32_t weekday = CalendarDate::weekDay(l);
    if (!std::isfinite(l) || month < 0 || month > 11 || weekday < 0 || weekday > 6) {
        out.assignCString("Invalid Date");
        return;
    }
    const double minutes = std::trunc((l - t) / CalendarDate::kMsPerMinute);
    const int32_t offset = int32_t(std::clamp(minutes, -1e9, 1e9));
    const int32_t magnitude = offset < 0 ? -offset : offset;
    out.format("%3 %3 %d %2:%2:%2 GMT%c%2%2 %d", kWeekdayNames + 3 * weekday, kMonthNames + 3 * month,
               CalendarDate::dateFromTime(l), hourFromTime(l), minFromTime(l), secFromTime(l), offset >= 0 ? '+' : '-',
               magnitude / 60, magnitude % 60, CalendarDate::yearFromTime(l));
}

bool dateTimeOf(const ScriptObject* object, double& time)
{
    const double* const block = dateBlockOf(object);
    if (!block)
        return false;
    time = *block;
    return true;
}

void makeDateObject(ScriptObject* object, double time)
{
    if (double* const block = dateBlockOf(object)) {
        *block = time;
        return;
    }
    // An object that carries another native instance keeps it: its owner is told of its
    // death through that instance's destructor.
    const ScriptObjectNativeRecord* const native = object->nativeRecord();
    if (native && native->m_nativeKind != 0 && native->m_nativeKind != kDateBlockKind)
        return;
    object->setNativeData(reinterpret_cast<uintptr_t>(new double(time)));
    object->setNativeKind(kDateBlockKind, &freeDateBlock);
    object->setType(kTypeDate);
}

void dateNatives(NativeCallInfo* call)
{
    switch (call->m_index) {
    case kConstructor:
        construct(call);
        return;
    case kUtcFunction: {
        const DateArguments read = readArguments(call);
        if (read.count >= 2)
            call->m_result.setNumber(*call->m_player, timeOfFields(read));
        return;
    }
    default:
        if (call->m_index < kConstructor)
            runMethod(call);
        return;
    }
}

void installDateNatives()
{
    NativeDispatchTable::install(kDateFamily, &dateNatives);
}

} // namespace vello
