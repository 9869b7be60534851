// The two flag spaces of the collector: what a caller asks of an allocation, and what
// the collector keeps about each item it hands out. Neither is the plain allocators'
// `AllocFlags`.
#pragma once

#include <cstdint>

namespace Gelmo {

// Asked of `GC::alloc`.
enum class GCAllocFlags : uint32_t {
    None = 0,
    // The block comes back filled with zeros.
    Zero = 1,
    // The block holds pointers: the collector scans it word by word.
    ContainsPointers = 2,
    // The block is a `GCFinalizedObject`: its destructor runs before it is freed.
    Finalize = 4,
    // The block is a reference-counted object.
    RCObject = 8,
    // A failed allocation answers null instead of aborting the heap.
    CanFail = 16,
};

constexpr GCAllocFlags operator|(GCAllocFlags a, GCAllocFlags b)
{
    return GCAllocFlags(uint32_t(a) | uint32_t(b));
}

constexpr GCAllocFlags operator&(GCAllocFlags a, GCAllocFlags b)
{
    return GCAllocFlags(uint32_t(a) & uint32_t(b));
}

constexpr bool hasFlag(GCAllocFlags flags, GCAllocFlags flag)
{
    return (uint32_t(flags) & uint32_t(flag)) != 0;
}

// The flag byte the collector keeps for every item, small or large. The low three
// values are read outside the collector (a sampler's pre-sweep), so they keep their
// numbers.
enum class GCItemFlags : uint8_t {
    None = 0,
    // Reached by the current collection, and scanned when the item holds pointers.
    Marked = 1,
    // Waiting on the mark stack to be scanned.
    Queued = 2,
    // A `GCFinalizedObject` whose destructor has yet to run.
    Finalized = 4,
    // Allocated as a reference-counted object.
    RCObject = 8,
    // The collector's weak-reference table holds an entry for the item.
    HasWeakRef = 16,
    // Not allocated: on its page's free list.
    Free = 128,
};

constexpr GCItemFlags operator|(GCItemFlags a, GCItemFlags b)
{
    return GCItemFlags(uint8_t(a) | uint8_t(b));
}

constexpr GCItemFlags operator&(GCItemFlags a, GCItemFlags b)
{
    return GCItemFlags(uint8_t(a) & uint8_t(b));
}

constexpr GCItemFlags operator~(GCItemFlags a)
{
    return GCItemFlags(uint8_t(~uint8_t(a)));
}

constexpr bool hasFlag(GCItemFlags flags, GCItemFlags flag)
{
    return (uint8_t(flags) & uint8_t(flag)) != 0;
}

} // namespace Gelmo
