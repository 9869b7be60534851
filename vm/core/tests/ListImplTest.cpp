#include "vm/core/ListImpl.h"

#include "testsupport/CollectorFixture.h"

#include "memory/GCObject.h"
#include "memory/HeapEntryRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovrik {
namespace {

class ListImplTest : public test::CollectorTest {};

std::vector<int32_t> intsOf(const AtomList& list)
{
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < list.length(); ++i)
        out.push_back(atomGetInt(list.get(i)));
    return out;
}

// Lists live on the stack in these tests: the collector scans it, so their blocks stay
// alive through any collection an allocation starts.
void fillInts(AtomList& list, std::initializer_list<int32_t> values)
{
    list.clear();
    for (int32_t v : values)
        list.add(makeIntAtom(v));
}

TEST_F(ListImplTest, NewListsHoldAtLeastFourAndTheirCapacityComesFromTheBlock)
{
    const uint32_t requests[] = {0, 1, 4, 5, 31, 100, 1000};
    for (uint32_t request : requests) {
        AtomList list(gc(), request);
        EXPECT_EQ(list.length(), 0u) << "request " << request;
        EXPECT_GE(list.capacity(), std::max(request, 4u)) << "request " << request;
        EXPECT_EQ(list.capacity(), Gelmo::GC::itemSize(list.data() - 1) / sizeof(Atom) - 1) << "request " << request;
    }
}

TEST_F(ListImplTest, GrowsToAQuarterMoreThanItNeedsPlusOne)
{
    AtomList list(gc(), 4);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 300; ++i) {
        const uint32_t before = list.capacity();
        list.add(makeIntAtom(i));
        expected.push_back(i);
        if (list.capacity() != before) {
            const uint32_t needed = uint32_t(i) + 1;
            // A fresh list asked for n + n/4 + 1 gets the same block as the growth.
            AtomList reference(gc(), needed + needed / 4 + 1);
            EXPECT_EQ(list.capacity(), reference.capacity()) << "growing to " << needed;
        }
    }
    EXPECT_EQ(intsOf(list), expected);

    list.ensureCapacity(10);
    EXPECT_EQ(list.length(), 300u) << "a smaller request keeps the list";
}

TEST_F(ListImplTest, EditsMoveTheElements)
{
    struct Case {
        const char* what;
        void (*edit)(AtomList&, Gelmo::GC*);
        std::vector<int32_t> result;
    };
    const Case cases[] = {
        {"insert at the front", [](AtomList& l, Gelmo::GC*) { l.insertAt(0, makeIntAtom(9)); }, {9, 1, 2, 3, 4, 5}},
        {"insert at the end", [](AtomList& l, Gelmo::GC*) { l.insertAt(5, makeIntAtom(9)); }, {1, 2, 3, 4, 5, 9}},
        {"insert a run in the middle",
         [](AtomList& l, Gelmo::GC*) {
             const Atom run[] = {makeIntAtom(7), makeIntAtom(8), makeIntAtom(9), makeIntAtom(10)};
             l.insertRun(2, run, 4);
         },
         {1, 2, 7, 8, 9, 10, 3, 4, 5}},
        {"remove the first", [](AtomList& l, Gelmo::GC*) { EXPECT_EQ(atomGetInt(l.removeAt(0)), 1); }, {2, 3, 4, 5}},
        {"remove the last", [](AtomList& l, Gelmo::GC*) { EXPECT_EQ(atomGetInt(l.removeLast()), 5); }, {1, 2, 3, 4}},
        {"reverse", [](AtomList& l, Gelmo::GC*) { l.reverse(); }, {5, 4, 3, 2, 1}},
        {"clear", [](AtomList& l, Gelmo::GC*) { l.clear(); }, {}},
        {"splice two out and one in",
         [](AtomList& l, Gelmo::GC* gc) {
             AtomList args(gc, 4);
             fillInts(args, {0, 0, 77});
             l.splice(1, 2, args, 2, 1);
         },
         {1, 77, 4, 5}},
        {"splice more in than out",
         [](AtomList& l, Gelmo::GC* gc) {
             AtomList args(gc, 4);
             fillInts(args, {6, 7, 8, 9, 10, 11, 12});
             l.splice(4, 1, args, 0, 7);
         },
         {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12}},
        {"splice nothing", [](AtomList& l, Gelmo::GC*) { l.splice(5, 0, l, 0, 0); }, {1, 2, 3, 4, 5}},
        {"splice a run of the list into itself", [](AtomList& l, Gelmo::GC*) { l.splice(0, 1, l, 2, 3); },
         {3, 4, 5, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        AtomList list(gc(), 4);
        fillInts(list, {1, 2, 3, 4, 5});
        c.edit(list, gc());
        EXPECT_EQ(intsOf(list), c.result) << c.what;
    }
}

TEST_F(ListImplTest, RequestsBeyondTheLimitAbortTheHeap)
{
    struct Case {
        const char* what;
        void (*request)(Gelmo::GC*);
    };
    const Case cases[] = {
        {"a new list", [](Gelmo::GC* gc) { AtomList list(gc, AtomList::kMaxCapacity + 1); }},
        {"growth past the limit",
         [](Gelmo::GC* gc) {
             AtomList list(gc, 4);
             list.ensureCapacity(AtomList::kMaxCapacity + 1);
         }},
        {"a run that takes the length past the limit",
         [](Gelmo::GC* gc) {
             DataList<uint32_t> list(gc, 4);
             list.add(1);
             list.insertRun(0, list.data(), AtomList::kMaxCapacity);
         }},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const bool completed = Gelmo::runEntered([&] { c.request(gc()); });
        const std::string written = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(completed) << c.what;
        EXPECT_NE(written.find("Implementation limit exceeded: attempting to allocate too-large object\n"),
                  std::string::npos)
            << c.what;
        // The abort leaves the heap aborted: start the next case on a fresh one.
        m_gc.reset();
        Gelmo::GCHeap::destroy();
        ASSERT_TRUE(Gelmo::GCHeap::create({}));
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
    }
}

struct Thing : Gelmo::GCObject {
    uint64_t payload = 0;
};

// Puts three new things into `list` and answers their weak references.
__attribute__((noinline)) std::array<Gelmo::GCWeakRef*, 3> addThings(Gelmo::GC* gc, PointerList<Thing>& list)
{
    std::array<Gelmo::GCWeakRef*, 3> refs{};
    for (Gelmo::GCWeakRef*& ref : refs) {
        auto* thing = new (gc) Thing;
        list.add(thing);
        ref = gc->weakRefFor(thing);
    }
    return refs;
}

__attribute__((noinline)) Gelmo::GCWeakRef* addThingAsWord(Gelmo::GC* gc, DataList<uintptr_t>& list)
{
    auto* thing = new (gc) Thing;
    list.add(reinterpret_cast<uintptr_t>(thing));
    return gc->weakRefFor(thing);
}

// Edits a list in a frame of its own, so the elements it drops are not left behind in
// the test's frame, which the collector scans.
__attribute__((noinline)) void editApart(PointerList<Thing>& list, void (*edit)(PointerList<Thing>&))
{
    edit(list);
}

TEST_F(ListImplTest, PointerListsKeepTheirElementsAliveUntilTheyLeave)
{
    PointerList<Thing> list(gc(), 4);
    const std::array<Gelmo::GCWeakRef*, 3> refs = addThings(gc(), list);
    editApart(list, [](PointerList<Thing>& l) { l.removeAt(0); });
    test::collectWithScrubbedStack(gc());
    EXPECT_FALSE(test::isAlive(refs[0])) << "a removed element leaves no stale word behind";
    EXPECT_TRUE(test::isAlive(refs[1]));
    EXPECT_TRUE(test::isAlive(refs[2]));

    editApart(list, [](PointerList<Thing>& l) { l.clear(); });
    test::collectWithScrubbedStack(gc());
    EXPECT_FALSE(test::isAlive(refs[2])) << "cleared elements are let go";
}

TEST_F(ListImplTest, AtomListsCountTheirElements)
{
    const Atom a = newObjectAtom();
    const Atom b = newObjectAtom();
    auto count = [](Atom atom) { return test::objectOf(atom)->refCount(); };
    {
        AtomList list(gc(), 4);
        list.add(a);
        list.add(b);
        list.add(a);
        EXPECT_EQ(count(a), 2u);
        for (int32_t i = 0; i < 20; ++i)
            list.add(makeIntAtom(i));
        EXPECT_EQ(count(a), 2u) << "growth moves the elements with their references";
        list.set(0, b);
        EXPECT_EQ(count(a), 1u) << "an overwritten element is released";
        EXPECT_EQ(count(b), 2u);
        list.set(0, b);
        EXPECT_EQ(count(b), 2u) << "storing the element a slot holds changes nothing";
        EXPECT_EQ(list.removeAt(1), b);
        EXPECT_EQ(count(b), 1u) << "a removed element is released";

        AtomList args(gc(), 4);
        args.add(a);
        args.add(a);
        list.splice(0, 1, args, 0, 2); // b out, a a in
        EXPECT_EQ(count(b), 0u);
        EXPECT_EQ(count(a), 5u) << "two in the list from the splice, one already there, two in args";
        list.reverse();
        EXPECT_EQ(count(a), 5u);
        list.clear();
        EXPECT_EQ(count(a), 2u) << "clearing releases the list's references";
        list.add(b);
    }
    EXPECT_EQ(count(a), 0u) << "dropped lists release their elements";
    EXPECT_EQ(count(b), 0u);
}

TEST_F(ListImplTest, CountedListsCountTheirElements)
{
    auto* a = new (gc()) test::CountedThing;
    auto* b = new (gc()) test::CountedThing;
    {
        test::CountedThing* initial[] = {a, b, a};
        RCList<test::CountedThing> list(gc(), 3, initial);
        EXPECT_EQ(list.length(), 3u);
        EXPECT_EQ(a->refCount(), 2u) << "initial elements are counted";
        EXPECT_EQ(list.removeAt(0), a);
        EXPECT_EQ(a->refCount(), 1u) << "a removed element is released";
        list.insertAt(0, b);
        EXPECT_EQ(b->refCount(), 2u);
        list.clear();
        EXPECT_EQ(b->refCount(), 0u);
        list.add(b);
    }
    EXPECT_EQ(a->refCount(), 0u);
    EXPECT_EQ(b->refCount(), 0u) << "a dropped list releases its elements";
}

// Stores a new counted object in `list` only, and answers its weak reference.
__attribute__((noinline)) Gelmo::GCWeakRef* addCountedObject(Gelmo::GC* gc, AtomList& list)
{
    auto* object = new (gc) test::CountedThing;
    list.add(reinterpret_cast<Atom>(object) | kObjectType);
    return gc->weakRefFor(object);
}

__attribute__((noinline)) void removeFirst(AtomList& list)
{
    list.removeAt(0);
}

TEST_F(ListImplTest, AnObjectHeldOnlyByAnAtomListSurvivesReapsUntilItLeaves)
{
    AtomList list(gc(), 4);
    Gelmo::GCWeakRef* ref = addCountedObject(gc(), list);
    test::reapWithScrubbedStack(gc());
    EXPECT_TRUE(test::isAlive(ref)) << "the list's counted reference keeps it out of the reap";
    removeFirst(list);
    test::reapWithScrubbedStack(gc());
    EXPECT_FALSE(test::isAlive(ref)) << "released to zero, it is reaped without a collection";
}

TEST_F(ListImplTest, DataListsAreNotScanned)
{
    DataList<uintptr_t> list(gc(), 4);
    Gelmo::GCWeakRef* ref = addThingAsWord(gc(), list);
    test::collectWithScrubbedStack(gc());
    EXPECT_FALSE(test::isAlive(ref)) << "a word in a data list is not a reference";
}

} // namespace
} // namespace ovrik
