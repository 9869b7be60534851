// Where a run loop sleeps between turns and where its outside events come from: the
// windowing backends implement it; the default has no events and only sleeps.
#pragma once

#include "platform/Mutex.h"

#include <atomic>
#include <cstdint>

namespace platform {

class EventSource {
public:
    static constexpr uint64_t kNoDeadline = UINT64_MAX;

    virtual ~EventSource() = default;

    // Sleeps until the deadline (a monotonic reading of the process clock, or
    // kNoDeadline) or a wake, whichever comes first. Called on the loop's thread only
    // when nothing is due.
    virtual void waitUntil(uint64_t deadlineNanoseconds) = 0;
    // Ends the current or the next wait early; any thread.
    virtual void wake() = 0;
    // Delivers the events that arrived since the last pump; the loop's thread.
    virtual void pumpEvents() = 0;
};

// Sleeps on a condition variable. On a virtual process clock a wait with a deadline
// does not sleep: it moves the clock to the deadline, so a headless run takes no real
// time between timers.
class DefaultEventSource final : public EventSource {
public:
    void waitUntil(uint64_t deadlineNanoseconds) override;
    void wake() override;
    void pumpEvents() override {}

private:
    Mutex m_mutex;
    ConditionVariable m_condition;
    // Set by a wake until a wait consumes it; a wake that finds it set has nothing to
    // signal, so a burst of posts costs one signal.
    std::atomic<bool> m_woken{false};
};

} // namespace platform
