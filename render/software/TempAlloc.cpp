#include "render/software/TempAlloc.h"

#include "memory/SystemAlloc.h"

#include <cstring>

namespace render {

TempAlloc::~TempAlloc()
{
    for (size_t i = 0; i < m_blockCount; ++i)
        Gelmo::systemFreeAligned(m_table[i].memory);
    Gelmo::systemFree(m_table);
}

bool TempAlloc::appendBlock(size_t size)
{
    if (m_blockCount == m_tableSize) {
        // The table may fail to grow: the request then yields nothing and the pass goes on.
        size_t grown = m_tableSize ? m_tableSize * 2 : kInitialTableSize;
        auto* table = static_cast<Block*>(Gelmo::systemAlloc(grown * sizeof(Block), Gelmo::AllocFlags::CanFail));
        if (!table)
            return false;
        if (m_blockCount)
            std::memcpy(table, m_table, m_blockCount * sizeof(Block));
        Gelmo::systemFree(m_table);
        m_table = table;
        m_tableSize = grown;
    }
    auto* memory = static_cast<uint8_t*>(Gelmo::systemAllocAligned(kAlignment, size));
    m_table[m_blockCount++] = Block{memory, size};
    m_used = 0;
    return true;
}

void* TempAlloc::alloc(size_t size)
{
    size = (size + kAlignment - 1) & ~(kAlignment - 1);
    if (size == 0)
        size = kAlignment;
    if (m_blockCount == 0 || m_used + size > m_table[m_blockCount - 1].size) {
        if (!appendBlock(size > kBlockSize ? size : kBlockSize))
            return nullptr;
    }
    void* p = m_table[m_blockCount - 1].memory + m_used;
    m_used += size;
    return p;
}

bool TempAlloc::reserveFirst()
{
    return m_blockCount > 0 || appendBlock(kBlockSize);
}

void TempAlloc::endPass()
{
    for (size_t i = 1; i < m_blockCount; ++i)
        Gelmo::systemFreeAligned(m_table[i].memory);
    if (m_blockCount > 1)
        m_blockCount = 1;
    m_used = 0;
}

} // namespace render
