// An instance of Error or of one of its subclasses.
//
// After the part the error path reads (the stack trace) come Error's ActionScript
// instance slots, which lie inside the object: `_errorID`, then `message` and `name`.
// The type's own bookkeeping skips slots inside a native part, so this class releases
// the two atom slots itself.
#pragma once

#include "vm/core/AvmCore.h"
#include "vm/core/ErrorObjectBase.h"

#include "vm/library/builtin_slots.h"

namespace ovrik {

class ErrorObject : public ErrorObjectBase {
public:
    // `message` and `name` null; a stack trace only when the core has a debugger.
    ErrorObject(VTable* ivtable, ScriptObject* prototype);
    // Forgets the stack trace and releases `message` and `name` before the script-object
    // clean-up.
    ~ErrorObject() override;

    // `getStackTrace()`: null without a debugger, else the object's String, "\n", and
    // the formatted trace when one was captured.
    String* stackTraceText();

    builtin::slots::Error_instance m_slots;
};

// The instance-creation operation of the Error classes: a `T` (ErrorObject or one of
// its subclasses) in one allocation of its native size plus whatever `ivtable`'s type
// adds beyond it, the prototype its delegate.
template <class T>
ScriptObject* createErrorInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (ivtable->traits()->core()->gc(), ivtable) T(ivtable, prototype);
}

} // namespace ovrik
