// The plain allocator of the whole runtime: blocks from the C library for everything
// that is neither collected nor in a size class.
//
// Without AllocFlags::CanFail a failure asks the heap to release memory (enough pages
// for the size), retries once, and then aborts the heap, so the call never answers
// null; a failure while this thread already runs a release aborts at once. The bytes
// of live blocks count against the heap's limits. Blocks go back through the matching
// free only: never through the C library's.
#pragma once

#include "memory/AllocFlags.h"

#include <cstddef>
#include <memory>

namespace Gelmo {

void* systemAlloc(size_t size, AllocFlags flags = AllocFlags::None);
// Null is accepted.
void systemFree(void* block);

// Owns a block of the plain allocator.
struct SystemFreeBlock {
    void operator()(void* block) const { systemFree(block); }
};
template <class T>
using SystemBlock = std::unique_ptr<T, SystemFreeBlock>;

// A block whose address is a multiple of `alignment`, a power of two.
void* systemAllocAligned(size_t alignment, size_t size, AllocFlags flags = AllocFlags::None);
// Null is accepted.
void systemFreeAligned(void* block);

} // namespace Gelmo
