#include "platform/EventSource.h"

#include "platform/Clock.h"

namespace platform {

namespace {

// Milliseconds to wait for a deadline, rounded up so a waiter never wakes just short of
// it and spins; capped so the count fits the wait's argument.
uint32_t millisecondsUntil(uint64_t deadlineNanoseconds, uint64_t nowNanoseconds)
{
    constexpr uint64_t kLongestWait = 3'600'000; // an hour; the loop simply waits again
    const uint64_t remaining = deadlineNanoseconds - nowNanoseconds;
    const uint64_t milliseconds = (remaining + 999'999) / 1'000'000;
    return uint32_t(milliseconds < kLongestWait ? milliseconds : kLongestWait);
}

} // namespace

void DefaultEventSource::waitUntil(uint64_t deadlineNanoseconds)
{
    MutexLocker locker(m_mutex);
    if (VirtualClock* clock = processVirtualClock(); clock && deadlineNanoseconds != kNoDeadline) {
        if (!m_woken.exchange(false))
            clock->advanceTo(deadlineNanoseconds);
        return;
    }
    while (!m_woken.load()) {
        if (deadlineNanoseconds == kNoDeadline) {
            m_condition.wait(m_mutex);
            continue;
        }
        const uint64_t now = monotonicNanoseconds();
        if (now >= deadlineNanoseconds)
            break;
        m_condition.waitFor(m_mutex, millisecondsUntil(deadlineNanoseconds, now));
    }
    m_woken.store(false);
}

void DefaultEventSource::wake()
{
    if (m_woken.exchange(true))
        return;
    // Taking the lock orders the signal after a waiter's test of the flag.
    MutexLocker locker(m_mutex);
    m_condition.signal();
}

} // namespace platform
