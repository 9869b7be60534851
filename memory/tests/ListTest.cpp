#include "RCTestSupport.h"

#include "memory/HeapEntryRecord.h"
#include "memory/List.h"

#include <functional>
#include <string>
#include <vector>

using Gelmo::GC;
using Gelmo::GCAllocFlags;
using Gelmo::GCWeakRef;
using Gelmo::List;
using Gelmo::ListBase;
using Gelmo::RCList;
using Gelmo::WeakRefList;
using gctest::collectWithCleanStack;
using rctest::isAlive;
using rctest::Node;
using rctest::RCTest;
using rctest::reapWithCleanStack;

namespace {

using ListTest = RCTest;

// The capacities a list goes through as entries are added one by one, starting from
// `initial`, until `steps` growths have happened.
template <class L, class Add>
std::vector<uint32_t> growthSequence(L& list, int steps, Add&& add)
{
    std::vector<uint32_t> capacities{list.capacity()};
    while (int(capacities.size()) <= steps) {
        add(list);
        if (list.capacity() != capacities.back())
            capacities.push_back(list.capacity());
    }
    return capacities;
}

TEST_F(ListTest, ListsGrowTo128ThenDoubleBelow16ThenByHalf)
{
    struct Case {
        const char* name;
        uint32_t initial;
        std::vector<uint32_t> capacities;
    };
    const Case cases[] = {
        {"empty", 0, {0, 128, 192, 288, 432}},
        {"one", 1, {1, 2, 4, 8, 16, 24, 36}},
        {"eight, as a menu's items", 8, {8, 16, 24, 36, 54}},
        {"fifteen doubles once more", 15, {15, 30, 45}},
        {"sixteen grows by half", 16, {16, 24, 36}},
        {"odd sizes round down", 33, {33, 49, 73}},
    };
    for (const Case& c : cases) {
        const int steps = int(c.capacities.size()) - 1;
        List<int> plain(nullptr, c.initial);
        EXPECT_EQ(growthSequence(plain, steps, [](List<int>& l) { l.add(int(l.length())); }), c.capacities)
            << c.name << ", plain values";
        List<void*> collected(gc(), c.initial);
        EXPECT_EQ(growthSequence(collected, steps, [](List<void*>& l) { l.add(nullptr); }), c.capacities)
            << c.name << ", collected pointers";
        RCList<Node> counted(gc(), c.initial);
        Node* node = new (gc()) Node;
        node->stick();
        EXPECT_EQ(growthSequence(counted, steps, [node](RCList<Node>& l) { l.add(node); }), c.capacities)
            << c.name << ", counted";
        WeakRefList<Node> weak(gc(), c.initial);
        EXPECT_EQ(growthSequence(weak, steps, [node](WeakRefList<Node>& l) { l.add(node); }), c.capacities)
            << c.name << ", weak";
    }
}

TEST_F(ListTest, GrowthStopsAtTheLargestLength)
{
    struct Case {
        uint32_t capacity;
        uint32_t grown;
    };
    const Case cases[] = {
        {0x20000000, 0x30000000},
        {0x2AAAAAAA, 0x3FFFFFFF},
        {0x30000000, 0x3FFFFFFF},
        {0x3FFFFFFF, 0x3FFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListBase::grownCapacity(c.capacity), c.grown) << std::hex << c.capacity;
}

TEST_F(ListTest, ARequestBeyondTheLargestLengthAbortsAsTooLarge)
{
    struct Case {
        const char* name;
        std::function<void(GC*)> request;
    };
    const Case cases[] = {
        {"plain list", [](GC*) { List<int>(nullptr).ensureCapacity(0x40000000); }},
        {"collected list", [](GC* gc) { List<void*>(gc).ensureCapacity(0x40000000); }},
        {"counted list made that large", [](GC* gc) { RCList<Node>(gc, 0x40000000); }},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const bool completed = Gelmo::runEntered([&] { c.request(gc()); });
        const std::string written = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(completed) << c.name;
        EXPECT_NE(written.find("Implementation limit exceeded: attempting to allocate too-large object"),
                  std::string::npos)
            << c.name;
    }
}

TEST_F(ListTest, PlainListOperations)
{
    List<int> list;
    for (int value : {10, 20, 30, 40})
        list.add(value);
    list.set(1, 21);
    EXPECT_EQ(list.removeAt(0), 10);
    EXPECT_EQ(list.length(), 3u);
    EXPECT_EQ(list.get(0), 21);
    EXPECT_EQ(list.indexOf(40), 2);
    EXPECT_EQ(list.indexOf(10), -1);
    EXPECT_EQ(list.removeLast(), 40);
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.capacity(), 128u) << "clearing keeps the array";
}

// Adds a fresh object to the list and answers a weak reference to it.
__attribute__((noinline)) GCWeakRef* addGarbage(GC* gc, List<void*>& list)
{
    void* object = gc->alloc(32);
    list.add(object);
    return gc->weakRefFor(object);
}

TEST_F(ListTest, ACollectedPointerListKeepsItsEntriesAliveUntilRemoved)
{
    List<void*> list(gc());
    GCWeakRef* first = addGarbage(gc(), list);
    GCWeakRef* second = addGarbage(gc(), list);
    collectWithCleanStack(gc());
    EXPECT_TRUE(isAlive(first));
    EXPECT_TRUE(isAlive(second));

    list.removeAt(0);
    collectWithCleanStack(gc());
    EXPECT_FALSE(isAlive(first)) << "a removed entry leaves no stale word behind";
    EXPECT_TRUE(isAlive(second));

    list.clear();
    collectWithCleanStack(gc());
    EXPECT_FALSE(isAlive(second));
}

// A list that never held an entry has no array: clearing it (twice) touches nothing.
TEST_F(ListTest, ClearingAListThatWasNeverFilledIsHarmless)
{
    List<void*> pointers(gc(), 0);
    WeakRefList<Node> weak(gc(), 0);
    for (int i = 0; i < 2; ++i) {
        pointers.clear();
        weak.clear();
    }
    EXPECT_TRUE(pointers.isEmpty());
    EXPECT_EQ(weak.length(), 0u);
}

__attribute__((noinline)) GCWeakRef* addDropped(GC* gc, RCList<Node>& list, std::vector<std::string>* log, const char* name)
{
    Node* node = new (gc) Node(log, name);
    list.add(node);
    return gc->weakRefFor(node);
}

TEST_F(ListTest, ACountedListCountsItsEntries)
{
    for (GC* owner : {gc(), static_cast<GC*>(nullptr)}) {
        const std::string kind = owner ? "collected" : "plain";
        m_log.clear();
        auto list = std::make_unique<RCList<Node>>(owner, 8);
        GCWeakRef* a = addDropped(gc(), *list, &m_log, "a");
        GCWeakRef* b = addDropped(gc(), *list, &m_log, "b");
        GCWeakRef* c = addDropped(gc(), *list, &m_log, "c");
        reapWithCleanStack(gc());
        EXPECT_TRUE(m_log.empty()) << kind << ": counted entries survive a reap";
        EXPECT_EQ(static_cast<Node*>(a->get())->refCount(), 1u) << kind;

        list->removeAt(0);
        EXPECT_EQ(list->length(), 2u) << kind;
        EXPECT_EQ(list->indexOf(static_cast<Node*>(c->get())), 1) << kind;
        list->set(0, static_cast<Node*>(c->get()));
        EXPECT_EQ(static_cast<Node*>(c->get())->refCount(), 2u) << kind;
        reapWithCleanStack(gc());
        EXPECT_EQ(m_log, (std::vector<std::string>{"destroy a", "destroy b"})) << kind << ": removed and replaced";
        EXPECT_FALSE(isAlive(a)) << kind;
        EXPECT_FALSE(isAlive(b)) << kind;

        list.reset();
        reapWithCleanStack(gc());
        EXPECT_EQ(m_log.back(), "destroy c") << kind << ": destroying the list released both holds";
        EXPECT_FALSE(isAlive(c)) << kind;
    }
}

__attribute__((noinline)) GCWeakRef* insertDropped(GC* gc, RCList<Node>& list, uint32_t index,
                                                   std::vector<std::string>* log, const char* name)
{
    Node* node = new (gc) Node(log, name);
    list.insert(index, node);
    return gc->weakRefFor(node);
}

TEST_F(ListTest, AnInsertionMovesTheLaterEntriesWithTheirCounts)
{
    // Full at its first capacity, so that the first insertion grows the array.
    RCList<Node> list(gc(), 2);
    GCWeakRef* b = addDropped(gc(), list, &m_log, "b");
    GCWeakRef* d = addDropped(gc(), list, &m_log, "d");
    GCWeakRef* a = insertDropped(gc(), list, 0, &m_log, "a");
    GCWeakRef* c = insertDropped(gc(), list, 2, &m_log, "c");
    GCWeakRef* e = insertDropped(gc(), list, 4, &m_log, "e");
    reapWithCleanStack(gc());
    EXPECT_TRUE(m_log.empty()) << "every entry is held";
    const GCWeakRef* const order[] = {a, b, c, d, e};
    ASSERT_EQ(list.length(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(list.get(i), order[i]->get()) << i;
        EXPECT_EQ(list.get(i)->refCount(), 1u) << i << ": moved, not counted again";
    }
}

TEST_F(ListTest, ClearingACountedListReleasesEveryEntry)
{
    RCList<Node> list(gc());
    addDropped(gc(), list, &m_log, "a");
    addDropped(gc(), list, &m_log, "b");
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(table().size(), 2u);
    reapWithCleanStack(gc());
    EXPECT_EQ(m_log.size(), 2u);
}

__attribute__((noinline)) void addGarbageNode(GC* gc, WeakRefList<Node>& list)
{
    list.add(new (gc) Node);
}

// Reads an entry without leaving its object in the caller's frame.
__attribute__((noinline)) bool readsAnObject(const WeakRefList<Node>& list, uint32_t index)
{
    return list.get(index) != nullptr;
}

TEST_F(ListTest, AWeakListReadsNullOnceItsObjectIsGone)
{
    WeakRefList<Node> list(gc());
    Node* kept = new (gc()) Node;
    kept->stick();
    list.add(kept);
    addGarbageNode(gc(), list);
    list.add(nullptr);
    EXPECT_EQ(list.length(), 3u);
    EXPECT_EQ(list.get(0), kept);
    EXPECT_TRUE(readsAnObject(list, 1));
    EXPECT_FALSE(readsAnObject(list, 2)) << "a null entry";

    reapWithCleanStack(gc());
    EXPECT_EQ(list.get(0), kept);
    EXPECT_FALSE(readsAnObject(list, 1)) << "the list does not keep its object";
    EXPECT_EQ(list.indexOf(kept), 0);
    list.removeAt(0);
    EXPECT_EQ(list.indexOf(kept), -1);
    EXPECT_EQ(list.length(), 2u);
}

} // namespace
