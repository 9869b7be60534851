#include "vm/builtins/DateClass.h"

#include "vm/builtins/Date.h"
#include "vm/builtins/DateObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"

#include "platform/Assert.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace ovrik {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The three-letter words the parser knows: months 0-11, days 12-18, GMT, UTC.
constexpr char kWords[] = "JanFebMarAprMayJunJulAugSepOctNovDecSunMonTueWedThuFriSatGMTUTC";
constexpr int32_t kWordCount = 21;
constexpr int32_t kFirstDayWord = 12;
constexpr int32_t kUtcWord = 20;

bool isSpaceOrControl(char16_t c) { return c <= 0x20; }
bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool isLetter(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Any negative field counts as unset.
bool isSet(int32_t field) { return field >= 0; }

// The fields one scan gathers.
struct ParsedFields {
    int32_t year = -1;
    int32_t month = -1;
    int32_t date = -1;
    int32_t hours = -1;
    int32_t minutes = -1;
    int32_t seconds = -1;
    double zone = NaN; // minutes to add to the UTC reading; NaN while unset
    char16_t pending = 0;
};

// What a run of digits `n`, followed by `after` (0 at the end), does to the fields;
// false ends the scan with NaN.
bool takeNumber(ParsedFields& f, int32_t n, bool atEnd, char16_t after)
{
    if (f.pending == '+' || f.pending == '-') {
        // An offset: 0530 is five hours and a half, 5 five hours. The digits wrapped in
        // 32 bits, and so does this.
        const uint32_t u = uint32_t(n);
        const int32_t minutes = n <= 23 ? int32_t(u * 60u) : int32_t(uint32_t(n % 100) + uint32_t(n / 100) * 60u);
        if (!std::isnan(f.zone) && f.zone != 0)
            return false;
        f.zone = f.pending == '+' ? -double(minutes) : double(minutes);
        return true;
    }
    if (n > 69 || (f.pending == '/' && isSet(f.month) && isSet(f.date) && !isSet(f.year))) {
        if (isSet(f.year) || (!atEnd && !isSpaceOrControl(after) && after != ',' && after != '/'))
            return false;
        f.year = n < 100 ? n + 1900 : n;
        return true;
    }
    if (!atEnd && after == ':') {
        if (!isSet(f.hours))
            f.hours = n;
        else if (isSet(f.minutes))
            return false;
        else
            f.minutes = n;
        return true;
    }
    if (!atEnd && after == '/') {
        if (!isSet(f.month))
            f.month = int32_t(uint32_t(n) - 1u);
        else if (isSet(f.date))
            return false;
        else
            f.date = n;
        return true;
    }
    if (!atEnd && !isSpaceOrControl(after) && after != ',' && after != '-')
        return false;
    if (isSet(f.hours) && !isSet(f.minutes))
        f.minutes = n;
    else if (isSet(f.minutes) && !isSet(f.seconds))
        f.seconds = n;
    else if (!isSet(f.date))
        f.date = n;
    else
        return false;
    return true;
}

} // namespace

DateClass::DateClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    ClassClosure* objectClass = toplevel()->objectClass();
    TARMO_ASSERT(objectClass);
    // A running sampler sees the prototype's making under "Date", when that name is
    // already interned (nothing is interned for it).
    CallStackEntry sample(core(), core()->sampler() ? core()->findStringUTF8("Date") : nullptr);
    setPrototypePtr(new (gc(), ivtable()) DateObject(ivtable(), objectClass->prototypePtr(), Date()));
}

DateObject* DateClass::newDate(double timeValue)
{
    return new (gc(), ivtable()) DateObject(ivtable(), prototypePtr(), Date(timeValue));
}

Atom DateClass::call(int32_t, Atom*)
{
    Date now;
    now.currentTime();
    char16_t buffer[Date::kTextCapacity];
    int32_t length = 0;
    now.toString(buffer, 0, length);
    return stringAtom(core()->newStringUTF16(buffer, length));
}

Atom DateClass::construct(int32_t argc, Atom* argv)
{
    Date date;
    if (argc <= 0) {
        date.currentTime();
    } else if (argc == 1) {
        const Atom value = argv[1];
        date = Date(isString(value) ? parseDateString(atomPtr<String>(value)) : AvmCore::toNumber(value));
    } else {
        double fields[7] = {0, 0, 1, 0, 0, 0, 0};
        for (int32_t i = 0; i < argc && i < 7; ++i)
            fields[i] = AvmCore::toNumber(argv[1 + i]);
        date = Date(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], false);
    }
    return (new (gc(), ivtable()) DateObject(ivtable(), prototypePtr(), date))->atom();
}

double DateClass::parse(Atom s) { return parseDateString(core()->atomToString(s)); }

double DateClass::UTC(Atom year, Atom month, Atom date, Atom hours, Atom minutes, Atom seconds, Atom ms, const Atom*,
                      uint32_t)
{
    const double y = AvmCore::toNumber(year);
    const double m = AvmCore::toNumber(month);
    const double d = AvmCore::toNumber(date);
    const double h = AvmCore::toNumber(hours);
    const double min = AvmCore::toNumber(minutes);
    const double s = AvmCore::toNumber(seconds);
    const double milli = AvmCore::toNumber(ms);
    return Date(y, m, d, h, min, s, milli, true).getTime();
}

double DateClass::parseDateString(const String* s) { return parseDateText(s->text()); }

double DateClass::parseDateText(const UnitText& text)
{
    ParsedFields f;
    const int32_t length = text.length();
    int32_t i = 0;
    while (i < length) {
        const char16_t c = text[i];
        if (isSpaceOrControl(c) || c == ',') {
            ++i;
        } else if (c == '-') {
            // Only a '-' before a digit signs it; any other is a separator.
            if (i + 1 < length && isDigit(text[i + 1]))
                f.pending = '-';
            ++i;
        } else if (c == '+' || c == '/' || c == ':') {
            f.pending = c;
            ++i;
        } else if (isDigit(c)) {
            // Accumulated in 32 bits, longer runs wrapping around.
            uint32_t n = 0;
            int32_t end = i;
            while (end < length && isDigit(text[end]))
                n = n * 10u + uint32_t(text[end++] - '0');
            const bool atEnd = end >= length;
            if (!takeNumber(f, int32_t(n), atEnd, atEnd ? 0 : text[end]))
                return NaN;
            f.pending = 0;
            i = end;
        } else {
            int32_t end = i + 1;
            while (end < length && isLetter(text[end]))
                ++end;
            if (end - i == 1 || !parseDateWord(text, i, end - i, f.hours, f.month, f.zone))
                return NaN;
            f.pending = 0;
            i = end;
        }
    }
    if (!isSet(f.year) || !isSet(f.month) || !isSet(f.date))
        return NaN;
    const double hours = isSet(f.hours) ? f.hours : 0;
    const double minutes = isSet(f.minutes) ? f.minutes : 0;
    const double seconds = isSet(f.seconds) ? f.seconds : 0;
    if (std::isnan(f.zone))
        return Date(f.year, f.month, f.date, hours, minutes, seconds, 0, false).getTime();
    return Date(f.year, f.month, f.date, hours, minutes, seconds, 0, true).getTime() + f.zone * Date::kMsPerMinute;
}

bool DateClass::parseDateWord(const UnitText& text, int32_t start, int32_t length, int32_t& hours, int32_t& month,
                              double& zone)
{
    if (length >= 4)
        return false;
    char word[4] = {};
    for (int32_t k = 0; k < length; ++k) {
        const char16_t c = text[start + k];
        if (!isLetter(c))
            return false;
        word[k] = char(c);
    }
    if (length == 2) {
        const bool am = std::strcmp(word, "AM") == 0;
        if ((!am && std::strcmp(word, "PM") != 0) || !isSet(hours) || hours > 12)
            return false;
        if (am)
            hours = hours == 12 ? 0 : hours;
        else if (hours != 12)
            hours += 12;
        return true;
    }
    if (length != 3)
        return false;
    for (int32_t entry = 0; entry < kWordCount; ++entry) {
        if (std::memcmp(word, kWords + 3 * entry, 3) != 0)
            continue;
        if (entry < kFirstDayWord)
            month = entry;
        else if (entry == kUtcWord)
            zone = 0;
        return true;
    }
    return false;
}

} // namespace ovrik
