// The player's plain heap, as the player's own code sees it.
//
// Blocks that live outside the collector (writer buffers, parser buffer records, ring
// buffers, heap C strings) come from here. Until the memory manager's plain allocator
// is wired in, the blocks come from the C library; callers depend only on these
// declarations, so switching the implementation touches this file pair alone.
#pragma once

#include <cstddef>

enum SystemAllocFlags : unsigned {
    kSystemAllocDefault = 0,
    kSystemAllocZero = 1,    // zero-fill the block
    kSystemAllocCanFail = 2, // answer null when memory is exhausted instead of aborting
};

// A block of at least `size` bytes. Without kSystemAllocCanFail it never answers null:
// exhaustion is fatal.
void* systemAlloc(size_t size, unsigned flags = kSystemAllocDefault);

// Releases a block from systemAlloc; null is accepted.
void systemFree(void* block);

// Test seam: the next `count` allocations made with kSystemAllocCanFail answer null, so
// tests can drive the paths that survive a failed growth.
void failNextFallibleSystemAllocs(int count);
