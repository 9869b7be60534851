// The native half of vello.trace.Trace: the method-trace levels and the trace listener,
// kept on the core's debugger record. Without a debugger nothing is kept: the setters do
// nothing and the getters answer 0 and null.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"

#include "vm/core/ClassClosure.h"

#include <cstdint>

namespace ovrik {

class Debugger;

class TraceClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;

    // A target of 2 or more is the listener's level, any lower one the console's.
    Atom setLevel(int32_t level, int32_t target);
    int32_t getLevel(int32_t target);
    // Null or undefined clears the listener, a Function becomes it; anything else is
    // ArgumentError InvalidArgumentValue with "Function".
    Atom setListener(Atom listener);
    ScriptObject* getListener();

    playerglobal::slots::Trace_class m_slots;

private:
    Debugger* debugger() const;
};

} // namespace ovrik
