// An allocator of items of one size, on pages of the process heap. Not thread-safe: a
// caller shared between threads holds its own lock.
//
// Each chunk is one small-object page. It begins with a header that names the owning
// allocator, the item size, the items in use and the free list; the items follow it,
// so that the page of an item leads to everything about it. Chunks with free items are
// kept ahead of full ones. A chunk whose last item is freed goes back to the heap,
// unless it is the only empty chunk the allocator keeps for the next request.
//
// A caller that hands items to threads may take every free item of a chunk at once
// (`takeChunkItems`), so that the items of one chunk, and the cache lines they share,
// go to one thread until some come back.
#pragma once

#include "memory/AllocFlags.h"
#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>

namespace Gelmo {

class FixedAlloc {
public:
    struct Chunk;

    // The header takes 32 bytes, so that two items of 2,032 bytes fill a page.
    static constexpr size_t kChunkHeaderSize = 32;
    static constexpr size_t kItemAlignment = 8;
    static constexpr size_t kMaxItemSize = GCHeap::kBlockSize - kChunkHeaderSize;

    // Item sizes round up to a multiple of 8. The process heap must exist.
    explicit FixedAlloc(size_t itemSize, GCHeap* heap = GCHeap::instance());
    // Gives every chunk back to the heap, items still in use included.
    ~FixedAlloc();

    FixedAlloc(const FixedAlloc&) = delete;
    FixedAlloc& operator=(const FixedAlloc&) = delete;

    // An item; null only when `flags` has CanFail and no page could be had. Without it
    // a page that cannot be had ends as the heap's failures end.
    void* alloc(AllocFlags flags = AllocFlags::None);
    // Gives an item back to the allocator that its page names.
    static void free(void* item);

    // The steps of alloc, for callers that hold a lock around the allocator but not
    // around the heap: an item from the chunks already there (null when all are full),
    // a new chunk's page (touches nothing of the allocator), and adding that page.
    void* allocFromChunks();
    void* createChunk(AllocFlags flags);
    void addChunk(void* page);

    // Every free item of one chunk, which from then on counts them in use. Taken under
    // the caller's lock; `link` joins them into a list afterwards, without it, as no
    // one else touches items the chunk has handed out.
    struct ChunkItems {
        char* page = nullptr;
        uint16_t freeList = 0;
        uint16_t untouched = 0;
        uint16_t itemSize = 0;
        uint16_t count = 0;

        // Links the items through their first words, the last onto `tail`, and answers
        // the first: the freed items in the order the chunk would have handed them out,
        // then the untouched ones in address order. Items are at least a pointer wide.
        void* link(void* tail) const;
    };
    // The free items of the first chunk that has any; a count of 0 when none has.
    ChunkItems takeChunkItems();

    static FixedAlloc* owner(const void* item);
    static size_t itemSizeOf(const void* item);

    size_t itemSize() const { return m_itemSize; }
    size_t itemsPerChunk() const { return kMaxItemSize / m_itemSize; }
    size_t itemsInUse() const { return m_itemsInUse; }
    size_t chunkCount() const { return m_chunkCount; }

private:
    static Chunk* chunkOf(const void* item);

    void freeItem(Chunk* chunk, void* item);
    void unlink(Chunk* chunk);
    void linkFirst(Chunk* chunk);
    void linkLast(Chunk* chunk);
    void releaseChunk(Chunk* chunk);

    GCHeap* m_heap;
    size_t m_itemSize;
    // Chunks with a free item come first.
    Chunk* m_first = nullptr;
    Chunk* m_last = nullptr;
    size_t m_chunkCount = 0;
    size_t m_emptyChunks = 0;
    size_t m_itemsInUse = 0;
};

} // namespace Gelmo
