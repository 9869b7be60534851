// The core's error path: numbered errors become error objects, every throw becomes an
// exception record that unwinds to the innermost try frame, and stack traces are taken
// from the call-stack entries.
#include "vm/core/AvmCore.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Debugger.h"
#include "vm/core/ErrorObjectBase.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/StackTrace.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TryFrame.h"

#include "platform/Assert.h"

namespace ovrik {

String* AvmCore::formatErrorMessageV(int32_t errorId, String* arg1, String* arg2, String* arg3)
{
    String* templ = getErrorMessage(errorId);
    if (!templ)
        return m_constants.empty;
    const Utf8StringHolder format(templ);
    StringBuffer message;
    message.formatP(format.c_str(), arg1, arg2, arg3);
    return newStringUTF8(message.c_str(), int32_t(message.length()));
}

void AvmCore::throwErrorV(ClassClosure* errorClass, int32_t errorId, String* arg1, String* arg2, String* arg3)
{
    if (!errorClass)
        TARMO_FATAL("no class to raise a numbered error with");
    String* message = formatErrorMessageV(errorId, arg1, arg2, arg3);
    Atom argv[3] = {nullObjectAtom, stringAtom(message), intToAtom(gc(), errorId)};
    const Atom error = errorClass->construct(2, argv);
    ExceptionRecord* exception = ExceptionRecord::create(this, error);
    exception->setFlag(kExceptionFromThrower, true);
    throwException(exception);
}

void AvmCore::throwException(ExceptionRecord* exception)
{
    if (m_debugger && !exception->hasFlag(kExceptionReported)) {
        const bool caught = willBeCaught(exception);
        exception->setFlag(kExceptionReported, m_debugger->reportException(exception, caught) != 0);
    }
    // Every entry into the machine sets up a try frame first.
    if (!m_tryFrame)
        TARMO_FATAL("an ActionScript exception was thrown with no try frame to catch it");
    m_tryFrame->throwToFrame(exception);
}

bool AvmCore::willBeCaught(ExceptionRecord*) const
{
    for (const TryFrame* frame = m_tryFrame; frame; frame = frame->outer()) {
        switch (frame->catchKind()) {
        case CatchKind::CatchesAll:
        case CatchKind::Handles:
            return true;
        case CatchKind::ReportsUncaught:
            return false;
        case CatchKind::Rethrows:
            break;
        case CatchKind::MethodHandlers:
            // Compiled methods keep their handlers in their own code; the blocks carry no
            // method bodies and so no handler tables to ask. The search goes on outward.
            break;
        }
    }
    return false;
}

void AvmCore::throwAtom(Atom atom)
{
    throwException(ExceptionRecord::create(this, atom));
}

StackTrace* AvmCore::newStackTrace()
{
    int32_t depth = 0;
    for (const CallStackEntry* entry = m_callStack; entry; entry = entry->outer())
        ++depth;
    StackTrace* trace = StackTrace::create(gc(), depth);
    int32_t index = 0;
    for (const CallStackEntry* entry = m_callStack; entry; entry = entry->outer()) {
        StackTrace::Element& element = trace->element(index++);
        element.line = entry->line();
        element.identifier = entry->identifier();
        if (element.identifier != 0)
            continue;
        element.method = entry->method();
        element.label = entry->label();
        element.fileName = entry->fileName();
    }
    return trace;
}

StackTrace* AvmCore::stackTraceOfError(Atom atom)
{
    if (!isObject(atom))
        return nullptr;
    const ScriptObject* object = atomPtr<ScriptObject>(atom);
    for (const Traits* t = object->traits(); t; t = t->base()) {
        if (t->builtinType() == BuiltinType::Error)
            return static_cast<const ErrorObjectBase*>(object)->getStackTrace();
    }
    return nullptr;
}

void AvmCore::regexpStackCheck()
{
    if (Toplevel* toplevel = RegExpToplevelScope::current())
        toplevel->core()->stackCheck(toplevel);
}

void AvmCore::stackOverflow(Toplevel* toplevel)
{
    // A raised limit stands for the minimum while it carries an interrupt request.
    const bool raised = stackLimitRaised();
    const InterruptReason pending = interruptRequest();
    if (pending != InterruptReason::None) {
        clearInterrupt();
        setStackLimit(m_minStack);
        handleInterrupt(toplevel, pending);
    }
    if (raised && reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) >= m_minStack) {
        // No overflow: the limit was raised for a request now handled or withdrawn.
        setStackLimit(m_minStack);
        // A request stored meanwhile keeps its raised limit.
        if (interruptRequest() != InterruptReason::None)
            setStackLimit(kRaisedStackLimit);
        return;
    }
    handleStackOverflow(toplevel);
}

} // namespace ovrik
