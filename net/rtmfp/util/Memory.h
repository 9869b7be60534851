// The raw blocks of the peer-to-peer stack (byte buffers, list slot arrays, skip-list
// nodes) come from the process heap's size-class allocator, not the C library: packets
// are built by many short appends, each an exact reallocation, which the size classes
// serve cheaply. Objects of the stack's classes use the ordinary global new and delete.
//
// Without a way to fail, the allocator never answers null (a class that gets no page
// aborts the heap); callers keep their null branches for the routines' own refusals.
#pragma once

#include <cstddef>

namespace RTMFPUtil {

// A block of at least `size` bytes (a request of 0 counts as 1).
void* rtmfpMalloc(size_t size);
// A zero-filled block of count × size bytes; null when the product overflows.
void* rtmfpCalloc(size_t count, size_t size);
// A new block of `size` bytes holding the smaller of the old block's usable size and
// `size`; the old block is freed once the new one exists. Null acts as rtmfpMalloc.
void* rtmfpRealloc(void* block, size_t size);
// Null is ignored.
void rtmfpFree(void* block);

} // namespace RTMFPUtil
