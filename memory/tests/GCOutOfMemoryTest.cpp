// Out-of-memory aborts raised inside the collector's own work: they unwind to the entry
// record with the heap consistent, and the collector's teardown after them is clean.
#include "RCTestSupport.h"

#include "memory/GCAutoEnter.h"
#include "memory/GCLargeAlloc.h"
#include "memory/HeapEntryRecord.h"

#include <memory>

using Gelmo::GC;
using Gelmo::GCAutoEnter;
using Gelmo::GCHeap;
using Gelmo::MemoryStatus;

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

// Takes the heap's last free page under its limit away, then asks for more: the request
// fails inside the destructor that makes it.
void allocatePastTheLimit(GC* gc, bool* served)
{
    GCHeap* heap = GCHeap::instance();
    heap->setHardLimit(heap->usedPages());
    *served = gc->alloc(4 * kPage) != nullptr;
}

struct HungryFinalized : Gelmo::GCFinalizedObject {
    explicit HungryFinalized(bool* served)
        : served(served)
    {
    }
    ~HungryFinalized() override { allocatePastTheLimit(gc(), served); }
    bool* served;
};

struct HungryCounted : Gelmo::RCObject {
    explicit HungryCounted(bool* served)
        : served(served)
    {
    }
    ~HungryCounted() override { allocatePastTheLimit(gc(), served); }
    bool* served;
};

enum class Destructor {
    Finalizer,
    Reaped,
    ReapedAtTheOutermostLeave,
};

struct DestructorRow {
    const char* name;
    Destructor where;
};

__attribute__((noinline)) void dropFinalized(GC* gc, bool* served)
{
    new (gc) HungryFinalized(served);
}

__attribute__((noinline)) void dropCounted(GC* gc, bool* served)
{
    new (gc) HungryCounted(served);
}

// Drops the row's object and runs what destroys it, inside an entry of the collector.
void runDestructorRow(GC* gc, const DestructorRow& row, bool* served)
{
    GCAutoEnter enter(gc);
    switch (row.where) {
    case Destructor::Finalizer:
        dropFinalized(gc, served);
        gctest::collectWithCleanStack(gc);
        break;
    case Destructor::Reaped:
        dropCounted(gc, served);
        rctest::reapWithCleanStack(gc);
        break;
    case Destructor::ReapedAtTheOutermostLeave:
        dropCounted(gc, served);
        gctest::clearStackBelow();
        break;
    }
}

TEST(GCOutOfMemoryTest, AnAbortInsideADestructorReachesItsEntryRecordOnceTheDestructorsAreDone)
{
    const DestructorRow rows[] = {
        {"a finalizer run by a collection", Destructor::Finalizer},
        {"the destructor of an object a reap frees", Destructor::Reaped},
        {"the destructor of an object the outermost leave reaps", Destructor::ReapedAtTheOutermostLeave},
    };
    for (const DestructorRow& row : rows) {
        ScopedHeap heap;
        auto gc = std::make_unique<GC>(&*heap, 3);
        bool served = false;
        const bool completed = Gelmo::runEntered([&] { runDestructorRow(gc.get(), row, &served); });
        EXPECT_FALSE(completed) << row.name;
        EXPECT_TRUE(served) << row.name << ": the destructor got its memory and finished";
        EXPECT_EQ(heap->status(), MemoryStatus::Aborted) << row.name;
        EXPECT_EQ(Gelmo::HeapEntryRecord::current(), nullptr) << row.name;
        EXPECT_FALSE(Gelmo::AbortDeferral::isOpen()) << row.name;
        gc.reset();
        EXPECT_EQ(GCHeap::destroy(), 0u) << row.name << ": every page went back";
    }
}

TEST(GCOutOfMemoryTest, AnAbortInTheReapOfAnExplicitOutermostLeaveUnwindsFromTheLeave)
{
    ScopedHeap heap;
    auto gc = std::make_unique<GC>(&*heap, 3);
    bool served = false;
    bool pastTheLeave = false;
    const bool completed = Gelmo::runEntered([&] {
        GCAutoEnter enter(gc.get());
        dropCounted(gc.get(), &served);
        gctest::clearStackBelow();
        enter.leave();
        pastTheLeave = true;
    });
    EXPECT_FALSE(completed);
    EXPECT_TRUE(served) << "the destructor got its memory and finished";
    EXPECT_FALSE(pastTheLeave);
    EXPECT_EQ(heap->status(), MemoryStatus::Aborted);
    EXPECT_EQ(GC::current(), nullptr);
    gc.reset();
    EXPECT_EQ(GCHeap::destroy(), 0u) << "every page went back";
}

} // namespace
