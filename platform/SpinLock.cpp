#include "platform/SpinLock.h"

#include "platform/Thread.h"

namespace platform {

namespace {

inline void relaxCore()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// After this many reads the holder is likely descheduled, so the waiter yields.
constexpr int kSpinsBeforeYield = 64;

} // namespace

void SpinLock::waitUntilFree() const
{
    for (int spins = 0; m_locked.load(std::memory_order_relaxed); ++spins) {
        if (spins < kSpinsBeforeYield) {
            relaxCore();
        } else {
            yieldThread();
        }
    }
}

} // namespace platform
