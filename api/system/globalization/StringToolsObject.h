// The native half of vello.globalization.StringTools: a back-end case mapper for the
// requested locale; every conversion measures first, then converts into a buffer of the
// size it asked for (the result may be longer than the text).
#pragma once

#include "api/system/globalization/backend/BackendStatus.h"
#include "api/system/globalization/backend/CaseMapper.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

namespace ovrik {

class String;

class StringToolsClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The collation service's locales, the same list as the Collator's.
    ScriptObject* getAvailableLocaleIDNames();
};

class StringToolsObject : public ScriptObject {
public:
    StringToolsObject(VTable* vtable, ScriptObject* delegate);
    ~StringToolsObject() override;

    // TypeError 2007 for null or a mapper that cannot be opened ("Constructor Failed").
    void ctor(String* requestedLocaleIDName);
    // TypeError 2007 naming "s" for null; a failed conversion leaves its status and gives
    // the empty String.
    String* toLowerCase(String* s);
    String* toUpperCase(String* s);

    String* get_lastOperationStatus();
    String* get_actualLocaleIDName();
    String* get_requestedLocaleIDName();

    globalization::BackendStatus m_status = globalization::kStatusNoError;
    globalization::CaseMapper* m_mapper = nullptr;

private:
    using Converter = int32_t (*)(const globalization::CaseMapper*, char16_t*, int32_t, const char16_t*, int32_t,
                                  globalization::BackendStatus*);
    String* convert(String* s, Converter converter);
};

} // namespace ovrik
