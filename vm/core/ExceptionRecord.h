// What travels with an ActionScript throw: the thrown value, the stack trace of the
// throw, and the flags the thrower and the debugger set.
//
// The record is collected. While it unwinds it is held by the core (its current
// exception) and by the C++ exception that carries it (`ScriptException`, which roots
// it), so a collection during the unwinding or inside a handler cannot free it.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/StackTrace.h"

#include "memory/GCObject.h"
#include "memory/GCRoot.h"
#include "memory/WriteBarrier.h"

#include <cstdint>

namespace ovrik {

// The flag word of a record.
enum ExceptionFlag : uint32_t {
    // Set on the records of errors raised by number through the thrower.
    kExceptionFromThrower = 1,
    // The debugger has been told of the exception and asked to keep it reported.
    kExceptionReported = 2,
};

// Whether ActionScript handlers may catch an exception. Apart from the flag word: every
// error a script raises or the machine raises by number is catchable, whatever its flags.
enum class ExceptionCatchability : uint8_t {
    Catchable,
    // Errors that scripts must not swallow, such as the watchdog's time-outs: script
    // handlers pass them on (TryFrame::restoreForScriptCatch) while native owners still
    // see them.
    Uncatchable,
};

class ExceptionRecord : public Gelmo::GCFinalizedObject {
public:
    // A record of `atom` with no flags. Its stack trace is the one the thrown value
    // captured when it was made, when it is an Error that has one; otherwise a trace of
    // the core's call stack now.
    ExceptionRecord(AvmCore* core, Atom atom)
    {
        atomWriteBarrierInit(core->gc(), this, &m_atom, atom);
        StackTrace* trace = core->stackTraceOfError(atom);
        m_stackTrace = trace ? trace : core->newStackTrace();
    }
    ~ExceptionRecord() override { releaseAtomField(&m_atom); }

    static ExceptionRecord* create(AvmCore* core, Atom atom)
    {
        return new (core->gc(), Gelmo::GCAllocFlags::ContainsPointers) ExceptionRecord(core, atom);
    }

    Atom atom() const { return m_atom; }
    StackTrace* stackTrace() const { return m_stackTrace; }

    uint32_t flags() const { return m_flags; }
    bool hasFlag(ExceptionFlag flag) const { return (m_flags & flag) != 0; }
    void setFlag(ExceptionFlag flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~uint32_t(flag)); }

    bool isCatchable() const { return m_catchability == ExceptionCatchability::Catchable; }
    void setCatchability(ExceptionCatchability catchability) { m_catchability = catchability; }

private:
    Atom m_atom = 0;
    Gelmo::WriteBarrierRC<StackTrace> m_stackTrace;
    uint32_t m_flags = 0;
    ExceptionCatchability m_catchability = ExceptionCatchability::Catchable;
};

// The C++ exception of an ActionScript throw. Only try-frame owners catch it. Each copy
// roots the record for as long as it exists, since the memory the C++ runtime keeps
// exceptions in is not scanned.
class ScriptException {
public:
    explicit ScriptException(ExceptionRecord* record)
        : m_record(record)
        , m_root(record->gc(), &m_record, sizeof m_record)
    {
    }
    ScriptException(const ScriptException& other)
        : ScriptException(other.m_record)
    {
    }
    ScriptException& operator=(const ScriptException&) = delete;

    ExceptionRecord* record() const { return m_record; }

private:
    ExceptionRecord* m_record;
    Gelmo::GCRoot m_root;
};

} // namespace ovrik
