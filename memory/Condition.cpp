#include "memory/Condition.h"

#include "memory/CriticalSection.h"

namespace Gelmo {

bool Condition::wait(CriticalSection& section, uint32_t milliseconds)
{
    if (!section.isValid())
        return true;
    TARMO_ASSERT(section.isHeldByCurrentThread() && section.m_holdDepth == 1);
    // Other threads take the section while this one waits.
    section.noteReleased();
    const platform::ConditionVariable::WaitResult result = milliseconds == kForever
        ? fCondition.wait(section.fMutex)
        : fCondition.waitFor(section.fMutex, milliseconds);
    section.noteHeld();
    return result != platform::ConditionVariable::WaitResult::TimedOut;
}

int Condition::broadcast(CriticalSection&)
{
    return broadcast();
}

int Condition::broadcast()
{
    return fCondition.broadcast();
}

} // namespace Gelmo
