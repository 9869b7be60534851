// The back-end's memory: the runtime's process-wide size-class allocator, not the
// collector. Records, lists and engines are plain blocks from here.
#pragma once

#include <cstddef>

namespace globalization {

// A block of at least `size` bytes; the allocator stops the process rather than answer
// null, but callers still treat null as status 14.
void* backendAlloc(size_t size);
// Null is ignored.
void backendFree(void* block);

} // namespace globalization
