#include "api/system/globalization/DateTimeFormatterObject.h"

#include "api/system/globalization/GlobalizationNatives.h"
#include "api/system/globalization/backend/BackendAlloc.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/DateObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include <cmath>

namespace ovrik {

using namespace globalization;

namespace {

// The style strings by engine code (custom, long, short, none, medium).
constexpr size_t kStyleStrings[] = {kCustomString, kLongString, kShortString, kNoneString, kMediumString};

// A text result of the engine: a stack buffer first; when it is too small, the size, a
// block of that size and a third call. `call(buffer, capacity, status)` answers a size.
template <size_t StackUnits, class Call>
String* textQuery(const ScriptObject* object, BackendStatus* status, Call&& call)
{
    char16_t stack[StackUnits];
    stack[0] = 0;
    call(stack, int32_t(StackUnits), status);
    if (*status != kStatusBufferOverflow)
        return utf16TextToString(object, stack);
    const int32_t size = call(nullptr, 0, status);
    if (statusIsFailure(status) || size <= 0)
        return utf16TextToString(object, stack);
    auto* block = static_cast<char16_t*>(backendAlloc(size_t(size) * sizeof(char16_t)));
    if (!block)
        throwGlobalizationMemoryError(object, "DateTimeFormatter");
    block[0] = 0;
    call(block, size, status);
    String* text = utf16TextToString(object, block);
    backendFree(block);
    return text;
}

// A Date field as a whole number; a Date whose time is not a number has zero fields.
int32_t wholeField(double value)
{
    return std::isnan(value) ? 0 : int32_t(value);
}

} // namespace

ScriptObject* DateTimeFormatterClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) DateTimeFormatterObject(ivtable, prototype);
}

ScriptObject* DateTimeFormatterClass::getAvailableLocaleIDNames()
{
    BackendStatus status = kStatusNoError;
    LocaleEnumeration* locales = dateFormatAvailableLocales(&status);
    return buildAvailableLocaleIDNames(this, locales, "DateTimeFormatter.getAvailableLocaleIDNames", status);
}

DateTimeFormatterObject::DateTimeFormatterObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
{
}

DateTimeFormatterObject::~DateTimeFormatterObject()
{
    dateFormatClose(m_engine);
    m_engine = nullptr;
}

int32_t DateTimeFormatterObject::styleCode(String* style, const char* parameter)
{
    // By identity: an equal text built at run time is not one of the styles.
    auto* core = static_cast<PlayerAvmCore*>(this->core());
    for (size_t code = 0; code < std::size(kStyleStrings); ++code) {
        if (style == core->playerString(kStyleStrings[code]))
            return int32_t(code);
    }
    ErrorClass::throwError(PlayerToplevel::of(this)->argumentErrorClass(), errors::kInvalidEnumValue,
                           core->internConstantString(parameter));
}

void DateTimeFormatterObject::ctor(String* requestedLocaleIDName, String* dateStyle, String* timeStyle)
{
    auto* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(requestedLocaleIDName, "requestedLocaleIDName");
    toplevel->checkNull(dateStyle, "dateStyle");
    toplevel->checkNull(timeStyle, "timeStyle");
    const int32_t dateCode = styleCode(dateStyle, "DateTimeFormatterStyle");
    const int32_t timeCode = styleCode(timeStyle, "DateTimeFormatterStyle");
    LocaleRecord* requested = localeRecordFromString(requestedLocaleIDName, &m_status);
    m_engine = dateFormatOpen(dateCode, timeCode, requested, &m_status);
    localeRecordClose(requested);
    toplevel->checkNull(m_engine, "Constructor Failed");
}

void DateTimeFormatterObject::setDateTimeStyles(String* dateStyle, String* timeStyle)
{
    auto* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(dateStyle, "dateStyle");
    toplevel->checkNull(timeStyle, "timeStyle");
    const int32_t dateCode = styleCode(dateStyle, "DateTimeFormatterStyle");
    const int32_t timeCode = styleCode(timeStyle, "DateTimeFormatterStyle");
    dateFormatSetStyles(m_engine, dateCode, timeCode, &m_status);
}

String* DateTimeFormatterObject::styleString(int32_t which, const char* getter)
{
    const int32_t code = dateFormatGetAttribute(m_engine, which, &m_status);
    auto* core = static_cast<PlayerAvmCore*>(this->core());
    if (code < 0 || size_t(code) >= std::size(kStyleStrings)) {
        ErrorClass::throwError(PlayerToplevel::of(this)->argumentErrorClass(), errors::kInvalidEnumValue,
                               core->internConstantString(getter));
    }
    return core->playerString(kStyleStrings[code]);
}

String* DateTimeFormatterObject::getDateStyle()
{
    return styleString(kDateAttributeDateStyle, "getDateStyle");
}

String* DateTimeFormatterObject::getTimeStyle()
{
    return styleString(kDateAttributeTimeStyle, "getTimeStyle");
}

String* DateTimeFormatterObject::get_lastOperationStatus()
{
    return lastOperationStatusString(this, m_status);
}

String* DateTimeFormatterObject::get_requestedLocaleIDName()
{
    return localePairNameString(this, m_engine ? &m_engine->m_locale : nullptr, kLocaleRequested);
}

String* DateTimeFormatterObject::get_actualLocaleIDName()
{
    return localePairNameString(this, m_engine ? &m_engine->m_locale : nullptr, kLocaleActual);
}

String* DateTimeFormatterObject::formatImplementation(DateObject* dateTime, bool utc)
{
    PlayerToplevel::of(this)->checkNull(dateTime, "dateTime");
    const DateObject* date = dateTime;
    CalendarTime time;
    if (utc) {
        time.m_year = wholeField(date->getUTCFullYear());
        time.m_month = wholeField(date->getUTCMonth()) + 1;
        time.m_day = wholeField(date->getUTCDate());
        time.m_hour = wholeField(date->getUTCHours());
        time.m_minute = wholeField(date->getUTCMinutes());
        time.m_second = wholeField(date->getUTCSeconds());
    } else {
        time.m_year = wholeField(date->getFullYear());
        time.m_month = wholeField(date->getMonth()) + 1;
        time.m_day = wholeField(date->getDate());
        time.m_hour = wholeField(date->getHours());
        time.m_minute = wholeField(date->getMinutes());
        time.m_second = wholeField(date->getSeconds());
    }
    time.m_utc = utc ? 1 : 0;
    return textQuery<128>(this, &m_status, [&](char16_t* buffer, int32_t capacity, BackendStatus* status) {
        return dateFormatFormat(m_engine, &time, buffer, capacity, status);
    });
}

int32_t DateTimeFormatterObject::nameKind(String* nameStyle, String* context, bool months)
{
    auto* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(nameStyle, "nameStyle");
    toplevel->checkNull(context, "context");
    auto* core = static_cast<PlayerAvmCore*>(this->core());
    const bool standalone = context == core->playerString(kStandaloneString);
    if (!standalone && context != core->playerString(kFormatString))
        return 0;
    if (nameStyle == core->playerString(kFullString))
        return months ? (standalone ? kDateSymbolStandaloneMonths : kDateSymbolMonths) : kDateSymbolWeekdays;
    if (nameStyle == core->playerString(kLongAbbreviationString))
        return months ? kDateSymbolShortMonths : kDateSymbolShortWeekdays;
    if (nameStyle == core->playerString(kShortAbbreviationString))
        return months ? kDateSymbolShortMonths : kDateSymbolVeryShortStandaloneWeekdays;
    return 0;
}

ScriptObject* DateTimeFormatterObject::nameList(int32_t kind)
{
    auto* toplevel = PlayerToplevel::of(this);
    auto* core = static_cast<PlayerAvmCore*>(this->core());
    if (kind == 0) {
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kInvalidEnumValue,
                               core->internConstantString("invalid style or context"));
    }
    ClassClosure* stringClass = toplevel->getClassByNameInCaller(core->internConstantString("String"));
    ObjectVectorObject* names = VectorClass::of(toplevel)->newVector(stringClass, 0);
    BackendStatus status = kStatusNoError;
    const int32_t count = dateFormatCountSymbols(m_engine, kind, &status);
    if (status > 0 || count <= 0) {
        m_status = status;
        return names;
    }
    for (int32_t index = 0; index < count; ++index) {
        String* name = textQuery<64>(this, &status, [&](char16_t* buffer, int32_t capacity, BackendStatus* s) {
            return dateFormatGetSymbol(m_engine, kind, index, buffer, capacity, s);
        });
        if (status > 0)
            break;
        const Atom value = stringAtom(name);
        names->push(&value, 1);
    }
    m_status = status;
    return names;
}

ScriptObject* DateTimeFormatterObject::getMonthNames(String* nameStyle, String* context)
{
    return nameList(nameKind(nameStyle, context, true));
}

ScriptObject* DateTimeFormatterObject::getWeekdayNames(String* nameStyle, String* context)
{
    return nameList(nameKind(nameStyle, context, false));
}

int32_t DateTimeFormatterObject::getFirstWeekday()
{
    return dateFormatGetAttribute(m_engine, kDateAttributeFirstWeekday, &m_status);
}

String* DateTimeFormatterObject::getDateTimePattern()
{
    return textQuery<128>(this, &m_status, [&](char16_t* buffer, int32_t capacity, BackendStatus* status) {
        return dateFormatGetPattern(m_engine, buffer, capacity, status);
    });
}

void DateTimeFormatterObject::setDateTimePattern(String* pattern)
{
    PlayerToplevel::of(this)->checkNull(pattern, "pattern");
    Utf16StringHolder text(pattern);
    dateFormatSetPattern(m_engine, text.units(), text.length(), &m_status);
}

} // namespace ovrik
