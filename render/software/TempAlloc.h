// The temporary arena of a painting thread: per-pass objects (the band copies of colour
// records and their kind records) are carved out of 64 KiB blocks and never freed one by
// one; after a pass every block but the first is freed and the arena starts again at
// the beginning of its first block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace render {

class TempAlloc {
public:
    static constexpr size_t kBlockSize = 65536;
    static constexpr size_t kInitialTableSize = 1024;
    // Every allocation starts on such a boundary.
    static constexpr size_t kAlignment = 16;

    TempAlloc() = default;
    ~TempAlloc();
    TempAlloc(const TempAlloc&) = delete;
    TempAlloc& operator=(const TempAlloc&) = delete;

    // `size` bytes, 16-byte aligned; a request larger than a block gets a block of its
    // own size. Null only when the block table could not grow (a quiet pool exhaustion).
    void* alloc(size_t size);
    // Ends a pass: frees every block but the first and rewinds to its start.
    void endPass();
    // Makes sure the first block exists, so that a pass that fits in it allocates
    // nothing: a render pass reserves its bands' arenas on the thread that hands the
    // bands out, and the worker threads then never call the system allocator, which
    // would give each of them an allocation arena of its own on first use. False when
    // the block table cannot be made.
    bool reserveFirst();

    size_t blockCount() const { return m_blockCount; }
    size_t tableSize() const { return m_tableSize; }

private:
    struct Block {
        uint8_t* memory;
        size_t size;
    };

    bool appendBlock(size_t size);

    Block* m_table = nullptr;
    size_t m_tableSize = 0;
    size_t m_blockCount = 0;
    // Bytes used of the current block (the last one in the table).
    size_t m_used = 0;
};

// Base of objects that live in a temporary arena: created with `new (arena) T(...)`,
// which answers null when the arena is exhausted, and never deleted one by one (the
// arena's blocks are reused by the next pass).
class TempAllocator {
public:
    static void* operator new(size_t size, TempAlloc& arena) noexcept { return arena.alloc(size); }
    // Only reached when a constructor throws; the arena keeps the bytes until the pass ends.
    static void operator delete(void*, TempAlloc&) {}
    static void operator delete(void*) {}
};

} // namespace render
