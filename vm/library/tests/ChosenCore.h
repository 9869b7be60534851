// The core of the running program, with a debugger that reports nothing or without one.
// A debugger makes error messages carry their texts and errors their stack traces.
#pragma once

#include "vm/core/Debugger.h"
#include "vm/exec/ExecCore.h"

namespace ovrik::test {

class SilentDebugger final : public Debugger {
public:
    int32_t reportException(ExceptionRecord*, bool) override { return 0; }
};

class ChosenCore final : public ExecCore {
public:
    ChosenCore(Gelmo::GC* gc, bool withDebugger)
        : ExecCore(gc)
        , m_withDebugger(withDebugger)
    {
    }

    Debugger* createDebugger(int32_t) override { return m_withDebugger ? new (gc()) SilentDebugger() : nullptr; }

private:
    bool m_withDebugger;
};

} // namespace ovrik::test
