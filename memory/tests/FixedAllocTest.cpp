#include "ScopedHeap.h"

#include "memory/FixedAlloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

using Gelmo::AllocFlags;
using Gelmo::FixedAlloc;
using Gelmo::GCHeap;
using Gelmo::PageKind;

namespace {

constexpr size_t kPage = GCHeap::kBlockSize;

TEST(FixedAllocTest, ItemsSitOnSmallObjectPagesThatNameTheirAllocator)
{
    struct Case {
        size_t requested;
        size_t itemSize;
        size_t perPage;
    };
    // The player's 36-byte edge records among them.
    const Case cases[] = {{1, 8, 508}, {36, 40, 101}, {2032, 2032, 2}, {2033, 2040, 1}, {4064, 4064, 1}};
    ScopedHeap heap;
    for (const Case& c : cases) {
        FixedAlloc allocator(c.requested);
        EXPECT_EQ(allocator.itemSize(), c.itemSize) << c.requested;
        EXPECT_EQ(allocator.itemsPerChunk(), c.perPage) << c.requested;
        // Two pages' worth shows where one chunk ends and the next begins.
        std::vector<char*> items;
        for (size_t i = 0; i < 2 * c.perPage; ++i) {
            items.push_back(static_cast<char*>(allocator.alloc()));
            std::memset(items.back(), 0x3C, c.itemSize);
        }
        EXPECT_EQ(allocator.chunkCount(), 2u) << c.requested;
        EXPECT_EQ(allocator.itemsInUse(), 2 * c.perPage) << c.requested;
        std::set<char*> pages;
        for (char* item : items) {
            EXPECT_EQ(uintptr_t(item) % 8, 0u) << c.requested;
            EXPECT_EQ(heap->pageKind(item), PageKind::SmallObjects) << c.requested;
            EXPECT_EQ(FixedAlloc::owner(item), &allocator) << c.requested;
            EXPECT_EQ(FixedAlloc::itemSizeOf(item), c.itemSize) << c.requested;
            pages.insert(reinterpret_cast<char*>(uintptr_t(item) & ~(kPage - 1)));
        }
        EXPECT_EQ(pages.size(), 2u) << c.requested;
        EXPECT_EQ(std::set<char*>(items.begin(), items.end()).size(), items.size()) << c.requested << ": no item twice";
        for (char* item : items)
            FixedAlloc::free(item);
        EXPECT_EQ(allocator.itemsInUse(), 0u) << c.requested;
    }
    EXPECT_EQ(heap->pagesInUse(), 0u) << "destroyed allocators gave their chunks back";
}

TEST(FixedAllocTest, FreedItemsAreReusedAndEmptyChunksGoBackButOne)
{
    ScopedHeap heap;
    FixedAlloc allocator(512);
    std::vector<void*> items;
    for (int i = 0; i < 7 * 10; ++i)
        items.push_back(allocator.alloc());
    EXPECT_EQ(allocator.chunkCount(), 10u);
    void* freed = items[33];
    FixedAlloc::free(freed);
    EXPECT_EQ(allocator.alloc(), freed) << "the item just freed comes back first";

    for (void* item : items)
        FixedAlloc::free(item);
    EXPECT_EQ(allocator.chunkCount(), 1u) << "one empty chunk stays for the next request";
    EXPECT_EQ(heap->pagesInUse(), 1u);
    void* again = allocator.alloc();
    EXPECT_EQ(heap->pagesInUse(), 1u) << "the kept chunk serves it";
    FixedAlloc::free(again);
}

TEST(FixedAllocTest, ZeroFlagAndRefusedPages)
{
    ScopedHeap heap(ScopedHeap::limitedTo(1));
    FixedAlloc allocator(2032);
    auto* first = static_cast<unsigned char*>(allocator.alloc());
    std::memset(first, 0xFF, 2032);
    FixedAlloc::free(first);
    auto* zeroed = static_cast<unsigned char*>(allocator.alloc(AllocFlags::Zero));
    ASSERT_EQ(zeroed, first);
    EXPECT_TRUE(std::all_of(zeroed, zeroed + 2032, [](unsigned char byte) { return byte == 0; }));
    void* second = allocator.alloc();
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(allocator.alloc(AllocFlags::CanFail), nullptr) << "the heap has no second page to give";
    EXPECT_EQ(allocator.chunkCount(), 1u);
    FixedAlloc::free(second);
    FixedAlloc::free(zeroed);
}

// Taking a chunk's free items hands out each of them once, the freed ones first, and
// leaves the chunk counting them in use, so that the next request opens another chunk.
TEST(FixedAllocTest, TakingAChunkHandsOverEveryFreeItemOfItOnce)
{
    struct Case {
        size_t itemSize;
        size_t taken;  // items in use before the take
        size_t freed;  // of those, given back again (the first ones taken)
    };
    const Case cases[] = {{8, 0, 0}, {48, 10, 3}, {512, 7, 7}, {2032, 1, 0}, {2032, 2, 1}};
    for (const Case& c : cases) {
        ScopedHeap heap;
        FixedAlloc allocator(c.itemSize);
        const size_t perChunk = allocator.itemsPerChunk();
        std::vector<void*> before;
        for (size_t i = 0; i < c.taken; ++i)
            before.push_back(allocator.alloc());
        if (c.taken == 0)
            allocator.addChunk(allocator.createChunk(AllocFlags::None));
        std::set<void*> expectedFree(before.begin(), before.begin() + ptrdiff_t(c.freed));
        for (size_t i = 0; i < c.freed; ++i)
            FixedAlloc::free(before[i]);

        const FixedAlloc::ChunkItems items = allocator.takeChunkItems();
        EXPECT_EQ(items.count, perChunk - c.taken + c.freed) << c.itemSize;
        EXPECT_EQ(allocator.itemsInUse(), perChunk) << c.itemSize << ": the chunk counts them in use";
        void* sentinel = &heap;
        std::vector<void*> listed;
        for (void* item = items.link(sentinel); item != sentinel;) {
            listed.push_back(item);
            ASSERT_LE(listed.size(), perChunk) << c.itemSize << ": the list does not end";
            std::memcpy(&item, item, sizeof item);
        }
        ASSERT_EQ(listed.size(), items.count) << c.itemSize;
        EXPECT_EQ(std::set<void*>(listed.begin(), listed.end()).size(), listed.size()) << c.itemSize << ": no item twice";
        EXPECT_EQ(std::set<void*>(listed.begin(), listed.begin() + ptrdiff_t(c.freed)), expectedFree)
            << c.itemSize << ": the freed items come first";
        EXPECT_TRUE(std::is_sorted(listed.begin() + ptrdiff_t(c.freed), listed.end())) << c.itemSize;
        for (size_t i = c.freed; i < c.taken; ++i)
            EXPECT_EQ(std::count(listed.begin(), listed.end(), before[i]), 0) << c.itemSize << ": an item in use";
        for (void* item : listed)
            EXPECT_EQ(FixedAlloc::owner(item), &allocator) << c.itemSize;

        EXPECT_EQ(allocator.takeChunkItems().count, 0u) << c.itemSize << ": no other chunk has free items";
        void* next = allocator.alloc();
        EXPECT_EQ(allocator.chunkCount(), 2u) << c.itemSize << ": a request after the take opens a chunk";
        FixedAlloc::free(next);
        for (void* item : listed)
            FixedAlloc::free(item);
        for (size_t i = c.freed; i < c.taken; ++i)
            FixedAlloc::free(before[i]);
        EXPECT_EQ(allocator.itemsInUse(), 0u) << c.itemSize;
    }
}

} // namespace
