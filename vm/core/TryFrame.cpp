#include "vm/core/TryFrame.h"

#include "vm/core/CallStackEntry.h"
#include "vm/core/Profiler.h"

namespace ovrik {

void TryFrame::enter(AvmCore* core)
{
    m_core = core;
    m_outer = core->tryFrame();
    // The first frame of a core marks the outermost entry into the machine: the place
    // where a core fixes its native stack limit.
    if (!m_outer)
        core->initStackLimit();
    core->setTryFrame(this);
    m_savedCallStack = core->callStackTop();
    m_catchKind = CatchKind::MethodHandlers;
    m_savedScratchTop = core->gc()->scratchTop();
    m_savedMethodFrame = core->currentMethodFrame();
}

ExceptionRecord* TryFrame::restoreForCatch()
{
    TARMO_ASSERT(m_core && m_core->tryFrame() == this);
    m_core->setTryFrame(m_outer);
    // The method that owns the catch resumes.
    Profiler* profiler = m_core->profiler();
    if (profiler && profiler->profilingDataWanted() && m_savedCallStack && m_savedCallStack->env())
        profiler->sendCatch(m_savedCallStack->method());
    m_core->setCallStackTop(m_savedCallStack);
    restoreState();
    return m_core->exception();
}

ExceptionRecord* TryFrame::restoreForScriptCatch()
{
    ExceptionRecord* exception = restoreForCatch();
    if (!exception->isCatchable())
        m_core->throwException(exception);
    return exception;
}

void TryFrame::leave()
{
    if (!m_core)
        return;
    m_core->setTryFrame(m_outer);
    restoreState();
}

void TryFrame::restoreState()
{
    m_core->setCurrentMethodFrame(m_savedMethodFrame);
    // Scratch memory taken since entry is given back; segments added since are released.
    m_core->gc()->restoreScratchTop(m_savedScratchTop);
}

} // namespace ovrik
