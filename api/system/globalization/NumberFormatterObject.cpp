#include "api/system/globalization/NumberFormatterObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/system/globalization/GlobalizationNatives.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include <cstdint>
#include <limits>

namespace ovrik {

using namespace globalization;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The indexes of a parse result that found nothing.
constexpr int32_t kNoIndex = 2147483647;

} // namespace

String* NumberWorkerObject::get_requestedLocaleIDName()
{
    return m_worker.localeName(this, kLocaleRequested);
}

String* NumberWorkerObject::get_actualLocaleIDName()
{
    return m_worker.localeName(this, kLocaleActual);
}

void NumberWorkerObject::setTextProperty(bool textAttribute, int32_t index, String* value)
{
    PlayerToplevel::of(this)->checkNull(value, "value");
    m_worker.workerSetTextAttributeOrSymbol(textAttribute, index, value);
}

ScriptObject* NumberFormatterClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) NumberFormatterObject(ivtable, prototype);
}

ScriptObject* NumberFormatterClass::getAvailableLocaleIDNames()
{
    BackendStatus status = kStatusNoError;
    LocaleEnumeration* locales = numberFormatAvailableLocales(&status);
    return buildAvailableLocaleIDNames(this, locales, " NumberFormatter.getAvailableLocaleIDNames", status);
}

void NumberFormatterObject::ctor(String* requestedLocaleIDName)
{
    m_worker.workerInit(this, requestedLocaleIDName, kNumberStyle);
}

double NumberFormatterObject::parseNumber(String* parseString)
{
    PlayerToplevel::of(this)->checkNull(parseString, "parseString");
    Utf16StringHolder text(parseString);
    int32_t start = 0;
    int32_t end = text.length();
    const double value = numberFormatParse(m_worker.m_engine, text.units(), &start, &end, kParseNumberMode,
                                           &m_worker.m_status);
    if (statusIsFailure(&m_worker.m_status))
        return kNaN;
    if (start != 0 || end != text.length()) {
        m_worker.m_status = kStatusParseError;
        return kNaN;
    }
    return value;
}

ScriptObject* NumberFormatterObject::parse(String* parseString)
{
    auto* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(parseString, "parseString");
    Utf16StringHolder text(parseString);
    int32_t start = 0;
    int32_t end = text.length();
    BackendStatus status = kStatusNoError;
    const double value = numberFormatParse(m_worker.m_engine, text.units(), &start, &end, kParseMode, &status);
    // By class index, so a class of the movie's that took the name never stands in.
    ClassClosure* resultClass = toplevel->getPlayerClass(playerglobal::cid::NumberParseResult);
    ScriptObject* result = nullptr;
    if (statusIsFailure(&status)) {
        m_worker.m_status = status;
        result = toplevel->constructObject(resultClass, "nii", kNaN, kNoIndex, kNoIndex);
    } else {
        result = toplevel->constructObject(resultClass, "nii", value, start, end);
        m_worker.m_status = status;
    }
    if (!result)
        m_worker.m_status = kStatusParseError;
    return result;
}

ScriptObject* NumberParseResultClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) NumberParseResultObject(ivtable, prototype);
}

} // namespace ovrik
