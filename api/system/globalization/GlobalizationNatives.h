// What the natives of every vello.globalization class share: the status strings, the
// conversions between Strings and back-end text and records, the two locale-name
// getters, the builder of the getAvailableLocaleIDNames vectors and the error throwers.
// The natives keep the back-end's last status and throw only for null or unrecognised
// arguments, failed construction, exhausted memory and the available-locale lists.
#pragma once

#include "api/system/globalization/backend/BackendStatus.h"
#include "api/system/globalization/backend/LocalePair.h"
#include "api/system/globalization/backend/LocaleRecord.h"

#include <cstdint>

namespace ovrik {

class ClassClosure;
class ScriptObject;
class String;

// The player's interned status text of `status`; "errorCodeUnknown" for a code it has
// no text for (1 among them).
String* lastOperationStatusString(const ScriptObject* object, globalization::BackendStatus status);
// The record's canonical name from UTF-8; null for a null record.
String* localeNameToString(const ScriptObject* object, const globalization::LocaleRecord* record);
// The record of a String's UTF-8 text, the "i-default" one for null; the caller closes it.
globalization::LocaleRecord* localeRecordFromString(const String* name, globalization::BackendStatus* status);
// A String of a NUL-terminated 16-bit text.
String* utf16TextToString(const ScriptObject* object, const char16_t* text);

// `requestedLocaleIDName` (kLocaleRequested) and `actualLocaleIDName` (kLocaleActual)
// of a pair: a status of their own, so the object's stored one does not change; null
// without a pair.
String* localePairNameString(const ScriptObject* object, const globalization::LocalePair* pair, int32_t type);

// A Vector of String of the enumeration's canonical names, the enumeration closed.
// IllegalOperationError 1067 naming `methodText` when the enumeration could not be opened
// or a step fails, 1000 when a name does not fit 32 bytes or memory runs out.
ScriptObject* buildAvailableLocaleIDNames(const ScriptObject* object, globalization::LocaleEnumeration* enumeration,
                                          const char* methodText, globalization::BackendStatus status);

// Error 1067 of `errorClass` with `text`.
[[noreturn]] void throwGlobalizationError(ClassClosure* errorClass, const char* text);
[[noreturn]] void throwGlobalizationMemoryError(const ScriptObject* object, const char* text);
[[noreturn]] void throwGlobalizationOperationError(const ScriptObject* object, const char* text);

} // namespace ovrik
