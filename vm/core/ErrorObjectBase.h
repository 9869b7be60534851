// The part of every Error instance that the machine's error path reads.
//
// The built-in classes make these objects (`ErrorObject` and its subclasses) and own the
// rest of the record; the error path only takes the stack trace an Error captured when
// it was made, so that a thrown Error shows where it was created rather than where it
// was thrown.
#pragma once

#include "vm/core/ScriptObject.h"
#include "vm/core/StackTrace.h"

#include "memory/WriteBarrier.h"

namespace ovrik {

class ErrorObjectBase : public ScriptObject {
public:
    // The trace captured when the object was made; null when none was (no debugger).
    StackTrace* getStackTrace() const { return m_stackTrace; }

protected:
    ErrorObjectBase(VTable* vtable, ScriptObject* delegate, StackTrace* stackTrace)
        : ScriptObject(vtable, delegate)
        , m_stackTrace(stackTrace)
    {
    }

    // Drops the trace; a destructor may do it before its own clean-up.
    void forgetStackTrace() { m_stackTrace.clear(); }

private:
    Gelmo::WriteBarrierRC<StackTrace> m_stackTrace;
};

} // namespace ovrik
