#include "api/system/globalization/GlobalizationNatives.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

namespace ovrik {

using namespace globalization;

namespace {

size_t statusStringIndex(BackendStatus status)
{
    switch (status) {
    case kStatusNoError: return kNoErrorString;
    case kStatusUnexpectedToken: return kUnexpectedTokenString;
    case kStatusPatternSyntax: return kPatternSyntaxErrorString;
    case kStatusParseError: return kParseErrorString;
    case kStatusInvalidAttrValue: return kInvalidAttrValueString;
    case kStatusIllegalArgument: return kIllegalArgumentErrorString;
    case kStatusNumberOverflow: return kNumberOverflowErrorString;
    case kStatusInvalidChar: return kInvalidCharFoundString;
    case kStatusTruncatedChar: return kTruncatedCharFoundString;
    case kStatusIndexOutOfBounds: return kIndexOutOfBoundsErrorString;
    case kStatusPlatformFailed: return kPlatformAPIFailedString;
    case kStatusUnsupported: return kUnsupportedErrorString;
    case kStatusBufferOverflow: return kBufferOverflowErrorString;
    case kStatusMemoryAllocation: return kMemoryAllocationErrorString;
    case kStatusUsingFallback: return kUsingFallbackWarningString;
    case kStatusUsingDefault: return kUsingDefaultWarningString;
    default: return kErrorCodeUnknownString;
    }
}

PlayerAvmCore* playerCoreOf(const ScriptObject* object)
{
    return static_cast<PlayerAvmCore*>(object->core());
}

} // namespace

String* lastOperationStatusString(const ScriptObject* object, BackendStatus status)
{
    return playerCoreOf(object)->playerString(statusStringIndex(status));
}

String* localeNameToString(const ScriptObject* object, const LocaleRecord* record)
{
    if (!record)
        return nullptr;
    char name[256];
    BackendStatus status = kStatusNoError;
    localeGetName(record, name, sizeof(name), &status);
    return object->core()->newStringUTF8(name);
}

LocaleRecord* localeRecordFromString(const String* name, BackendStatus* status)
{
    Utf8StringHolder text(name);
    return localeRecordOpen(text.c_str(), status);
}

String* utf16TextToString(const ScriptObject* object, const char16_t* text)
{
    return object->core()->newStringUTF16(text);
}

String* localePairNameString(const ScriptObject* object, const LocalePair* pair, int32_t type)
{
    if (!pair)
        return nullptr;
    BackendStatus own = kStatusNoError;
    LocaleRecord* record = localePairGetLocale(pair, type, &own);
    String* name = localeNameToString(object, record);
    localeRecordClose(record);
    return name;
}

ScriptObject* buildAvailableLocaleIDNames(const ScriptObject* object, LocaleEnumeration* enumeration,
                                          const char* methodText, BackendStatus status)
{
    if (!enumeration || status != kStatusNoError) {
        localeEnumerationClose(enumeration);
        throwGlobalizationOperationError(object, methodText);
    }
    auto* toplevel = PlayerToplevel::of(object);
    ClassClosure* stringClass = toplevel->getClassByNameInCaller(object->core()->internConstantString("String"));
    ObjectVectorObject* names = VectorClass::of(toplevel)->newVector(stringClass, 0);
    for (;;) {
        if (!localeEnumerationNext(enumeration, &status)) {
            localeEnumerationClose(enumeration);
            return names;
        }
        LocaleRecord* current = localeEnumerationCurrent(enumeration, &status);
        if (status != kStatusNoError) {
            localeRecordClose(current);
            localeEnumerationClose(enumeration);
            throwGlobalizationOperationError(object, methodText);
        }
        // A name of 32 bytes or more leaves the buffer empty with status 13, which is
        // reported as memory running out.
        char text[32];
        localeGetName(current, text, sizeof(text), &status);
        localeRecordClose(current);
        String* name = status == kStatusNoError ? object->core()->newStringUTF8(text) : nullptr;
        if (status != kStatusNoError || !name) {
            localeEnumerationClose(enumeration);
            if (!name || status == kStatusBufferOverflow || status == kStatusMemoryAllocation) {
                ErrorClass::throwError(toplevel->getPlayerClass(playerglobal::cid::IllegalOperationError),
                                       errors::kOutOfMemory);
            }
            throwGlobalizationOperationError(object, methodText);
        }
        const Atom value = stringAtom(name);
        names->push(&value, 1);
    }
}

void throwGlobalizationError(ClassClosure* errorClass, const char* text)
{
    ErrorClass::throwError(errorClass, errors::kIllegalNativeMethodBody,
                           errorClass->core()->newStringUTF8(text));
}

void throwGlobalizationMemoryError(const ScriptObject* object, const char* text)
{
    throwGlobalizationError(object->toplevel()->memoryErrorClass(), text);
}

void throwGlobalizationOperationError(const ScriptObject* object, const char* text)
{
    throwGlobalizationError(PlayerToplevel::of(object)->getPlayerClass(playerglobal::cid::IllegalOperationError), text);
}

} // namespace ovrik
