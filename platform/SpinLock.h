// A non-recursive spin lock for short critical regions that must not sleep in the
// system: the heap's global lock, the collector's root list, the size classes. Hold it
// only for a few instructions and never across a call that may block or abort.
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

// The spin-lock word as the heap and the player's globals name it, and its two
// operations.
using vmpi_spin_lock_t = SpinLock;

inline void OSSpinLockLock(vmpi_spin_lock_t* lock)
{
    lock->lock();
}

inline void OSSpinLockUnlock(vmpi_spin_lock_t* lock)
{
    lock->unlock();
}

// Holds a spin lock for a scope.
class SpinLockGuard {
public:
    explicit SpinLockGuard(SpinLock& lock)
        : m_lock(lock)
    {
        m_lock.lock();
    }
    ~SpinLockGuard() { m_lock.unlock(); }

    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    SpinLock& m_lock;
};

} // namespace platform
