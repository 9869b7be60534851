#include "text/layout/Allocator.h"

#include "memory/SizeClassMalloc.h"

#include <algorithm>
#include <cstring>

namespace cts {
namespace {

void* sizeClassAllocate(Allocator*, size_t size)
{
    return Gelmo::SizeClassMalloc::allocGlobal(size);
}

void* sizeClassReallocate(Allocator* self, void* block, size_t size)
{
    if (!block)
        return sizeClassAllocate(self, size);
    void* grown = Gelmo::SizeClassMalloc::allocGlobal(size);
    if (!grown)
        return nullptr;
    // The page header (or the class of the page) knows how large the old block is.
    const size_t old = Gelmo::SizeClassMalloc::global()->size(block);
    std::memcpy(grown, block, std::min(old, size));
    Gelmo::SizeClassMalloc::freeGlobal(block);
    return grown;
}

void sizeClassRelease(Allocator*, void* block)
{
    Gelmo::SizeClassMalloc::freeGlobal(block);
}

} // namespace

Allocator sizeClassAllocator()
{
    return Allocator{&sizeClassAllocate, &sizeClassReallocate, &sizeClassRelease};
}

} // namespace cts
