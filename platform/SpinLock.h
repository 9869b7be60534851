// A non-recursive spin lock for short critical regions that must not sleep in the
// system: the heap's global lock, the collector's root list, the size classes.
#pragma once

#include <atomic>

namespace platform {

class SpinLock {
public:
    constexpr SpinLock() = default;

    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock()
    {
        while (m_locked.exchange(true, std::memory_order_acquire))
            waitUntilFree();
    }

    bool tryLock() { return !m_locked.exchange(true, std::memory_order_acquire); }

    void unlock() { m_locked.store(false, std::memory_order_release); }

    // Forces the lock free, for a process that re-initialises its global state.
    void reset() { m_locked.store(false, std::memory_order_relaxed); }

private:
    // Reads until the lock looks free, relaxing the core and then yielding, so a waiter
    // does not hammer the cache line of the holder.
    void waitUntilFree() const;

    std::atomic<bool> m_locked{false};
};

} // namespace platform
