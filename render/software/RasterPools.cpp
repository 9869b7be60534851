#include "render/software/RasterPools.h"

#include "render/software/RRaster.h"

#include "memory/SystemAlloc.h"

#include <cstring>

namespace render {

ChunkPool::ChunkPool(size_t itemSize, size_t itemsPerBlock)
    : m_itemSize((itemSize + 15) & ~size_t(15))
    , m_itemsPerBlock(itemsPerBlock)
{
}

ChunkPool::~ChunkPool()
{
    for (size_t i = 0; i < m_blockCount; ++i)
        Gelmo::systemFreeAligned(m_table[i]);
    Gelmo::systemFree(m_table);
}

bool ChunkPool::nextBlock()
{
    if (m_current + 1 < ptrdiff_t(m_blockCount)) {
        ++m_current;
        m_used = 0;
        return true;
    }
    if (m_blockLimit && m_blockCount >= m_blockLimit)
        return false;
    if (m_blockCount == m_tableSize) {
        size_t grown = m_tableSize ? m_tableSize * 2 : kInitialTableSize;
        auto* table = static_cast<uint8_t**>(Gelmo::systemAlloc(grown * sizeof(uint8_t*), Gelmo::AllocFlags::CanFail));
        if (!table)
            return false;
        if (m_blockCount)
            std::memcpy(table, m_table, m_blockCount * sizeof(uint8_t*));
        Gelmo::systemFree(m_table);
        m_table = table;
        m_tableSize = grown;
    }
    m_table[m_blockCount++] = static_cast<uint8_t*>(Gelmo::systemAllocAligned(16, m_itemSize * m_itemsPerBlock));
    m_current = ptrdiff_t(m_blockCount) - 1;
    m_used = 0;
    return true;
}

void* ChunkPool::takeFromNextBlock()
{
    if (!nextBlock())
        return nullptr;
    return m_table[m_current] + m_itemSize * m_used++;
}

void ChunkPool::rewind()
{
    m_current = m_blockCount ? 0 : -1;
    m_used = 0;
}

void ChunkPool::trim()
{
    for (size_t i = 1; i < m_blockCount; ++i)
        Gelmo::systemFreeAligned(m_table[i]);
    if (m_blockCount > 1)
        m_blockCount = 1;
    rewind();
}

bool ChunkPool::reserveFirst()
{
    if (m_blockCount)
        return true;
    if (!nextBlock())
        return false;
    rewind();
    return true;
}

RRunAllocator::RRunAllocator()
    : ChunkPool(sizeof(RRun), kItemsPerBlock)
{
}

RActiveEdgeAllocator::RActiveEdgeAllocator()
    : ChunkPool(sizeof(RActiveEdge), kItemsPerBlock)
{
}

RasterPools::Slot& RasterPools::slot(int index)
{
    if (!m_slots[index])
        m_slots[index] = std::make_unique<Slot>();
    return *m_slots[index];
}

} // namespace render
