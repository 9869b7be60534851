// The spin-lock word of the heap and its neighbours: the heap's global entry lock, the
// collector's root list, each size class. Not recursive; hold it only for a few
// instructions and never across a call that may block or abort.
#pragma once

#include "platform/SpinLock.h"

using vmpi_spin_lock_t = platform::SpinLock;

inline void OSSpinLockLock(vmpi_spin_lock_t* lock)
{
    lock->lock();
}

inline void OSSpinLockUnlock(vmpi_spin_lock_t* lock)
{
    lock->unlock();
}
