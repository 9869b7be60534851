#include "GCTestSupport.h"

#include "memory/GCCallback.h"
#include "memory/GCHiddenPointer.h"
#include "memory/GCRoot.h"
#include "memory/SizeClassMalloc.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using Gelmo::GC;
using Gelmo::GCAllocFlags;
using Gelmo::GCCallback;
using Gelmo::GCFinalizedObject;
using Gelmo::GCHeap;
using Gelmo::GCHiddenPointer;
using Gelmo::GCItemFlags;
using Gelmo::GCObject;
using Gelmo::GCRoot;
using Gelmo::GCScratchRecord;
using Gelmo::GCWeakRef;
using gctest::clearStackBelow;
using gctest::collectWithCleanStack;
using gctest::garbageObject;
using gctest::GCTest;

namespace {

constexpr size_t kPage = GCHeap::kBlockSize;

using GCCollectTest = GCTest;

// Where a reachability row keeps the only reference to its object.
enum class Holder {
    Nothing,
    RootRange,
    StackLocal,
    StackInterior,
    RootInterior,
    AtomTag1,
    AtomTag2,
    AtomTag3,
    AtomTag7,
    PointerFreeBlock,
    HiddenPointer,
    RootedPointerBlock,
    ScratchArea,
    EmptiedRoot,
    UnregisteredRoot,
    LargePointerBlock,
    Chain,
};

struct Row {
    const char* name;
    Holder holder;
    size_t objectSize;
    bool kept;
};

// Keeps a reference somewhere off the stack; each test row fills one of these.
struct Holders {
    explicit Holders(GC* gc)
        : root(gc, words, sizeof words)
        , emptied(gc, emptiedWords, sizeof emptiedWords)
        , unregistered(gc, unregisteredWords, sizeof unregisteredWords)
    {
    }

    uintptr_t words[4] = {};
    uintptr_t emptiedWords[2] = {};
    uintptr_t unregisteredWords[2] = {};
    GCRoot root;
    GCRoot emptied;
    GCRoot unregistered;
};

// Makes the row's object in a frame of its own and leaves the only reference where the
// row says; answers a weak reference to the object.
__attribute__((noinline)) GCWeakRef* placeObject(GC* gc, const Row& row, Holders& holders)
{
    char* object = static_cast<char*>(gc->alloc(row.objectSize, GCAllocFlags::Zero));
    GCWeakRef* ref = gc->weakRefFor(object);
    const uintptr_t address = uintptr_t(object);
    switch (row.holder) {
    case Holder::Nothing:
    case Holder::StackLocal:
    case Holder::StackInterior:
        break;
    case Holder::RootRange:
        holders.words[0] = address;
        break;
    case Holder::RootInterior:
        holders.words[1] = address + row.objectSize - 1;
        break;
    case Holder::AtomTag1:
        holders.words[2] = address | 1;
        break;
    case Holder::AtomTag2:
        holders.words[2] = address | 2;
        break;
    case Holder::AtomTag3:
        holders.words[2] = address | 3;
        break;
    case Holder::AtomTag7:
        holders.words[2] = address | 7;
        break;
    case Holder::PointerFreeBlock: {
        auto* block = static_cast<uintptr_t*>(gc->alloc(64, GCAllocFlags::Zero));
        block[3] = address;
        holders.words[0] = uintptr_t(block);
        break;
    }
    case Holder::HiddenPointer: {
        auto* hidden = reinterpret_cast<GCHiddenPointer<char*>*>(&holders.words[3]);
        *hidden = object;
        break;
    }
    case Holder::RootedPointerBlock: {
        auto* block = static_cast<uintptr_t*>(gc->alloc(64, GCAllocFlags::Zero | GCAllocFlags::ContainsPointers));
        block[3] = address;
        holders.words[0] = uintptr_t(block);
        break;
    }
    case Holder::LargePointerBlock: {
        auto* block = static_cast<uintptr_t*>(gc->alloc(3 * kPage, GCAllocFlags::Zero | GCAllocFlags::ContainsPointers));
        block[3 * kPage / sizeof(uintptr_t) - 1] = address;
        holders.words[0] = uintptr_t(block) + 8;
        break;
    }
    case Holder::Chain: {
        // Root → block → block → ... → object, each link in a pointer-holding block.
        uintptr_t next = address;
        for (int i = 0; i < 100; ++i) {
            auto* link = static_cast<uintptr_t*>(gc->alloc(16, GCAllocFlags::Zero | GCAllocFlags::ContainsPointers));
            link[1] = next;
            next = uintptr_t(link);
        }
        holders.words[0] = next;
        break;
    }
    case Holder::ScratchArea: {
        GCScratchRecord record;
        auto* area = static_cast<uintptr_t*>(gc->allocScratch(40, &record));
        area[4] = address;
        break;
    }
    case Holder::EmptiedRoot:
        holders.emptiedWords[1] = address;
        holders.emptied.set(nullptr, 0);
        break;
    case Holder::UnregisteredRoot:
        holders.unregisteredWords[1] = address;
        holders.unregistered.unregister();
        break;
    }
    return ref;
}

// Rows held on the stack keep the reference in this frame while the collection runs.
__attribute__((noinline)) bool survivesOnStack(GC* gc, const Row& row, Holders& holders)
{
    GCWeakRef* ref = placeObject(gc, row, holders);
    volatile uintptr_t held = uintptr_t(ref->get());
    if (row.holder == Holder::StackInterior)
        held = held + row.objectSize / 2 + 1;
    collectWithCleanStack(gc);
    const bool kept = ref->get() != nullptr;
    held = 0;
    return kept;
}

__attribute__((noinline)) bool survives(GC* gc, const Row& row, Holders& holders)
{
    GCWeakRef* ref = placeObject(gc, row, holders);
    collectWithCleanStack(gc);
    return ref->get() != nullptr;
}

TEST_F(GCCollectTest, ReachabilityDecidesWhatACollectionFrees)
{
    const Row rows[] = {
        {"held by nothing", Holder::Nothing, 32, false},
        {"held by a root range", Holder::RootRange, 32, true},
        {"held by a stack local", Holder::StackLocal, 32, true},
        {"held by an interior pointer on the stack", Holder::StackInterior, 48, true},
        {"held by a pointer to its last byte in a root", Holder::RootInterior, 48, true},
        {"held by an atom tagged 1", Holder::AtomTag1, 32, true},
        {"held by an atom tagged 2", Holder::AtomTag2, 32, true},
        {"held by an atom tagged 3", Holder::AtomTag3, 32, true},
        {"held by an atom tagged 7", Holder::AtomTag7, 8, true},
        {"held only from inside a pointer-free block", Holder::PointerFreeBlock, 32, false},
        {"held only by a hidden pointer", Holder::HiddenPointer, 32, false},
        {"held by a pointer inside a rooted pointer-holding block", Holder::RootedPointerBlock, 32, true},
        {"held by the last word of a rooted large pointer-holding block", Holder::LargePointerBlock, 32, true},
        {"held at the end of a chain of a hundred blocks", Holder::Chain, 32, true},
        {"held by scratch memory", Holder::ScratchArea, 32, true},
        {"held by a root emptied with set(null, 0)", Holder::EmptiedRoot, 32, false},
        {"held by an unregistered root", Holder::UnregisteredRoot, 32, false},
        {"large, held by nothing", Holder::Nothing, 3 * kPage, false},
        {"large, held by a root range", Holder::RootRange, 3 * kPage, true},
        {"large, held by an interior pointer on the stack", Holder::StackInterior, 3 * kPage, true},
        {"large, held by a pointer to its last byte in a root", Holder::RootInterior, 3 * kPage, true},
        {"large, held only by a hidden pointer", Holder::HiddenPointer, 3 * kPage, false},
    };
    for (const Row& row : rows) {
        // Off the stack, so that only the roots make its words count.
        const auto holders = std::make_unique<Holders>(gc());
        const bool onStack = row.holder == Holder::StackLocal || row.holder == Holder::StackInterior;
        const bool kept = onStack ? survivesOnStack(gc(), row, *holders) : survives(gc(), row, *holders);
        EXPECT_EQ(kept, row.kept) << row.name;
        gc()->releaseScratchTo(nullptr);
    }
}

// A finalized object that reports its destruction.
struct Finalized : GCFinalizedObject {
    static inline int destroyed = 0;
    static inline uintptr_t lastDestroyed = 0;
    static inline bool intactWhenDestroyed = false;
    static constexpr uint64_t kMagic = 0x5eed5eed5eed5eedull;

    ~Finalized() override
    {
        ++destroyed;
        lastDestroyed = uintptr_t(this) ^ GCHiddenPointer<void*>::kFlip;
        intactWhenDestroyed = magic == kMagic;
        magic = 0;
    }

    uint64_t magic = kMagic;
    char padding[40] = {};
};

__attribute__((noinline)) uintptr_t makeFinalizedGarbage(GC* gc)
{
    return uintptr_t(new (gc) Finalized) ^ GCHiddenPointer<void*>::kFlip;
}

TEST_F(GCCollectTest, AFinalizerRunsExactlyOnceBeforeItsMemoryIsReused)
{
    Finalized::destroyed = 0;
    const uintptr_t hidden = makeFinalizedGarbage(gc());
    collectWithCleanStack(gc());
    EXPECT_EQ(Finalized::destroyed, 1);
    EXPECT_EQ(Finalized::lastDestroyed, hidden);
    EXPECT_TRUE(Finalized::intactWhenDestroyed);

    // The freed memory comes back to a new block of the same size, and the destructor
    // had run by then.
    bool reused = false;
    std::vector<void*> taken;
    for (int i = 0; i < 1000 && !reused; ++i) {
        void* block = gc()->alloc(sizeof(Finalized));
        reused = (uintptr_t(block) ^ GCHiddenPointer<void*>::kFlip) == hidden;
        taken.push_back(block);
    }
    EXPECT_TRUE(reused);
    EXPECT_EQ(Finalized::destroyed, 1);
    collectWithCleanStack(gc());
    EXPECT_EQ(Finalized::destroyed, 1);

    // A live finalized object is not finalized; an explicit delete runs its destructor
    // once and the collector never again.
    auto* live = new (gc()) Finalized;
    gc()->collect();
    EXPECT_EQ(Finalized::destroyed, 1);
    delete live;
    EXPECT_EQ(Finalized::destroyed, 2);
    collectWithCleanStack(gc());
    EXPECT_EQ(Finalized::destroyed, 2);
}

// An owner that deletes what it owns, then asks for a block of the same size.
struct Owner : GCFinalizedObject {
    ~Owner() override
    {
        void* owned = this->owned;
        delete this->owned;
        reusedDuringFinalization = gc()->alloc(sizeof(Finalized)) == owned;
    }
    Finalized* owned = nullptr;
    static inline bool reusedDuringFinalization = true;
};

__attribute__((noinline)) void makeOwnerGarbage(GC* gc)
{
    auto* owner = new (gc, GCAllocFlags::ContainsPointers) Owner;
    owner->owned = new (gc) Finalized;
}

TEST_F(GCCollectTest, AnExplicitFreeDuringFinalizationWaitsForTheSweep)
{
    // The owner's smaller size class is finalized first, so its delete runs the owned
    // object's destructor, and the collector, seeing it freed, does not run it again.
    Finalized::destroyed = 0;
    makeOwnerGarbage(gc());
    collectWithCleanStack(gc());
    EXPECT_EQ(Finalized::destroyed, 1);
    EXPECT_TRUE(Finalized::intactWhenDestroyed);
    EXPECT_FALSE(Owner::reusedDuringFinalization) << "nothing is freed while destructors run";
}

TEST_F(GCCollectTest, WeakReferencesReadNullOnceTheirTargetIsCollected)
{
    void* live = gc()->alloc(32);
    GCRoot root(gc(), &live, sizeof live);
    GCWeakRef* liveRef = gc()->weakRefFor(live);
    EXPECT_EQ(gc()->weakRefFor(live), liveRef) << "one reference per object";
    EXPECT_EQ(liveRef->get(), live);

    GCWeakRef* deadSmall = garbageObject(gc());
    GCWeakRef* deadLarge = garbageObject(gc(), 5 * kPage);
    // Whoever read targets tells by the clear count whether any may have gone since.
    const uint32_t clearsBefore = gc()->weakClearCount();
    collectWithCleanStack(gc());
    EXPECT_EQ(deadSmall->get(), nullptr);
    EXPECT_EQ(deadLarge->get(), nullptr);
    EXPECT_EQ(liveRef->get(), live);
    EXPECT_EQ(gc()->weakRefFor(live), liveRef);
    const uint32_t clearsAfterCollection = gc()->weakClearCount();
    EXPECT_NE(clearsAfterCollection, clearsBefore) << "a collection cleared references";

    // An explicit free clears the reference at once.
    gc()->free(live);
    EXPECT_EQ(liveRef->get(), nullptr);
    EXPECT_NE(gc()->weakClearCount(), clearsAfterCollection) << "a free cleared a reference";

    EXPECT_EQ(gc()->emptyWeakRef()->get(), nullptr);
    EXPECT_EQ(gc()->weakRefFor(nullptr), gc()->emptyWeakRef());
}

// A finalizer that looks itself up, as one that leaves a weak-keyed table would.
struct SelfLookup : GCFinalizedObject {
    ~SelfLookup() override { found = gc()->weakRefFor(this); }
    static inline GCWeakRef* found = nullptr;
};

__attribute__((noinline)) uintptr_t makeSelfLookupGarbage(GC* gc, size_t size)
{
    return uintptr_t(::new (gc->alloc(size, GCAllocFlags::Finalize)) SelfLookup) ^ GCHiddenPointer<void*>::kFlip;
}

TEST_F(GCCollectTest, AWeakReferenceAskedForByAFinalizerReadsNull)
{
    for (const size_t size : {size_t(48), 3 * kPage}) {
        SelfLookup::found = nullptr;
        const uintptr_t hidden = makeSelfLookupGarbage(gc(), size);
        collectWithCleanStack(gc());
        ASSERT_NE(SelfLookup::found, nullptr) << size;
        EXPECT_EQ(SelfLookup::found->get(), nullptr) << size;

        // The next block made at the dead object's address is unaffected: the old
        // reference still reads null, and the new block gets a reference of its own.
        void* reused = nullptr;
        std::vector<void*> taken;
        for (int i = 0; i < 1000 && !reused; ++i) {
            void* block = gc()->alloc(size);
            if ((uintptr_t(block) ^ GCHiddenPointer<void*>::kFlip) == hidden)
                reused = block;
            taken.push_back(block);
        }
        ASSERT_NE(reused, nullptr) << size;
        GCRoot root(gc(), &reused, sizeof reused);
        EXPECT_EQ(SelfLookup::found->get(), nullptr) << size;
        GCWeakRef* fresh = gc()->weakRefFor(reused);
        EXPECT_EQ(fresh->get(), reused) << size;
        taken.clear();
        gc()->collect();
        EXPECT_EQ(fresh->get(), reused) << size;
        EXPECT_EQ(SelfLookup::found->get(), nullptr) << size;
    }
}

__attribute__((noinline)) uintptr_t weakRefOnlyHidden(GC* gc, void* target)
{
    return uintptr_t(gc->weakRefFor(target)) ^ GCHiddenPointer<void*>::kFlip;
}

TEST_F(GCCollectTest, AnUnreferencedWeakReferenceIsCollectedAndMadeAfresh)
{
    void* live = gc()->alloc(32);
    GCRoot root(gc(), &live, sizeof live);
    const uintptr_t first = weakRefOnlyHidden(gc(), live);
    collectWithCleanStack(gc());
    // The old reference's memory is free; a new request answers a working reference.
    EXPECT_EQ(gc()->findObjectStart(reinterpret_cast<void*>(first ^ GCHiddenPointer<void*>::kFlip)), nullptr);
    GCWeakRef* again = gc()->weakRefFor(live);
    EXPECT_EQ(again->get(), live);
}

// Holders of one collected block, made with `new (gc)` and no flags.
struct PlainHolder : GCObject {
    void* held = nullptr;
};
struct ScannedHolder : Gelmo::GCScannedObject {
    void* held = nullptr;
};
struct ScannedFinalizedHolder : Gelmo::GCScannedFinalizedObject {
    void* held = nullptr;
};

// Roots a new holder in `*slot` and answers a weak reference to the block it alone holds.
template <class Holder>
__attribute__((noinline)) GCWeakRef* holdOneBlock(GC* gc, void** slot)
{
    auto* holder = new (gc) Holder;
    holder->held = gc->alloc(32);
    *slot = holder;
    return gc->weakRefFor(holder->held);
}

TEST_F(GCCollectTest, ScannedBasesKeepWhatTheyHoldWithoutTheCallerAskingForScanning)
{
    void* holder = nullptr;
    GCRoot root(gc(), &holder, sizeof holder);
    const struct {
        const char* base;
        GCWeakRef* (*make)(GC*, void**);
        bool kept;
    } rows[] = {
        {"GCObject", holdOneBlock<PlainHolder>, false},
        {"GCScannedObject", holdOneBlock<ScannedHolder>, true},
        {"GCScannedFinalizedObject", holdOneBlock<ScannedFinalizedHolder>, true},
    };
    for (const auto& row : rows) {
        GCWeakRef* held = row.make(gc(), &holder);
        collectWithCleanStack(gc());
        EXPECT_NE(gc()->findObjectStart(holder), nullptr) << row.base << ": the rooted holder lives";
        EXPECT_EQ(held->get() != nullptr, row.kept) << row.base;
    }
}

// Records each hook in order.
class Recorder : public GCCallback, public Gelmo::GCPresweepHook {
public:
    explicit Recorder(GC* gc)
        : GCCallback(gc)
    {
        gc->setPresweepHook(this);
    }
    ~Recorder() override { gc()->setPresweepHook(nullptr); }

    void markingHook() override { events.push_back(std::string("marking") + (gc()->isCollecting() ? "" : " outside")); }
    void presweep() override { events.push_back("presweep"); }
    void weakTableHook() override { events.push_back("weak tables"); }
    void objectHook(void* object, GCItemFlags flags) override
    {
        events.push_back(std::string("object") + (GC::isFinalized(object) && hasFlag(flags, GCItemFlags::Finalized) ? "" : " unflagged"));
    }
    void cycleHook() override { events.push_back("cycle"); }
    void pinningHook(bool pin) override { events.push_back(pin ? "pin" : "unpin"); }

    std::vector<std::string> events;
};

struct LoggedFinalized : GCFinalizedObject {
    static inline std::vector<std::string>* log = nullptr;
    ~LoggedFinalized() override { log->push_back("destructor"); }
};

__attribute__((noinline)) void makeLoggedGarbage(GC* gc)
{
    new (gc) LoggedFinalized;
}

TEST_F(GCCollectTest, HooksRunOncePerCycleInTheirOrder)
{
    Recorder recorder(gc());
    LoggedFinalized::log = &recorder.events;
    // The reap that opens every cycle is the zero-count table's own (ZeroCountTableTest).
    const std::vector<std::string> cycle = {"marking", "presweep", "weak tables", "object", "destructor", "cycle"};
    for (int round = 0; round < 2; ++round) {
        recorder.events.clear();
        makeLoggedGarbage(gc());
        collectWithCleanStack(gc());
        EXPECT_EQ(recorder.events, cycle) << "round " << round;
    }
    recorder.events.clear();
    gc()->runPinningHooks(true);
    gc()->runPinningHooks(false);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"pin", "unpin"}));
}

// Marks from the hooks: what only a hook knows about stays alive, with what it holds.
class Keeper : public GCCallback, public Gelmo::GCPresweepHook {
public:
    explicit Keeper(GC* gc)
        : GCCallback(gc)
    {
        gc->setPresweepHook(this);
    }
    ~Keeper() override { gc()->setPresweepHook(nullptr); }

    void markingHook() override { gc()->markConservatively(markedRange, sizeof markedRange); }
    void presweep() override
    {
        sawUnmarkedBeforePresweep = !GC::isMarked(presweepTarget());
        gc()->mark(presweepTarget());
    }

    void* presweepTarget() const { return reinterpret_cast<void*>(presweepHidden ^ GCHiddenPointer<void*>::kFlip); }

    uintptr_t markedRange[2] = {};
    uintptr_t presweepHidden = 0;
    bool sawUnmarkedBeforePresweep = false;
};

struct HookRows {
    GCWeakRef* byMarkingHook;
    GCWeakRef* byPresweep;
    GCWeakRef* childOfPresweep;
};

__attribute__((noinline)) HookRows placeForHooks(GC* gc, Keeper& keeper)
{
    void* marked = gc->alloc(24);
    keeper.markedRange[1] = uintptr_t(marked) | 1;
    auto* parent = static_cast<uintptr_t*>(gc->alloc(32, GCAllocFlags::Zero | GCAllocFlags::ContainsPointers));
    void* child = gc->alloc(24);
    parent[2] = uintptr_t(child);
    keeper.presweepHidden = uintptr_t(parent) ^ GCHiddenPointer<void*>::kFlip;
    return {gc->weakRefFor(marked), gc->weakRefFor(parent), gc->weakRefFor(child)};
}

TEST_F(GCCollectTest, WhatTheMarkingHookOrThePresweepMarksSurvivesWithWhatItHolds)
{
    // Off the stack, so that only the marking hook makes its range count.
    const auto keeper = std::make_unique<Keeper>(gc());
    const HookRows rows = placeForHooks(gc(), *keeper);
    collectWithCleanStack(gc());
    EXPECT_NE(rows.byMarkingHook->get(), nullptr);
    EXPECT_TRUE(keeper->sawUnmarkedBeforePresweep);
    EXPECT_NE(rows.byPresweep->get(), nullptr);
    EXPECT_NE(rows.childOfPresweep->get(), nullptr) << "marking drains after the presweep";
}

class CollectingInsideHook : public GCCallback {
public:
    using GCCallback::GCCallback;
    void markingHook() override { gc()->collect(); }
    void cycleHook() override { ++cycles; }
    int cycles = 0;
};

TEST_F(GCCollectTest, ACollectionStartsOnlyWhenNothingForbidsIt)
{
    CollectingInsideHook hooks(gc());

    gc()->collect();
    EXPECT_EQ(hooks.cycles, 1) << "a collection inside a collection does nothing";

    gc()->disableCollection();
    gc()->disableCollection();
    gc()->collect();
    gc()->enableCollection();
    gc()->collect();
    EXPECT_EQ(hooks.cycles, 1) << "disabled until every disable is matched";
    gc()->enableCollection();
    gc()->collect();
    EXPECT_EQ(hooks.cycles, 2);

    // No collection during a zero-count reap: ZeroCountTableTest.
    gc()->requestCollection();
    gc()->disableCollection();
    gc()->collectIfRequested();
    EXPECT_TRUE(gc()->isCollectionRequested()) << "a refused request stays";
    gc()->enableCollection();
    gc()->collectIfRequested();
    EXPECT_FALSE(gc()->isCollectionRequested());
    EXPECT_EQ(hooks.cycles, 3);
    gc()->collectIfRequested();
    EXPECT_EQ(hooks.cycles, 3) << "nothing without a request";
}

class CycleCounter : public GCCallback {
public:
    using GCCallback::GCCallback;
    void cycleHook() override { ++cycles; }
    int cycles = 0;
};

TEST_F(GCCollectTest, TheBudgetTriggersCollectionsAndExternalMemoryCountsAgainstIt)
{
    CycleCounter counter(gc());
    const size_t initial = heap().config().initialSize * kPage;
    gctest::clearStackBelow();
    for (size_t allocated = 0; allocated < initial / 2; allocated += 1000)
        gc()->alloc(1000);
    EXPECT_EQ(counter.cycles, 0) << "half the initial budget";
    for (size_t allocated = 0; allocated < initial; allocated += 1000)
        gc()->alloc(1000);
    EXPECT_EQ(counter.cycles, 1) << "past the initial budget";

    // External memory charges the budget; the unknown length counts as nothing.
    const int before = counter.cycles;
    gc()->addExternalMemory(0x7fffffff);
    EXPECT_EQ(gc()->externalMemory(), 0u);
    EXPECT_EQ(counter.cycles, before);
    gc()->addExternalMemory(2 * initial);
    EXPECT_EQ(counter.cycles, before + 1);
    EXPECT_EQ(gc()->externalMemory(), 2 * initial);
    gc()->removeExternalMemory(2 * initial);
    EXPECT_EQ(gc()->externalMemory(), 0u);

    // The tuning word scales the budget with the live heap: live bytes × tuning / 256.
    std::vector<void*> live;
    GCRoot root(gc(), nullptr, 0);
    live.reserve(4096);
    for (int i = 0; i < 4096; ++i)
        live.push_back(gc()->alloc(1000));
    root.set(live.data(), live.size() * sizeof(void*));
    gc()->setTuning(768);
    gc()->collect();
    const int afterLive = counter.cycles;
    const size_t liveBytes = gc()->bytesInUse();
    ASSERT_GT(liveBytes * 3, initial);
    for (size_t allocated = 0; allocated + 2000 < liveBytes * 3; allocated += 1000)
        gc()->alloc(1000);
    EXPECT_EQ(counter.cycles, afterLive) << "below three times the live bytes";
    for (int i = 0; i < 4; ++i)
        gc()->alloc(1000);
    EXPECT_EQ(counter.cycles, afterLive + 1) << "past three times the live bytes";
}

__attribute__((noinline)) std::vector<GCWeakRef*> fanOut(GC* gc, uintptr_t* rootWord, size_t width)
{
    // One large block that points at `width` pointer-holding blocks, each pointing at
    // a leaf: scanning the large block queues them all at once.
    auto* fan = static_cast<uintptr_t*>(gc->alloc(width * sizeof(uintptr_t), GCAllocFlags::Zero | GCAllocFlags::ContainsPointers));
    std::vector<GCWeakRef*> leaves;
    for (size_t i = 0; i < width; ++i) {
        auto* middle = static_cast<uintptr_t*>(gc->alloc(16, GCAllocFlags::Zero | GCAllocFlags::ContainsPointers));
        void* leaf = gc->alloc(8);
        middle[0] = uintptr_t(leaf);
        fan[i] = uintptr_t(middle);
        leaves.push_back(gc->weakRefFor(leaf));
    }
    *rootWord = uintptr_t(fan);
    return leaves;
}

TEST_F(GCCollectTest, AMarkStackThatCannotGrowStillMarksEverything)
{
    uintptr_t rootWord = 0;
    GCRoot root(gc(), &rootWord, sizeof rootWord);
    const std::vector<GCWeakRef*> leaves = fanOut(gc(), &rootWord, 5000);
    // The weak references themselves must stay alive to be read afterwards.
    GCRoot refs(gc(), leaves.data(), leaves.size() * sizeof(GCWeakRef*));
    // No page left for the mark stack.
    heap().setHardLimit(heap().pagesInUse());
    collectWithCleanStack(gc());
    heap().setHardLimit(0);
    size_t alive = 0;
    for (GCWeakRef* leaf : leaves)
        alive += leaf->get() != nullptr;
    EXPECT_EQ(alive, leaves.size());
}

__attribute__((noinline)) void makeManyGarbage(GC* gc, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        gc->alloc(64, GCAllocFlags::ContainsPointers);
        if (i % 50 == 0)
            gc->alloc(2 * kPage);
    }
}

TEST_F(GCCollectTest, TheSweepKeepsWhatTheBudgetNeedsAndGivesTheRestBack)
{
    gc()->collect();
    const size_t before = heap().pagesInUse();
    const size_t budgetPages = heap().config().initialSize;
    gc()->disableCollection();
    makeManyGarbage(gc(), 100000);
    gc()->enableCollection();
    const size_t full = heap().pagesInUse();
    EXPECT_GT(full, before + 2 * budgetPages);
    collectWithCleanStack(gc());
    EXPECT_LE(gc()->bytesInUse(), 2 * kPage);
    // Emptied pages stay as spares up to the budget's worth; the collector keeps a
    // mark-stack segment of its own besides.
    EXPECT_EQ(gc()->sparePageCount(), budgetPages);
    EXPECT_LE(heap().pagesInUse(), before + budgetPages + 8);

    // New blocks take the spares before the heap's pages.
    const size_t spares = gc()->sparePageCount();
    const size_t inUse = heap().pagesInUse();
    gc()->disableCollection();
    for (int i = 0; i < 1000; ++i)
        gc()->alloc(1000);
    gc()->enableCollection();
    EXPECT_EQ(heap().pagesInUse(), inUse);
    EXPECT_EQ(gc()->sparePageCount(), spares - 250);
}

class Visitor : public Gelmo::GCReferenceVisitor {
public:
    void visit(void* object) override { seen.push_back(object); }
    bool saw(void* object) const { return std::find(seen.begin(), seen.end(), object) != seen.end(); }
    std::vector<void*> seen;
};

__attribute__((noinline)) uintptr_t hiddenGarbage(GC* gc)
{
    return uintptr_t(gc->alloc(40)) ^ GCHiddenPointer<void*>::kFlip;
}

__attribute__((noinline)) void visitWithCleanStack(GC* gc, Visitor& visitor)
{
    clearStackBelow();
    gc->scanRootsConservatively(visitor);
}

__attribute__((noinline)) uintptr_t rootedHidden(GC* gc, uintptr_t* rootWord)
{
    void* rooted = gc->alloc(40);
    *rootWord = uintptr_t(rooted) | 2;
    return uintptr_t(rooted) ^ GCHiddenPointer<void*>::kFlip;
}

TEST_F(GCCollectTest, AConservativeRootScanVisitsWhatTheRootsAndTheStackReach)
{
    const auto rootWord = std::make_unique<uintptr_t>(0);
    GCRoot root(gc(), rootWord.get(), sizeof(uintptr_t));
    const uintptr_t rooted = rootedHidden(gc(), rootWord.get());
    void* volatile onStack = static_cast<char*>(gc()->alloc(3 * kPage)) + 100;
    const uintptr_t garbage = hiddenGarbage(gc());
    Visitor visitor;
    visitWithCleanStack(gc(), visitor);
    EXPECT_TRUE(visitor.saw(reinterpret_cast<void*>(rooted ^ GCHiddenPointer<void*>::kFlip)));
    EXPECT_TRUE(visitor.saw(static_cast<char*>(onStack) - 100));
    EXPECT_FALSE(visitor.saw(reinterpret_cast<void*>(garbage ^ GCHiddenPointer<void*>::kFlip)));
}

TEST_F(GCCollectTest, ScratchMemoryStacksInSegmentsThatReleaseAboveTheSavedTop)
{
    EXPECT_EQ(gc()->scratchTop(), nullptr);
    GCScratchRecord record;
    char* first = static_cast<char*>(gc()->allocScratch(100, &record));
    EXPECT_EQ(record.gc, gc());
    EXPECT_EQ(record.block, first);
    EXPECT_EQ(gc()->scratchLow(), first);
    EXPECT_GE(static_cast<char*>(gc()->scratchHigh()) - first, 1000);
    void* savedInFirst = gc()->scratchTop();
    char* second = static_cast<char*>(gc()->allocScratch(200, &record));
    EXPECT_EQ(second, first + 104) << "the same segment, word-aligned";

    // A request larger than what is left opens a new segment above.
    const size_t pagesBefore = heap().pagesInUse();
    char* big = static_cast<char*>(gc()->allocScratch(3 * kPage, &record));
    EXPECT_GT(heap().pagesInUse(), pagesBefore);
    EXPECT_EQ(gc()->scratchLow(), big);
    void* savedInBig = gc()->scratchTop();

    // Restoring a top inside the current segment only moves the top.
    gc()->allocScratch(8, &record);
    gc()->restoreScratchTop(savedInBig);
    EXPECT_EQ(gc()->scratchTop(), savedInBig);
    EXPECT_EQ(gc()->scratchLow(), big);

    // Restoring a top of an earlier segment destroys the later ones.
    gc()->restoreScratchTop(savedInFirst);
    EXPECT_EQ(gc()->scratchTop(), savedInFirst);
    EXPECT_EQ(gc()->scratchLow(), first);
    EXPECT_EQ(heap().pagesInUse(), pagesBefore);

    gc()->releaseScratchTo(nullptr);
    EXPECT_EQ(gc()->scratchTop(), nullptr);
    EXPECT_EQ(gc()->scratchLow(), nullptr);
}

__attribute__((noinline)) GCWeakRef* heldBy(GC* gc, uintptr_t* word)
{
    void* object = gc->alloc(32);
    *word = uintptr_t(object);
    return gc->weakRefFor(object);
}

TEST_F(GCCollectTest, ARootMadeWithItsCollectorAloneCoversItsWholeBlock)
{
    struct Rooted : GCRoot {
        explicit Rooted(GC* gc)
            : GCRoot(gc)
        {
        }
        uintptr_t words[30] = {};
    };
    // On a run of heap pages, in a block of the collector and in a size-class block.
    void* pages = heap().allocPages(1);
    auto* onPages = new (pages) Rooted(gc());
    EXPECT_EQ(onPages->object(), pages);
    EXPECT_EQ(onPages->size(), kPage);
    void* block = gc()->alloc(sizeof(Rooted));
    auto* inBlock = new (block) Rooted(gc());
    EXPECT_EQ(inBlock->size(), GC::itemSize(block));
    void* plain = Gelmo::SizeClassMalloc::allocGlobal(sizeof(Rooted));
    auto* inPlain = new (plain) Rooted(gc());
    EXPECT_EQ(inPlain->object(), plain);
    EXPECT_EQ(inPlain->size(), heap().sizeClassMalloc().size(plain));
    EXPECT_GE(inPlain->size(), sizeof(Rooted));
    inPlain->~Rooted();
    Gelmo::SizeClassMalloc::freeGlobal(plain);

    GCWeakRef* held = heldBy(gc(), &onPages->words[29]);
    collectWithCleanStack(gc());
    EXPECT_NE(held->get(), nullptr);
    onPages->~Rooted();
    inBlock->~Rooted();
    heap().freePages(pages);
}

TEST_F(GCCollectTest, DestroyingTheCollectorFinalizesWhatIsLeftAndDetachesRoots)
{
    Finalized::destroyed = 0;
    GCRoot root(gc(), nullptr, 0);
    GCCallback callback(gc());
    void* kept = new (gc()) Finalized;
    root.set(&kept, sizeof kept);
    m_gc.reset();
    EXPECT_EQ(Finalized::destroyed, 1);
    EXPECT_FALSE(root.isRegistered());
    EXPECT_EQ(callback.gc(), nullptr);
}

} // namespace
