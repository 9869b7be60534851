// The collector's large-object allocator: each object gets a run of heap pages of its
// own. A `GCLargeBlock` header opens the run's first page and the object starts at the
// fixed offset `kObjectOffset` after it; the heap's page map tells the first page from
// the continuation pages.
#pragma once

#include "memory/GCAlloc.h"

namespace Gelmo {

class GCLargeAlloc;

struct GCLargeBlock {
    GCLargeAlloc* alloc = nullptr;
    GCLargeBlock* next = nullptr;
    GCLargeBlock* previous = nullptr;
    // The object's size as asked for, rounded up to a word.
    size_t size = 0;
    GCItemFlags flags = GCItemFlags::None;
    bool containsPointers = false;

    char* object() const;
    static GCLargeBlock* ofObject(const void* object);
};

class GCLargeAlloc : public GCAllocBase {
public:
    // Where the object starts on its first page.
    static constexpr size_t kObjectOffset = (sizeof(GCLargeBlock) + 15) & ~size_t(15);

    explicit GCLargeAlloc(GC* gc)
        : GCAllocBase(gc)
    {
    }
    ~GCLargeAlloc();

    GCLargeAlloc(const GCLargeAlloc&) = delete;
    GCLargeAlloc& operator=(const GCLargeAlloc&) = delete;

    // An object of `size` bytes, charged to the collector's budget (which may run a
    // collection first); the caller has checked that the size is representable. Null
    // only with `GCAllocFlags::CanFail`.
    void* alloc(size_t size, GCAllocFlags flags);
    static void free(void* object);

    // The object that holds `p`, where `p` lies on a first or continuation page of this
    // allocator; null when `p` falls outside the object (its header, the page's tail).
    static void* objectContaining(const void* p);

    template <class Visit>
    void forEachBlock(Visit&& visit)
    {
        for (GCLargeBlock* block = m_blocks; block;) {
            GCLargeBlock* next = block->next;
            visit(block);
            block = next;
        }
    }

    // Frees every unmarked object and clears the marks of the others. Answers the bytes
    // of the objects that stay.
    size_t sweep();
    void releaseAll();

    size_t bytesInUse() const { return m_bytesInUse; }

private:
    void unlink(GCLargeBlock* block);

    GCLargeBlock* m_blocks = nullptr;
    size_t m_bytesInUse = 0;
};

inline char* GCLargeBlock::object() const
{
    return reinterpret_cast<char*>(const_cast<GCLargeBlock*>(this)) + GCLargeAlloc::kObjectOffset;
}

inline GCLargeBlock* GCLargeBlock::ofObject(const void* object)
{
    return reinterpret_cast<GCLargeBlock*>(const_cast<char*>(static_cast<const char*>(object)) - GCLargeAlloc::kObjectOffset);
}

} // namespace Gelmo
