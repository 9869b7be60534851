// Address space and the memory behind it, for the page heap.
//
// A reservation takes a range of addresses that nothing else in the process can get,
// with no memory behind it and no access. Committing makes part of it readable and
// writable; its pages read as zero until written. Decommitting hands the memory back to
// the system but keeps the pages accessible: they read as zero again, so the heap can
// reuse them without committing them anew. Address and byte counts are multiples of
// the system page size.
#pragma once

#include <cstddef>

namespace platform {

// Which pages back a reservation where the system offers a choice. Large pages suit
// memory used from its start up (a heap's first touch of its pages then costs one fault
// for each 2 MB rather than each 4 KB); small ones suit a sparse table, where a large
// page would make each first touch clear 2 MB of which a few bytes are read.
enum class PageSize { Small, Large };

// Null when the system has no such range to give.
void* reserveAddressSpace(size_t bytes, PageSize pages = PageSize::Small);
// Gives the whole reservation back, committed parts included.
void releaseAddressSpace(void* base, size_t bytes);

// False when the system refuses the memory.
bool commitMemory(void* address, size_t bytes);
void decommitMemory(void* address, size_t bytes);

}
