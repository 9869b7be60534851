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

String* ErrorObject::stackTraceText()
{
    AvmCore* core = this->core();
    if (!core->debugger())
        return nullptr;
    String* text = core->concatStrings(core->atomToString(atom()), core->newStringLatin1("\n"));
    StackTrace* trace = getStackTrace();
    return trace ? core->concatStrings(text, trace->format(core)) : text;
}

} // namespace ovrik
