// A condition variable paired with a CriticalSection.
#pragma once

#include "platform/Mutex.h"

#include <cstdint>

namespace Gelmo {

class CriticalSection;

class Condition {
public:
    // The wait limit that means no limit.
    static constexpr uint32_t kForever = 0xFFFFFFFFu;

    Condition() = default;

    // The caller has entered `section` exactly once. The section's mutex is released
    // while the thread waits and taken again before the call returns; its enter count
    // and abort registration stay as they are, and the section counts as held
    // throughout. Waits for one wake-up, which may be spurious: the caller tests its
    // own condition. With kForever the result is true; otherwise the wait is relative
    // and the result is false exactly when the limit passed.
    bool wait(CriticalSection& section, uint32_t milliseconds);

    // Wakes every waiter; the caller holds the section. Answers the system's result
    // (0 on success). The section is not used.
    int broadcast(CriticalSection& section);
    int broadcast();

private:
    platform::ConditionVariable fCondition;
};

using PlatformCondition = Condition;

inline bool conditionWait(Condition& condition, CriticalSection& section, uint32_t milliseconds)
{
    return condition.wait(section, milliseconds);
}

inline int conditionBroadcast(Condition& condition)
{
    return condition.broadcast();
}

} // namespace Gelmo
