// The collector's small-object allocator: one size class on pages of the heap.
//
// Every page starts with a `GCBlock` header that names the allocator owning it, then
// one flag byte per item (`GCItemFlags`), then the items. Items of a page are handed
// out first from its free list, then from the items never used yet. The item that
// holds an address is found without a division: index = (offset in the item area ×
// reciprocal) >> shift.
#pragma once

#include "memory/GCFlags.h"
#include "memory/GCHeap.h"
#include "platform/Assert.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Gelmo {

class GC;
class GCAlloc;

// What the small- and the large-object allocator share: their collector, and freeing a
// block through whichever allocator its page names.
class GCAllocBase {
public:
    explicit GCAllocBase(GC* gc)
        : m_gc(gc)
    {
    }

    GC* gc() const { return m_gc; }

    // Frees a block of any collector through the allocator its page names.
    static void free(const void* item);

protected:
    GC* m_gc;
};

// The header of a page of small objects.
struct GCBlock {
    GCAlloc* alloc = nullptr;
    // Every page of the allocator.
    GCBlock* next = nullptr;
    GCBlock* previous = nullptr;
    // The allocator's pages that have an item to give.
    GCBlock* nextWithRoom = nullptr;
    // Freed items, linked through their first word.
    void* freeList = nullptr;
    char* items = nullptr;
    uint32_t itemSize = 0;
    uint16_t itemCount = 0;
    // Items at and above this index were never handed out.
    uint16_t freshIndex = 0;
    bool onRoomList = false;

    GCItemFlags* flags() { return reinterpret_cast<GCItemFlags*>(this + 1); }

    static GCBlock* of(const void* p)
    {
        return reinterpret_cast<GCBlock*>(uintptr_t(p) & ~uintptr_t(GCHeap::kBlockSize - 1));
    }

    bool hasRoom() const { return freeList || freshIndex < itemCount; }
    char* itemAt(size_t index) const { return items + index * itemSize; }
};

// Item geometry: how many items of a size fit on a page after the header and their
// flag bytes, and where the first starts.
constexpr size_t gcItemsOffset(size_t itemCount)
{
    return (sizeof(GCBlock) + itemCount + 7) & ~size_t(7);
}

constexpr uint16_t gcItemsPerPage(size_t itemSize)
{
    size_t count = (GCHeap::kBlockSize - sizeof(GCBlock)) / (itemSize + 1);
    while (gcItemsOffset(count) + count * itemSize > GCHeap::kBlockSize)
        --count;
    return uint16_t(count);
}

// The size classes: every word size up to 128 bytes, 16-byte steps up to 256, and above
// that the largest size that fits 15, 14, ... 2 items on a page, so a page wastes less
// than one item's worth of bytes.
struct GCSizeClasses {
    static constexpr size_t kMaxCount = 48;
    std::array<uint32_t, kMaxCount> sizes{};
    size_t count = 0;

    constexpr uint32_t largest() const { return sizes[count - 1]; }
};

constexpr GCSizeClasses makeGCSizeClasses()
{
    GCSizeClasses classes;
    auto add = [&classes](size_t size) { classes.sizes[classes.count++] = uint32_t(size); };
    for (size_t size = 8; size <= 128; size += 8)
        add(size);
    for (size_t size = 144; size <= 256; size += 16)
        add(size);
    for (size_t items = 15; items >= 2; --items) {
        const size_t size = (GCHeap::kBlockSize - gcItemsOffset(items)) / items & ~size_t(7);
        if (size > classes.largest())
            add(size);
    }
    return classes;
}

inline constexpr GCSizeClasses kGCSizeClasses = makeGCSizeClasses();

// The size class of a request, indexed by (size + 7) / 8.
inline constexpr size_t kGCSizeClassSlots = kGCSizeClasses.largest() / 8 + 1;

constexpr std::array<uint8_t, kGCSizeClassSlots> makeGCSizeClassIndex()
{
    std::array<uint8_t, kGCSizeClassSlots> index{};
    size_t sizeClass = 0;
    for (size_t slot = 0; slot < kGCSizeClassSlots; ++slot) {
        while (kGCSizeClasses.sizes[sizeClass] < slot * 8)
            ++sizeClass;
        index[slot] = uint8_t(sizeClass);
    }
    return index;
}

inline constexpr std::array<uint8_t, kGCSizeClassSlots> kGCSizeClassIndex = makeGCSizeClassIndex();

class GCAlloc : public GCAllocBase {
public:
    GCAlloc(GC* gc, uint32_t itemSize, bool containsPointers);
    ~GCAlloc();

    GCAlloc(const GCAlloc&) = delete;
    GCAlloc& operator=(const GCAlloc&) = delete;

    // One item of this class, charged to the collector's budget (which may run a
    // collection first) and flagged as `flags` asks. Null only with
    // `GCAllocFlags::CanFail` when the heap has no page to give.
    void* alloc(GCAllocFlags flags);
    // Returns an item to its page; the caller has run whatever destructor it has.
    static void free(void* item);

    uint32_t itemSize() const { return m_itemSize; }
    bool containsPointers() const { return m_containsPointers; }
    uint32_t reciprocal() const { return m_reciprocal; }
    uint32_t shift() const { return m_shift; }
    uint16_t itemsPerPage() const { return m_itemsPerPage; }

    // The index of the item of `block` that holds `p`, which lies in the item area.
    static size_t indexOf(const GCBlock* block, const void* p)
    {
        const uint64_t offset = uint64_t(static_cast<const char*>(p) - block->items);
        return size_t((offset * block->alloc->m_reciprocal) >> block->alloc->m_shift);
    }

    // The item that holds `p`, or null when `p` is not inside an allocated item.
    static void* itemContaining(GCBlock* block, const void* p)
    {
        if (static_cast<const char*>(p) < block->items)
            return nullptr;
        const size_t index = indexOf(block, p);
        if (index >= block->freshIndex || hasFlag(block->flags()[index], GCItemFlags::Free))
            return nullptr;
        return block->itemAt(index);
    }

    static GCItemFlags& flagsOf(const void* item)
    {
        GCBlock* block = GCBlock::of(item);
        return block->flags()[indexOf(block, item)];
    }

    // Walks every allocated item: visit(block, index).
    template <class Visit>
    void forEachItem(Visit&& visit)
    {
        for (GCBlock* block = m_blocks; block; block = block->next) {
            GCItemFlags* flags = block->flags();
            for (size_t index = 0; index < block->freshIndex; ++index) {
                if (!hasFlag(flags[index], GCItemFlags::Free))
                    visit(block, index);
            }
        }
    }

    // Frees every unmarked item, clears the marks of the others and gives empty pages
    // back to the heap. Answers the bytes of the items that stay.
    size_t sweep();
    // Frees every page, whatever it holds.
    void releaseAll();

    // Bytes of the items handed out and not freed.
    size_t bytesInUse() const { return m_liveItems * m_itemSize; }

private:
    GCBlock* newBlock(GCAllocFlags flags);
    void releaseBlock(GCBlock* block);
    void noteRoom(GCBlock* block);
    void* takeFrom(GCBlock* block);
    size_t sweepBlock(GCBlock* block);

    uint32_t m_itemSize;
    uint32_t m_reciprocal = 0;
    uint32_t m_shift = 0;
    uint16_t m_itemsPerPage = 0;
    // Where the items start on a page.
    uint16_t m_itemsOffset = 0;
    bool m_containsPointers;

    GCBlock* m_blocks = nullptr;
    GCBlock* m_firstWithRoom = nullptr;
    size_t m_liveItems = 0;
};

} // namespace Gelmo
