#include "memory/SystemAlloc.h"

#include "memory/GCHeap.h"
#include "platform/Assert.h"

#include <cstdint>
#include <cstdlib>

namespace Gelmo {

namespace {

// Each block starts with its size, so that its free can give the bytes back to the
// limits. The header keeps the C library's alignment for what follows it.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    size_t bytes;
};

void* tryAlloc(size_t size, AllocFlags flags)
{
    if (size > SIZE_MAX - sizeof(BlockHeader))
        return nullptr;
    const size_t bytes = size + sizeof(BlockHeader);
    if (!GCHeap::takeSystemBytes(bytes))
        return nullptr;
    void* raw = hasFlag(flags, AllocFlags::Zero) ? std::calloc(1, bytes) : std::malloc(bytes);
    if (!raw) {
        GCHeap::giveBackSystemBytes(bytes);
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(raw);
    header->bytes = bytes;
    if (GCHeap* heap = GCHeap::instance())
        heap->noteGrowth();
    return header + 1;
}

void* allocAfterFailure(size_t size, AllocFlags flags)
{
    GCHeap* heap = GCHeap::instance();
    if (heap && heap->releaseMemory(size / GCHeap::kBlockSize + 1)) {
        if (void* block = tryAlloc(size, flags))
            return block;
    }
    GCHeap::abortOutOfMemory();
}

} // namespace

void* systemAlloc(size_t size, AllocFlags flags)
{
    if (void* block = tryAlloc(size, flags))
        return block;
    if (hasFlag(flags, AllocFlags::CanFail))
        return nullptr;
    return allocAfterFailure(size, flags);
}

void systemFree(void* block)
{
    if (!block)
        return;
    auto* header = static_cast<BlockHeader*>(block) - 1;
    GCHeap::giveBackSystemBytes(header->bytes);
    std::free(header);
}

void* systemAllocAligned(size_t alignment, size_t size, AllocFlags flags)
{
    TARMO_ASSERT(alignment != 0 && (alignment & (alignment - 1)) == 0);
    // Room to move the block up to the alignment, with the address of the underlying
    // block just below it.
    const size_t extra = alignment - 1 + sizeof(void*);
    // A size that cannot be had fails the way any plain request fails.
    if (size > SIZE_MAX - extra)
        return systemAlloc(SIZE_MAX, flags);
    auto* raw = static_cast<char*>(systemAlloc(size + extra, flags));
    if (!raw)
        return nullptr;
    const uintptr_t aligned = (uintptr_t(raw) + sizeof(void*) + alignment - 1) & ~uintptr_t(alignment - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

void systemFreeAligned(void* block)
{
    if (block)
        systemFree(static_cast<void**>(block)[-1]);
}

} // namespace Gelmo
