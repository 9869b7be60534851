// The engine's memory interface: three operations that every allocating record keeps a
// pointer to and frees through. Engine memory is never collected; its owners free it.
#pragma once

#include <cstddef>

namespace cts {

struct Allocator {
    // A block of at least `size` bytes, or null.
    void* (*allocate)(Allocator* self, size_t size);
    // A block of `size` bytes holding the first min(old, new) bytes of `block`, which is
    // freed; null leaves `block` as it was. A null block acts as `allocate`.
    void* (*reallocate)(Allocator* self, void* block, size_t size);
    // Null is ignored.
    void (*release)(Allocator* self, void* block);
};

// The interface over the process heap's size-class allocator: small requests from the
// class of (size + 7) / 8, larger ones from whole pages. A class that cannot grow aborts
// the heap, so a request answers null only where the heap's own large path fails.
Allocator sizeClassAllocator();

// Allocation helpers for the engine's own records.
inline void* allocateBytes(Allocator* allocator, size_t size)
{
    return allocator->allocate(allocator, size);
}

inline void releaseBytes(Allocator* allocator, void* block)
{
    allocator->release(allocator, block);
}

} // namespace cts
