// Which pages of the heap belong to one collector.
//
// The heap's own page map says what a page is (small objects, first or continuation
// page of a large run) but not whose: the size-class allocator's pages look the same.
// A word found by a conservative scan may point anywhere, and only pages of this
// collector have headers it may read, so it keeps one bit per heap page. The bits live
// in leaves of one heap page each, made when a page they cover first joins.
#pragma once

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>

namespace Gelmo {

class GCPageMap {
public:
    explicit GCPageMap(GCHeap* heap);
    ~GCPageMap();

    GCPageMap(const GCPageMap&) = delete;
    GCPageMap& operator=(const GCPageMap&) = delete;

    // Whether `p` lies on a page of this collector.
    bool owns(const void* p) const
    {
        if (!m_heap->contains(p))
            return false;
        const size_t page = pageIndex(p);
        const uint64_t* leaf = m_leaves[page / kPagesPerLeaf];
        if (!leaf)
            return false;
        const size_t bit = page % kPagesPerLeaf;
        return (leaf[bit / 64] >> (bit % 64)) & 1;
    }

    // Records the run of `count` pages at `start` as this collector's. The leaves the run
    // needs are taken from the heap with `flags` before any bit is set, so a failure
    // (false with `CanFail`, a heap abort otherwise) leaves the run unrecorded.
    bool add(const void* start, size_t count, AllocFlags flags = AllocFlags::None);
    // Records the run as no longer this collector's.
    void remove(const void* start, size_t count);

private:
    static constexpr size_t kPagesPerLeaf = GCHeap::kBlockSize * 8;

    size_t pageIndex(const void* p) const { return (uintptr_t(p) - m_base) / GCHeap::kBlockSize; }
    bool makeLeaf(size_t leaf, AllocFlags flags);

    GCHeap* m_heap;
    uintptr_t m_base;
    // One pointer per leaf, on heap pages of their own.
    uint64_t** m_leaves = nullptr;
    size_t m_leafCount = 0;
};

} // namespace Gelmo
