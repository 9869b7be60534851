// The native half of vello.net.Responder: the pair of functions an operation reports to
// (the result function on success, the status function on failure) and the code that
// made the responder, whose uncaught-error handling a throwing function goes to.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

namespace ovrik {

class CodeContext;

class ResponderClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ResponderObject : public ScriptObject {
public:
    // Records the code context that runs now.
    ResponderObject(VTable* vtable, ScriptObject* delegate);

    // --- Natives ---

    // The declared constructor's part: both functions are kept as given, unchecked.
    void ctor(ScriptObject* result, ScriptObject* status);

    ScriptObject* resultFunction() const { return m_result; }
    ScriptObject* statusFunction() const { return m_status; }
    CodeContext* creatingContext() const { return m_creatingContext; }

private:
    Gelmo::WriteBarrierRC<ScriptObject> m_result;
    Gelmo::WriteBarrierRC<ScriptObject> m_status;
    CodeContext* m_creatingContext = nullptr;
};

// Calls `function` of `responder` with `this` null and the one value. False when the
// function is null, or when it threw: its exception is reported as uncaught for the code
// that made the responder, never passed on.
bool callHandler(ResponderObject* responder, ScriptObject* function, Atom value);

inline ScriptObject* ResponderClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ResponderObject(ivtable, prototype);
}

} // namespace ovrik
