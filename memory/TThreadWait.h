// An auto-reset event: one thread waits, others signal. A signal that arrives before
// the wait is kept and satisfies the next wait at once.
#pragma once

#include "platform/Mutex.h"

#include <atomic>
#include <cstdint>

namespace Gelmo {

class TSafeThread;

class TThreadWait {
public:
    // The owner is the thread the event belongs to; it is kept, not used.
    explicit TThreadWait(TSafeThread* owner = nullptr)
        : m_owner(owner)
    {
    }

    TThreadWait(const TThreadWait&) = delete;
    TThreadWait& operator=(const TThreadWait&) = delete;

    // Waits until signalled or until the limit in milliseconds passes; a negative
    // limit (-1) waits for ever. Clears the signal on every return. True only when the
    // limit ran out without a signal.
    bool wait(int32_t milliseconds);

    // Sets the signal and wakes one waiter.
    void signal();

    // Clears the signal without taking the event's mutex.
    void reset() { m_signalled.store(false, std::memory_order_relaxed); }

    TSafeThread* owner() const { return m_owner; }

private:
    bool waitForSignal(int32_t milliseconds);

    TSafeThread* m_owner;
    platform::ConditionVariable m_condition;
    platform::Mutex m_mutex;
    std::atomic<bool> m_signalled{false};
};

} // namespace Gelmo
