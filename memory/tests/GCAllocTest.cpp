#include "GCTestSupport.h"

#include "memory/GCHiddenPointer.h"
#include "memory/GCLargeAlloc.h"

#include <set>
#include <string>
#include <vector>

using Gelmo::GC;
using Gelmo::GCAlloc;
using Gelmo::GCAllocFlags;
using Gelmo::GCHeap;
using Gelmo::GCItemFlags;
using Gelmo::GCLargeAlloc;
using Gelmo::kGCSizeClasses;
using gctest::GCTest;

namespace {

constexpr size_t kPage = GCHeap::kBlockSize;

using GCAllocTest = GCTest;

TEST_F(GCAllocTest, SizeClassesFillTheirPagesAndTheReciprocalFindsEveryItem)
{
    uint32_t previous = 0;
    for (size_t c = 0; c < kGCSizeClasses.count; ++c) {
        const uint32_t size = kGCSizeClasses.sizes[c];
        SCOPED_TRACE(testing::Message() << "size class " << size);
        EXPECT_GT(size, previous);
        EXPECT_EQ(size % 8, 0u);
        previous = size;
        for (bool pointers : {false, true}) {
            GCAlloc* sizeClass = gc()->allocatorFor(size, pointers);
            ASSERT_NE(sizeClass, nullptr);
            EXPECT_EQ(sizeClass->itemSize(), size);
            EXPECT_EQ(sizeClass->containsPointers(), pointers);
            const size_t items = sizeClass->itemsPerPage();
            EXPECT_GE(items, 2u);
            EXPECT_LE(Gelmo::gcItemsOffset(items) + items * size, kPage);
            // Not one more item would fit.
            EXPECT_GT(Gelmo::gcItemsOffset(items + 1) + (items + 1) * size, kPage);
        }
        // Every byte of every item maps back to that item.
        const GCAlloc* sizeClass = gc()->allocatorFor(size, false);
        const uint64_t span = uint64_t(sizeClass->itemsPerPage()) * size;
        for (uint64_t offset = 0; offset < span; ++offset) {
            const uint64_t index = (offset * sizeClass->reciprocal()) >> sizeClass->shift();
            ASSERT_EQ(index, offset / size) << "offset " << offset;
        }
    }
    EXPECT_EQ(previous, GC::kLargestSmallSize);
}

TEST_F(GCAllocTest, EachSizeGetsTheSmallestClassThatHoldsIt)
{
    for (size_t size = 0; size <= GC::kLargestSmallSize; ++size) {
        const GCAlloc* chosen = gc()->allocatorFor(size, size % 2);
        ASSERT_NE(chosen, nullptr) << "size " << size;
        EXPECT_GE(chosen->itemSize(), std::max<size_t>(size, 1)) << "size " << size;
        const size_t c = Gelmo::kGCSizeClassIndex[(size + 7) / 8];
        if (c > 0) {
            EXPECT_LT(kGCSizeClasses.sizes[c - 1], size) << "size " << size;
        }
    }
    EXPECT_EQ(gc()->allocatorFor(GC::kLargestSmallSize + 1, false), nullptr);
}

TEST_F(GCAllocTest, BlocksAreAlignedLargeEnoughOwnedAndZeroedOnRequest)
{
    const size_t sizes[] = {0, 1, 7, 8, 9, 24, 100, 255, 256, 257, 1000, 2008, 2009, 4096, 5000, 100000};
    for (size_t size : sizes) {
        for (GCAllocFlags pointers : {GCAllocFlags::None, GCAllocFlags::ContainsPointers}) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", flags " << uint32_t(pointers));
            // A dirty block, freed, then asked for again zeroed: the same memory comes back.
            auto* dirty = static_cast<unsigned char*>(gc()->alloc(size, pointers));
            std::memset(dirty, 0xAB, GC::itemSize(dirty));
            gc()->free(dirty);
            auto* block = static_cast<unsigned char*>(gc()->alloc(size, pointers | GCAllocFlags::Zero));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(uintptr_t(block) % 8, 0u);
            EXPECT_GE(GC::itemSize(block), size);
            EXPECT_EQ(GC::getGC(block), gc());
            EXPECT_EQ(gc()->findObjectStart(block), block);
            EXPECT_TRUE(gc()->ownsPage(block));
            for (size_t i = 0; i < size; ++i)
                ASSERT_EQ(block[i], 0) << "byte " << i;
            // Pointer-holding blocks go to the pointer-holding size classes.
            if (size <= GC::kLargestSmallSize) {
                EXPECT_EQ(Gelmo::GCBlock::of(block)->alloc, gc()->allocatorFor(size, pointers == GCAllocFlags::ContainsPointers));
            }
            gc()->free(block);
        }
    }
}

TEST_F(GCAllocTest, AllocationFlagsBecomeItemFlags)
{
    struct Case {
        const char* name;
        GCAllocFlags flags;
        GCItemFlags expected;
    };
    const Case cases[] = {
        {"plain", GCAllocFlags::None, GCItemFlags::None},
        {"zeroed, pointers", GCAllocFlags::Zero | GCAllocFlags::ContainsPointers, GCItemFlags::None},
        {"finalized", GCAllocFlags::Finalize, GCItemFlags::Finalized},
        {"counted", GCAllocFlags::RCObject, GCItemFlags::RCObject},
        {"script object (15)", GCAllocFlags(15), GCItemFlags::Finalized | GCItemFlags::RCObject},
    };
    for (const Case& c : cases) {
        for (size_t size : {size_t(40), size_t(3 * kPage)}) {
            void* block = gc()->alloc(size, c.flags);
            EXPECT_EQ(GC::itemFlags(block), c.expected) << c.name << ", size " << size;
            // Clear the finalize flag by hand: these blocks hold no object to destroy.
            GC::itemFlags(block) = GCItemFlags::None;
            gc()->free(block);
        }
    }
    void* block = gc()->alloc(64);
    EXPECT_FALSE(GC::isFinalized(block));
    GC::setFinalize(block);
    EXPECT_TRUE(GC::isFinalized(block));
    GC::itemFlags(block) = GCItemFlags::None;
}

TEST_F(GCAllocTest, FreedBlocksAreReusedAndLargePagesGoBack)
{
    void* first = gc()->alloc(48);
    void* second = gc()->alloc(48);
    EXPECT_NE(first, second);
    gc()->free(first);
    EXPECT_EQ(gc()->alloc(48), first);

    const size_t before = heap().pagesInUse();
    void* large = gc()->alloc(10 * kPage);
    EXPECT_EQ(heap().pagesInUse(), before + 11);
    EXPECT_EQ(gc()->bytesInUse(), 2 * kGCSizeClasses.sizes[5] + 10 * kPage);
    gc()->free(large);
    EXPECT_EQ(heap().pagesInUse(), before);
    gc()->free(nullptr);
}

TEST_F(GCAllocTest, FindObjectStartAnswersForEveryByteOfAnObjectAndNothingElse)
{
    struct Case {
        const char* name;
        size_t size;
    };
    const Case cases[] = {
        {"smallest", 8},
        {"small", 40},
        {"largest small", GC::kLargestSmallSize},
        {"one-page large", 3000},
        {"multi-page large", 5 * kPage + 12},
    };
    for (const Case& c : cases) {
        const size_t size = c.size;
        // Surround the object with neighbours so that neighbouring items are allocated.
        void* before = gc()->alloc(size);
        auto* object = static_cast<char*>(gc()->alloc(size));
        void* after = gc()->alloc(size);
        for (size_t offset : {size_t(0), size / 2, size - 1})
            EXPECT_EQ(gc()->findObjectStart(object + offset), object) << c.name << ", offset " << offset;
        EXPECT_EQ(gc()->findObjectStart(before), before) << c.name;
        EXPECT_EQ(gc()->findObjectStart(after), after) << c.name;
        if (size > GC::kLargestSmallSize) {
            // The header before the object and the tail of its last page are no object.
            EXPECT_EQ(gc()->findObjectStart(object - 1), nullptr) << c.name;
            const size_t runEnd = (GCLargeAlloc::kObjectOffset + size + kPage - 1) / kPage * kPage;
            if (runEnd > GCLargeAlloc::kObjectOffset + size) {
                EXPECT_EQ(gc()->findObjectStart(object - GCLargeAlloc::kObjectOffset + runEnd - 1), nullptr) << c.name;
            }
        }
        gc()->free(before);
        gc()->free(object);
        gc()->free(after);
    }

    // Addresses that hold no object of this collector.
    auto* small = static_cast<char*>(gc()->alloc(16));
    const char* page = reinterpret_cast<const char*>(Gelmo::GCBlock::of(small));
    const int local = 0;
    EXPECT_EQ(gc()->findObjectStart(page), nullptr) << "page header";
    EXPECT_EQ(gc()->findObjectStart(&local), nullptr) << "stack";
    EXPECT_EQ(gc()->findObjectStart(nullptr), nullptr) << "null";
    EXPECT_EQ(gc()->findObjectStart(page + kPage - 1), nullptr) << "never-used item";
    gc()->free(small);
    EXPECT_EQ(gc()->findObjectStart(small), nullptr) << "freed item";
    void* foreignPages = heap().allocPages(1);
    EXPECT_EQ(gc()->findObjectStart(foreignPages), nullptr) << "heap pages of no collector";
    heap().freePages(foreignPages);
    GC other(&heap(), 3);
    void* foreign = other.alloc(16);
    EXPECT_EQ(gc()->findObjectStart(foreign), nullptr) << "another collector's object";
    EXPECT_EQ(other.findObjectStart(foreign), foreign);
}

TEST_F(GCAllocTest, SizesBeyondThirtyTwoBitsAbortAsTooLarge)
{
    struct Case {
        const char* name;
        size_t size;
        size_t extra;
    };
    const Case cases[] = {
        {"sum one past", UINT32_MAX, 1},
        {"halves", 0x80000000u, 0x80000000u},
        {"extra alone", 0, size_t(UINT32_MAX) + 1},
        {"size alone", size_t(UINT32_MAX) + 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(gc()->allocExtra(c.size, c.extra), "Implementation limit exceeded: attempting to allocate too-large object")
            << c.name;
    }
    EXPECT_DEATH(gc()->alloc(UINT32_MAX), "Implementation limit exceeded: attempting to allocate too-large object");
    void* sum = gc()->allocExtra(24, 16);
    EXPECT_GE(GC::itemSize(sum), 40u);

    // Inside a heap entry the abort unwinds to the entry and leaves the heap aborted.
    testing::internal::CaptureStderr();
    const bool completed = Gelmo::runEntered([&] { gc()->allocExtra(UINT32_MAX, UINT32_MAX); });
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(completed);
    EXPECT_NE(written.find("Implementation limit exceeded: attempting to allocate too-large object\n"), std::string::npos);
    EXPECT_EQ(heap().status(), Gelmo::MemoryStatus::Aborted);
}

struct PlainObject : Gelmo::GCObject {
    uint64_t words[3] = {1, 2, 3};
};

struct FinalizedObject : Gelmo::GCFinalizedObject {
    static inline int destroyed = 0;
    ~FinalizedObject() override { ++destroyed; }
};

struct NotCollected {
    uint64_t words[5];
};

TEST_F(GCAllocTest, CollectedObjectsAreMadeWithNewAndGiveTheirMemoryBackOnDelete)
{
    auto* plain = new (gc(), GCAllocFlags::ContainsPointers) PlainObject;
    EXPECT_EQ(plain->gc(), gc());
    EXPECT_EQ(GC::itemFlags(plain), GCItemFlags::None);
    EXPECT_EQ(Gelmo::GCBlock::of(plain)->alloc, gc()->allocatorFor(sizeof(PlainObject), true));
    delete plain;
    EXPECT_EQ(gc()->findObjectStart(plain), nullptr);

    // A finalized object is always flagged for its destructor, whatever was asked.
    FinalizedObject::destroyed = 0;
    auto* finalized = new (gc()) FinalizedObject;
    EXPECT_TRUE(GC::isFinalized(finalized));
    EXPECT_EQ(finalized->gc(), gc());
    delete finalized;
    EXPECT_EQ(FinalizedObject::destroyed, 1);
    EXPECT_EQ(gc()->findObjectStart(finalized), nullptr);

    // Any type can live in collected memory.
    auto* record = new (gc(), GCAllocFlags::Zero) NotCollected;
    EXPECT_EQ(gc()->findObjectStart(&record->words[4]), record);
    EXPECT_EQ(record->words[4], 0u);
    gc()->free(record);
}

TEST_F(GCAllocTest, AHiddenPointerStoresItsPointerWithTheTopBitInverted)
{
    const uintptr_t top = uintptr_t(1) << 63;
    int target = 0;
    struct Case {
        const char* name;
        int* pointer;
    };
    const Case cases[] = {{"null", nullptr}, {"a pointer", &target}};
    for (const Case& c : cases) {
        Gelmo::GCHiddenPointer<int*> hidden;
        hidden = c.pointer;
        EXPECT_EQ(hidden.hiddenWord(), uintptr_t(c.pointer) ^ top) << c.name;
        EXPECT_EQ(hidden.value(), c.pointer) << c.name;
        // The stored word lies nowhere near the heap, tags masked or not.
        EXPECT_FALSE(heap().contains(reinterpret_cast<void*>(hidden.hiddenWord() & ~uintptr_t(7)))) << c.name;
    }
    EXPECT_EQ(Gelmo::GCHiddenPointer<int*>().hiddenWord(), top) << "a new hidden pointer holds null";
}

__attribute__((noinline)) void fillWithGarbage(GC* gc, size_t blocks)
{
    for (size_t i = 0; i < blocks; ++i)
        gc->alloc(1000);
}

TEST_F(GCAllocTest, AFailingAllocationMayAnswerNullOnlyWhenAsked)
{
    // Keep every block reachable, and collections off, so that nothing can help.
    gc()->disableCollection();
    heap().setHardLimit(heap().pagesInUse() + 16);
    std::vector<void*> held;
    EXPECT_EQ(gc()->alloc(100 * kPage, GCAllocFlags::CanFail), nullptr);
    while (void* block = gc()->alloc(1000, GCAllocFlags::CanFail))
        held.push_back(block);
    EXPECT_FALSE(held.empty());
    EXPECT_EQ(gc()->alloc(1000, GCAllocFlags::CanFail), nullptr);
    EXPECT_EQ(gc()->alloc(8, GCAllocFlags::CanFail), nullptr);
    EXPECT_DEATH(gc()->alloc(1000), "out of memory");
    gc()->enableCollection();
}

TEST_F(GCAllocTest, AnExhaustedHeapIsCollectedBeforeTheAllocationFails)
{
    // The budget of a fresh collector outlasts this small heap, so only the failure
    // path can collect.
    heap().setHardLimit(heap().pagesInUse() + 40);
    ASSERT_GT(heap().config().initialSize, 100u);
    fillWithGarbage(gc(), 1000);
    gctest::clearStackBelow();
    EXPECT_NE(gc()->alloc(30 * kPage), nullptr);
}

} // namespace
