// The chunked pools a painting thread draws its per-pass records from: run records of a
// pixel row and active edges of a band. Items are carved out of blocks held in a block
// table (1,024 entries at first, doubled when full, allowed to fail: a pool that cannot
// grow answers null and the caller stops quietly). Blocks are reused by later passes;
// trimming after a pass frees every block but the first.
#pragma once

#include "render/software/TempAlloc.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace render {

class ChunkPool {
public:
    static constexpr size_t kInitialTableSize = 1024;

    ChunkPool(size_t itemSize, size_t itemsPerBlock);
    ~ChunkPool();
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    // One item, uninitialised; null when the block table cannot grow.
    void* take()
    {
        if (m_current >= 0 && m_used < m_itemsPerBlock)
            return m_table[m_current] + m_itemSize * m_used++;
        return takeFromNextBlock();
    }
    // Starts again at the first item of the first block, keeping every block.
    void rewind();
    // Frees every block but the first and rewinds.
    void trim();
    // Makes sure the first block exists.
    bool reserveFirst();

    size_t blockCount() const { return m_blockCount; }
    // Tests: a table that may hold no more than `blocks` blocks (0: no limit).
    void setBlockLimit(size_t blocks) { m_blockLimit = blocks; }

private:
    bool nextBlock();
    void* takeFromNextBlock();

    size_t m_itemSize;
    size_t m_itemsPerBlock;
    // Items used of the current block.
    size_t m_used = 0;
    uint8_t** m_table = nullptr;
    size_t m_tableSize = 0;
    size_t m_blockCount = 0;
    // Index of the current block, -1 before the first.
    ptrdiff_t m_current = -1;
    size_t m_blockLimit = 0;
};

struct RRun;
struct RActiveEdge;

class RRunAllocator : public ChunkPool {
public:
    static constexpr size_t kItemsPerBlock = 160;
    RRunAllocator();
    RRun* takeRun() { return static_cast<RRun*>(take()); }
};

class RActiveEdgeAllocator : public ChunkPool {
public:
    static constexpr size_t kItemsPerBlock = 1260;
    RActiveEdgeAllocator();
    RActiveEdge* takeEdge() { return static_cast<RActiveEdge*>(take()); }
};

// The pools of every painting thread: slot 0 for main contexts, slot i + 1 for the band
// context of worker slot i. Each slot is made on first request.
class RasterPools {
public:
    static constexpr int kSlots = 16;
    struct Slot {
        RRunAllocator runs;
        RActiveEdgeAllocator edges;
        TempAlloc temp;
    };
    Slot& slot(int index);

private:
    std::unique_ptr<Slot> m_slots[kSlots];
};

} // namespace render
