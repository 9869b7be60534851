#include "player/core/SystemMemory.h"

#include "platform/Assert.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<int> s_failuresPending{0};

bool takeInjectedFailure()
{
    int pending = s_failuresPending.load(std::memory_order_relaxed);
    while (pending > 0) {
        if (s_failuresPending.compare_exchange_weak(pending, pending - 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}
} // namespace

void* systemAlloc(size_t size, unsigned flags)
{
    const bool canFail = (flags & kSystemAllocCanFail) != 0;
    if (canFail && takeInjectedFailure())
        return nullptr;
    void* block = (flags & kSystemAllocZero) ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
    if (!block && !canFail)
        TARMO_FATAL("out of memory in the player's plain heap");
    return block;
}

void systemFree(void* block)
{
    std::free(block);
}

void failNextFallibleSystemAllocs(int count)
{
    s_failuresPending.store(count > 0 ? count : 0, std::memory_order_relaxed);
}
