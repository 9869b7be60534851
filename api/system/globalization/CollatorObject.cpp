#include "api/system/globalization/CollatorObject.h"

#include "api/system/globalization/GlobalizationNatives.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

namespace ovrik {

using namespace globalization;

ScriptObject* CollatorClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) CollatorObject(ivtable, prototype);
}

ScriptObject* CollatorClass::getAvailableLocaleIDNames()
{
    BackendStatus status = kStatusNoError;
    LocaleEnumeration* locales = collationLocalesOpen(&status);
    return buildAvailableLocaleIDNames(this, locales, "Collator.getAvailableLocaleIDNames", status);
}

CollatorObject::CollatorObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
{
}

CollatorObject::~CollatorObject()
{
    collatorClose(m_handle);
    m_handle = nullptr;
}

void CollatorObject::ctor(String* requestedLocaleIDName, String* initialMode)
{
    auto* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(requestedLocaleIDName, "requestedLocaleIDName");
    toplevel->checkNull(initialMode, "initialMode");
    LocaleRecord* requested = localeRecordFromString(requestedLocaleIDName, &m_status);
    m_handle = collatorOpen(requested, &m_status);
    localeRecordClose(requested);
    toplevel->checkNull(m_handle, "Constructor Failed");
    // By identity: an equal text built at run time is not one of the modes.
    auto* core = static_cast<PlayerAvmCore*>(this->core());
    int32_t matching = 0;
    if (initialMode == core->playerString(kSortingString)) {
        matching = 0;
    } else if (initialMode == core->playerString(kMatchingString)) {
        matching = 1;
    } else {
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kInvalidArgument,
                               core->internConstantString("initialMode"));
    }
    BackendStatus modeStatus = kStatusNoError;
    collatorSetMode(m_handle, matching, &modeStatus);
    statusMerge(&m_status, modeStatus);
}

int32_t CollatorObject::compareInto(String* string1, String* string2, bool equality)
{
    auto* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(string1, "string1");
    toplevel->checkNull(string2, "string2");
    Utf16StringHolder text1(string1);
    Utf16StringHolder text2(string2);
    if (equality)
        return collatorEquals(m_handle, text1.units(), text1.length(), text2.units(), text2.length(), &m_status);
    return collatorCompare(m_handle, text1.units(), text1.length(), text2.units(), text2.length(), &m_status);
}

int32_t CollatorObject::compare(String* string1, String* string2)
{
    const int32_t result = compareInto(string1, string2, false);
    return result == 1 || result == 0 ? result : -1;
}

bool CollatorObject::equals(String* string1, String* string2)
{
    return compareInto(string1, string2, true) == 1;
}

bool CollatorObject::option(int32_t bit)
{
    BackendStatus own = kStatusNoError;
    return collatorGetOption(m_handle, bit, &own) == 1;
}

void CollatorObject::setOption(int32_t bit, bool on)
{
    collatorSetOption(m_handle, bit, on, &m_status);
}

String* CollatorObject::get_lastOperationStatus()
{
    return lastOperationStatusString(this, m_status);
}

String* CollatorObject::get_actualLocaleIDName()
{
    return localePairNameString(this, m_handle ? &m_handle->m_pair : nullptr, kLocaleActual);
}

String* CollatorObject::get_requestedLocaleIDName()
{
    return localePairNameString(this, m_handle ? &m_handle->m_pair : nullptr, kLocaleRequested);
}

} // namespace ovrik
