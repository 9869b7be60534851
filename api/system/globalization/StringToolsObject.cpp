#include "api/system/globalization/StringToolsObject.h"

#include "api/system/globalization/GlobalizationNatives.h"
#include "api/system/globalization/backend/BackendAlloc.h"
#include "api/system/globalization/backend/Collator.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

namespace ovrik {

using namespace globalization;

ScriptObject* StringToolsClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) StringToolsObject(ivtable, prototype);
}

ScriptObject* StringToolsClass::getAvailableLocaleIDNames()
{
    BackendStatus status = kStatusNoError;
    LocaleEnumeration* locales = collationLocalesOpen(&status);
    return buildAvailableLocaleIDNames(this, locales, "StringTools.getAvailableLocaleIDNames", status);
}

StringToolsObject::StringToolsObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
{
}

StringToolsObject::~StringToolsObject()
{
    caseMapperClose(m_mapper);
    m_mapper = nullptr;
}

void StringToolsObject::ctor(String* requestedLocaleIDName)
{
    auto* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(requestedLocaleIDName, "requestedLocaleIDName");
    LocaleRecord* requested = localeRecordFromString(requestedLocaleIDName, &m_status);
    m_mapper = caseMapperOpen(requested, &m_status);
    localeRecordClose(requested);
    toplevel->checkNull(m_mapper, "Constructor Failed");
}

String* StringToolsObject::convert(String* s, Converter converter)
{
    PlayerToplevel::of(this)->checkNull(s, "s");
    Utf16StringHolder text(s);
    BackendStatus measuring = kStatusNoError;
    const int32_t needed = converter(m_mapper, nullptr, 0, text.units(), text.length(), &measuring);
    if (measuring != kStatusNoError) {
        m_status = measuring;
        return core()->constants().empty;
    }
    auto* units = static_cast<char16_t*>(backendAlloc(size_t(needed) * sizeof(char16_t)));
    if (!units) {
        m_status = kStatusMemoryAllocation;
        return core()->constants().empty;
    }
    converter(m_mapper, units, needed, text.units(), text.length(), &m_status);
    String* result = utf16TextToString(this, units);
    backendFree(units);
    return result;
}

String* StringToolsObject::toLowerCase(String* s)
{
    return convert(s, caseMapToLower);
}

String* StringToolsObject::toUpperCase(String* s)
{
    return convert(s, caseMapToUpper);
}

String* StringToolsObject::get_lastOperationStatus()
{
    return lastOperationStatusString(this, m_status);
}

String* StringToolsObject::get_actualLocaleIDName()
{
    return localePairNameString(this, m_mapper ? &m_mapper->m_pair : nullptr, kLocaleActual);
}

String* StringToolsObject::get_requestedLocaleIDName()
{
    return localePairNameString(this, m_mapper ? &m_mapper->m_pair : nullptr, kLocaleRequested);
}

} // namespace ovrik
