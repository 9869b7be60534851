// The native half of vello.globalization.LocaleID: a parsed locale identifier (no
// matching against the platform), its components with their likely values, keywords and
// writing direction, and the class's ordering of offered locales by wanted ones.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/system/globalization/backend/BackendStatus.h"
#include "api/system/globalization/backend/LocaleRecord.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

namespace ovrik {

class String;

class LocaleIDClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The first entries of a copy of `have` reordered by `want` under `keyword`, as a new
    // Vector of String; the vectors passed in are not changed. TypeError 2007 naming
    // "want", "have" or "keyword" for null.
    ScriptObject* determinePreferredLocales(ScriptObject* want, ScriptObject* have, String* keyword);

    playerglobal::slots::LocaleID_class m_slots;
};

class LocaleIDObject : public ScriptObject {
public:
    LocaleIDObject(VTable* vtable, ScriptObject* delegate);
    ~LocaleIDObject() override;

    // TypeError 2007 naming "name" for null; otherwise the record of its text.
    void ctor(String* name);
    // Each text getter leaves its own status.
    String* get_name();
    String* getLanguage();
    String* getScript();
    String* getRegion();
    String* getVariant();
    bool isRightToLeft();
    // A plain Object with one property per keyword, the value of the first occurrence.
    Atom getKeysAndValues();
    String* get_lastOperationStatus();

    globalization::LocaleRecord* m_record = nullptr;
    globalization::BackendStatus m_status = globalization::kStatusNoError;

private:
    using Getter = int32_t (*)(const globalization::LocaleRecord*, char*, int32_t, globalization::BackendStatus*);
    String* textOf(Getter getter);
};

} // namespace ovrik
