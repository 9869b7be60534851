// The native half of vello.globalization.Collator: a back-end collator for the requested
// locale, compared strings by its rules and the six options. The mode given to the
// constructor must be one of CollatorMode's two constants, recognised by identity.
#pragma once

#include "api/system/globalization/backend/BackendStatus.h"
#include "api/system/globalization/backend/Collator.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

namespace ovrik {

class String;

class CollatorClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The collation service's locales; IllegalOperationError 1067 or 1000 on failure.
    ScriptObject* getAvailableLocaleIDNames();
};

class CollatorObject : public ScriptObject {
public:
    CollatorObject(VTable* vtable, ScriptObject* delegate);
    ~CollatorObject() override;

    // TypeError 2007 for a null argument or a collator that cannot be opened
    // ("Constructor Failed"); ArgumentError 1508 naming "initialMode" for a mode that is
    // not the interned "sorting" or "matching".
    void ctor(String* requestedLocaleIDName, String* initialMode);
    int32_t compare(String* string1, String* string2);
    bool equals(String* string1, String* string2);

    bool get_ignoreCase() { return option(globalization::kCollatorIgnoreCase); }
    void set_ignoreCase(bool on) { setOption(globalization::kCollatorIgnoreCase, on); }
    bool get_ignoreDiacritics() { return option(globalization::kCollatorIgnoreDiacritics); }
    void set_ignoreDiacritics(bool on) { setOption(globalization::kCollatorIgnoreDiacritics, on); }
    bool get_ignoreKanaType() { return option(globalization::kCollatorIgnoreKanaType); }
    void set_ignoreKanaType(bool on) { setOption(globalization::kCollatorIgnoreKanaType, on); }
    bool get_ignoreSymbols() { return option(globalization::kCollatorIgnoreSymbols); }
    void set_ignoreSymbols(bool on) { setOption(globalization::kCollatorIgnoreSymbols, on); }
    bool get_ignoreCharacterWidth() { return option(globalization::kCollatorIgnoreCharacterWidth); }
    void set_ignoreCharacterWidth(bool on) { setOption(globalization::kCollatorIgnoreCharacterWidth, on); }
    bool get_numericComparison() { return option(globalization::kCollatorNumericComparison); }
    void set_numericComparison(bool on) { setOption(globalization::kCollatorNumericComparison, on); }

    String* get_lastOperationStatus();
    String* get_actualLocaleIDName();
    String* get_requestedLocaleIDName();

    globalization::CollatorHandle* m_handle = nullptr;
    globalization::BackendStatus m_status = globalization::kStatusNoError;

private:
    // The getters use a status of their own; the setters store theirs.
    bool option(int32_t bit);
    void setOption(int32_t bit, bool on);
    // The comparison of two non-null Strings into the object's status.
    int32_t compareInto(String* string1, String* string2, bool equality);
};

} // namespace ovrik
