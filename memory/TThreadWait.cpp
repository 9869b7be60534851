#include "memory/TThreadWait.h"

#include "platform/Clock.h"

namespace Gelmo {

bool TThreadWait::wait(int32_t milliseconds)
{
    m_mutex.lock();
    const bool timedOut = !waitForSignal(milliseconds);
    m_signalled.store(false, std::memory_order_relaxed);
    m_mutex.unlock();
    return timedOut;
}

// Under the mutex: false when the limit passed with no signal. Spurious wake-ups wait
// again for what is left of the limit; a condition the system cannot wait on counts as
// a wake-up, so the caller never spins.
bool TThreadWait::waitForSignal(int32_t milliseconds)
{
    using WaitResult = platform::ConditionVariable::WaitResult;
    const uint64_t start = platform::realMonotonicNanoseconds();
    while (!m_signalled.load(std::memory_order_relaxed)) {
        if (milliseconds < 0) {
            if (m_condition.wait(m_mutex) == WaitResult::Failed)
                return true;
            continue;
        }
        const uint64_t elapsed = (platform::realMonotonicNanoseconds() - start) / 1'000'000;
        if (elapsed >= uint64_t(milliseconds))
            return false;
        if (m_condition.waitFor(m_mutex, uint32_t(uint64_t(milliseconds) - elapsed)) == WaitResult::Failed)
            return true;
    }
    return true;
}

void TThreadWait::signal()
{
    m_mutex.lock();
    m_signalled.store(true, std::memory_order_relaxed);
    m_condition.signal();
    m_mutex.unlock();
}

} // namespace Gelmo
