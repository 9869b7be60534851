#include "platform/VirtualMemory.h"

#include <sys/mman.h>

namespace platform {

void* reserveAddressSpace(size_t bytes, PageSize pages)
{
    void* base = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    if (pages == PageSize::Large)
        madvise(base, bytes, MADV_HUGEPAGE);
    return base;
}

void releaseAddressSpace(void* base, size_t bytes)
{
    if (base)
        munmap(base, bytes);
}

bool commitMemory(void* address, size_t bytes)
{
    return mprotect(address, bytes, PROT_READ | PROT_WRITE) == 0;
}

void decommitMemory(void* address, size_t bytes)
{
    // Leaving the protection alone keeps the mapping in one piece however scattered the
    // decommitted pages are, and the pages read as zero when touched again.
    madvise(address, bytes, MADV_DONTNEED);
}

}
