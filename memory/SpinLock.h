// The spin-lock word of the heap and its neighbours: the heap's global entry lock, the
// collector's root list, each size class. Not recursive; hold it only for a few
// instructions and never across a call that may block or abort.
#pragma once

#include "platform/SpinLock.h"

namespace Gelmo {

using vmpi_spin_lock_t = platform::SpinLock;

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
    explicit SpinLockGuard(vmpi_spin_lock_t& lock)
        : m_lock(lock)
    {
        OSSpinLockLock(&m_lock);
    }
    ~SpinLockGuard() { OSSpinLockUnlock(&m_lock); }

    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
    vmpi_spin_lock_t& m_lock;
};

} // namespace Gelmo
