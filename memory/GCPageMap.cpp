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

uint64_t* GCPageMap::leafFor(size_t page)
{
    uint64_t*& leaf = m_leaves[page / kPagesPerLeaf];
    if (!leaf) {
        leaf = static_cast<uint64_t*>(m_heap->allocPages(1));
        std::memset(leaf, 0, GCHeap::kBlockSize);
    }
    return leaf;
}

void GCPageMap::add(const void* start, size_t count)
{
    TARMO_ASSERT(m_heap->contains(start));
    const size_t first = pageIndex(start);
    for (size_t page = first; page < first + count; ++page) {
        const size_t bit = page % kPagesPerLeaf;
        leafFor(page)[bit / 64] |= uint64_t(1) << (bit % 64);
    }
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
