#include "memory/GCPageMap.h"

#include "platform/Assert.h"

#include <cstring>

namespace Gelmo {

namespace {

size_t pagesFor(size_t bytes)
{
    return (bytes + GCHeap::kBlockSize - 1) / GCHeap::kBlockSize;
}

} // namespace

GCPageMap::GCPageMap(GCHeap* heap)
    : m_heap(heap)
    , m_base(uintptr_t(heap->base()))
    , m_leafCount((heap->reservedPages() + kPagesPerLeaf - 1) / kPagesPerLeaf)
{
    m_leaves = static_cast<uint64_t**>(m_heap->allocPages(pagesFor(m_leafCount * sizeof(uint64_t*))));
    std::memset(m_leaves, 0, m_leafCount * sizeof(uint64_t*));
}

GCPageMap::~GCPageMap()
{
    for (size_t leaf = 0; leaf < m_leafCount; ++leaf)
        m_heap->freePages(m_leaves[leaf]);
    m_heap->freePages(m_leaves);
}

bool GCPageMap::makeLeaf(size_t leaf, AllocFlags flags)
{
    if (m_leaves[leaf])
        return true;
    auto* const bits = static_cast<uint64_t*>(m_heap->allocPages(1, flags | AllocFlags::Zero));
    if (!bits)
        return false;
    m_leaves[leaf] = bits;
    return true;
}

bool GCPageMap::add(const void* start, size_t count, AllocFlags flags)
{
    TARMO_ASSERT(m_heap->contains(start) && count > 0);
    const size_t first = pageIndex(start);
    for (size_t leaf = first / kPagesPerLeaf; leaf <= (first + count - 1) / kPagesPerLeaf; ++leaf) {
        if (!makeLeaf(leaf, flags))
            return false;
    }
    for (size_t page = first; page < first + count; ++page) {
        const size_t bit = page % kPagesPerLeaf;
        m_leaves[page / kPagesPerLeaf][bit / 64] |= uint64_t(1) << (bit % 64);
    }
    return true;
}

void GCPageMap::remove(const void* start, size_t count)
{
    const size_t first = pageIndex(start);
    for (size_t page = first; page < first + count; ++page) {
        uint64_t* leaf = m_leaves[page / kPagesPerLeaf];
        TARMO_ASSERT(leaf);
        const size_t bit = page % kPagesPerLeaf;
        leaf[bit / 64] &= ~(uint64_t(1) << (bit % 64));
    }
}

} // namespace Gelmo
