// A code context's method frame that stays entered from one call to the next while the
// calls run in the same context (and under the same default XML namespace), left when
// asked or at the end of its scope. The calls share one try frame too, entered inside
// the context's frame and left before it. A run of calls in one movie (its frame
// scripts, the listeners of one event) links one frame rather than one per call; before
// anything other than the next call runs, the run leaves it.
#pragma once

#include "vm/core/AvmCore.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/TryFrame.h"

#include <utility>

namespace ovrik {

class HeldContextFrame {
public:
    explicit HeldContextFrame(AvmCore* core)
        : m_core(core)
    {
    }
    ~HeldContextFrame() { leave(); }
    HeldContextFrame(const HeldContextFrame&) = delete;
    HeldContextFrame& operator=(const HeldContextFrame&) = delete;

    void hold(CodeContext* context)
    {
        Namespace* const ns = m_core->defaultXmlNamespace();
        if (m_entered && context == m_context && ns == m_namespace)
            return;
        leave();
        m_frame.enter(m_core, context, ns);
        m_context = context;
        m_namespace = ns;
        m_entered = true;
    }
    void leave()
    {
        if (!m_entered)
            return;
        if (m_core->tryFrame() == &m_attempt)
            m_attempt.leave();
        m_frame.exit(m_core);
        m_entered = false;
    }

    TryFrame& attempt() { return m_attempt; }

    // Runs `call` in `context`, held, inside the shared try frame as a player call (an
    // exception is reported by the caller, not caught by a handler further out). Answers
    // null, or the record of what the call threw, once the frame was left.
    template <class Call>
    ExceptionRecord* call(CodeContext* context, Call&& call)
    {
        hold(context);
        if (m_core->tryFrame() != &m_attempt) {
            m_attempt.enter(m_core);
            m_attempt.setCatchKind(CatchKind::ReportsUncaught);
        }
        try {
            std::forward<Call>(call)();
        } catch (const ScriptException&) {
            ExceptionRecord* const thrown = m_attempt.restoreForCatch();
            leave();
            return thrown;
        }
        return nullptr;
    }

private:
    AvmCore* m_core;
    MethodFrame m_frame;
    TryFrame m_attempt;
    CodeContext* m_context = nullptr;
    Namespace* m_namespace = nullptr;
    bool m_entered = false;
};

} // namespace ovrik
