// Out-of-memory aborts raised inside the collector's own work: they unwind to the entry
// record with the heap consistent, and the collector's teardown after them is clean.
#include "GCTestSupport.h"

#include "memory/GCAutoEnter.h"
#include "memory/GCLargeAlloc.h"
#include "memory/HeapEntryRecord.h"

#include <memory>

using Gelmo::GC;
using Gelmo::GCAutoEnter;
using Gelmo::GCHeap;

namespace {

constexpr size_t kPage = GCHeap::kBlockSize;

struct LeafRow {
    const char* name;
    size_t objectSize;
    // Pages the object's run takes: the limit leaves room for the run, not for the leaf
    // of the page map that a collector's first run needs.
    size_t runPages;
};

TEST(GCOutOfMemoryTest, AnAbortWhileThePageMapTakesALeafLeavesNothingHalfRecorded)
{
    static_assert(Gelmo::GCLargeAlloc::kObjectOffset + 2 * kPage <= 3 * kPage);
    const LeafRow rows[] = {
        {"a small object's page", 32, 1},
        {"a large object's run", 2 * kPage, 3},
    };
    for (const LeafRow& row : rows) {
        ScopedHeap heap;
        auto gc = std::make_unique<GC>(&*heap, 3);
        heap->setHardLimit(heap->usedPages() + row.runPages);
        const bool completed = Gelmo::runEntered([&] {
            GCAutoEnter enter(gc.get());
            gc->alloc(row.objectSize);
        });
        EXPECT_FALSE(completed) << row.name;
        EXPECT_EQ(gc->bytesInUse(), 0u) << row.name;
        gc.reset();
        EXPECT_EQ(GCHeap::destroy(), 0u) << row.name << ": every page went back";
    }
}

} // namespace
