#include "vm/builtins/ErrorObject.h"

#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"

namespace ovrik {

namespace {

// Taking a trace walks the call stack: only a debugger shows it.
StackTrace* traceForNewError(VTable* ivtable)
{
    AvmCore* core = ivtable->traits()->core();
    return core->debugger() ? core->newStackTrace() : nullptr;
}

} // namespace

ErrorObject::ErrorObject(VTable* ivtable, ScriptObject* prototype)
    : ErrorObjectBase(ivtable, prototype, traceForNewError(ivtable))
{
    m_slots.message = nullObjectAtom;
    m_slots.name = nullObjectAtom;
}

ErrorObject::~ErrorObject()
{
    forgetStackTrace();
    releaseAtomField(&m_slots.message);
    releaseAtomField(&m_slots.name);
}

} // namespace ovrik
