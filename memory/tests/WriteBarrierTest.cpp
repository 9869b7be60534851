#include "RCTestSupport.h"

#include <functional>
#include <utility>

using Gelmo::GC;
using Gelmo::GCAllocBase;
using Gelmo::GCAllocFlags;
using Gelmo::RCPtr;
using Gelmo::WriteBarrier;
using rctest::Node;
using rctest::RCTest;

namespace {

using WriteBarrierTest = RCTest;

enum class Start {
    Empty,
    HoldsA,
    // The deleted-entry marker of an open-addressed table.
    Marker,
};

enum class Slot {
    Null,
    A,
    B,
};

TEST_F(WriteBarrierTest, BarriersMoveCounts)
{
    using Op = std::function<void(GC*, void* container, Node** slot, Node* a, Node* b)>;
    struct Row {
        const char* name;
        Start start;
        Op op;
        uint32_t countA;
        uint32_t countB;
        Slot after;
    };
    const Row rows[] = {
        {"writeBarrierRC: old -1, new +1", Start::HoldsA,
         [](GC* gc, void* c, Node** s, Node*, Node* b) { GC::writeBarrierRC(gc, c, s, b); }, 0, 1, Slot::B},
        {"writeBarrierRCInfer: old -1, new +1", Start::HoldsA,
         [](GC*, void*, Node** s, Node*, Node* b) { GC::writeBarrierRCInfer(s, b); }, 0, 1, Slot::B},
        {"writeBarrierRC of the value held", Start::HoldsA,
         [](GC* gc, void* c, Node** s, Node* a, Node*) { GC::writeBarrierRC(gc, c, s, a); }, 1, 0, Slot::A},
        {"writeBarrierRC into an empty slot", Start::Empty,
         [](GC* gc, void* c, Node** s, Node*, Node* b) { GC::writeBarrierRC(gc, c, s, b); }, 0, 1, Slot::B},
        {"writeBarrierRC of null", Start::HoldsA,
         [](GC* gc, void* c, Node** s, Node*, Node*) { GC::writeBarrierRC(gc, c, s, nullptr); }, 0, 0, Slot::Null},
        {"writeBarrierRCInit leaves the old referent counted", Start::HoldsA,
         [](GC*, void*, Node** s, Node*, Node* b) { GC::writeBarrierRCInit(s, b); }, 1, 1, Slot::B},
        {"clearRC stores null", Start::HoldsA, [](GC*, void*, Node** s, Node*, Node*) { GC::clearRC(s); }, 0, 0,
         Slot::Null},
        {"clearRC of an empty slot", Start::Empty, [](GC*, void*, Node** s, Node*, Node*) { GC::clearRC(s); }, 0, 0,
         Slot::Null},
        {"writeBarrier counts nothing", Start::HoldsA,
         [](GC* gc, void* c, Node** s, Node*, Node* b) { GC::writeBarrier(gc, c, s, b); }, 1, 0, Slot::B},
        {"writeBarrierInfer counts nothing", Start::HoldsA,
         [](GC*, void*, Node** s, Node*, Node* b) { GC::writeBarrierInfer(s, b); }, 1, 0, Slot::B},
        {"RCPtr::set: old -1, new +1", Start::HoldsA, [](GC*, void*, Node** s, Node*, Node* b) { RCPtr<Node>::set(s, b); },
         0, 1, Slot::B},
        {"RCPtr::set over a table's deleted marker", Start::Marker,
         [](GC*, void*, Node** s, Node*, Node* b) { RCPtr<Node>::set(s, b); }, 0, 1, Slot::B},
    };
    for (const Row& row : rows) {
        auto** container = static_cast<Node**>(gc()->alloc(2 * sizeof(Node*), GCAllocFlags::ContainsPointers | GCAllocFlags::Zero));
        Node** slot = &container[1];
        Node* a = new (gc()) Node;
        Node* b = new (gc()) Node;
        if (row.start == Start::HoldsA)
            GC::writeBarrierRCInit(slot, a);
        if (row.start == Start::Marker)
            *slot = reinterpret_cast<Node*>(uintptr_t(1));

        row.op(gc(), container, slot, a, b);

        EXPECT_EQ(a->refCount(), row.countA) << row.name;
        EXPECT_EQ(b->refCount(), row.countB) << row.name;
        EXPECT_EQ(a->isInZeroCountTable(), row.countA == 0) << row.name << ": a count of zero means the table";
        EXPECT_EQ(b->isInZeroCountTable(), row.countB == 0) << row.name;
        const Node* expected = row.after == Slot::A ? a : row.after == Slot::B ? b : nullptr;
        EXPECT_EQ(*slot, expected) << row.name;
        *slot = nullptr;
        delete a;
        delete b;
        gc()->free(container);
    }
}

TEST_F(WriteBarrierTest, ReleasingADestroyedReferentLeavesItsWordAlone)
{
    Node* slot = nullptr;
    Node* a = new (gc()) Node;
    GC::writeBarrierRCInit(&slot, a);
    a->~Node();
    GC::clearRC(&slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(Gelmo::RCObject::countWordOf(a), 0u);

    Node* b = new (gc()) Node;
    slot = a;
    GC::writeBarrierRCInfer(&slot, b);
    EXPECT_EQ(Gelmo::RCObject::countWordOf(a), 0u);
    EXPECT_EQ(b->refCount(), 1u);
    EXPECT_EQ(table().size(), 0u) << "b left the table, a never came back";
    GC::clearRC(&slot);
    GCAllocBase::free(a);
    delete b;
}

TEST_F(WriteBarrierTest, ACountedFieldCountsAndReleasesItsReferentWithItsObject)
{
    Node* holder = new (gc()) Node;
    Node* a = new (gc()) Node;
    Node* b = new (gc()) Node;
    holder->m_next = a;
    EXPECT_EQ(a->refCount(), 1u);
    holder->m_next = b;
    EXPECT_EQ(a->refCount(), 0u);
    EXPECT_TRUE(a->isInZeroCountTable());
    EXPECT_EQ(b->refCount(), 1u);
    holder->m_next.set(gc(), holder, a);
    EXPECT_EQ(a->refCount(), 1u);
    EXPECT_EQ(b->refCount(), 0u);

    delete holder;
    EXPECT_EQ(a->refCount(), 0u) << "the field's destructor released it";
    EXPECT_TRUE(a->isInZeroCountTable());
    delete a;
    delete b;
}

TEST_F(WriteBarrierTest, AFieldInitialisedWithAValueCountsIt)
{
    Node* a = new (gc()) Node;
    {
        Gelmo::WriteBarrierRC<Node> field(a);
        EXPECT_EQ(field.value(), a);
        EXPECT_EQ(a->refCount(), 1u);
    }
    EXPECT_EQ(a->refCount(), 0u);
    delete a;
}

TEST_F(WriteBarrierTest, RCPtrCountsEachHolder)
{
    Node* a = new (gc()) Node;
    Node* b = new (gc()) Node;
    {
        RCPtr<Node> first(a);
        EXPECT_EQ(a->refCount(), 1u);
        RCPtr<Node> copy(first);
        EXPECT_EQ(a->refCount(), 2u);
        RCPtr<Node> moved(std::move(copy));
        EXPECT_EQ(a->refCount(), 2u) << "a move hands the count over";
        EXPECT_EQ(copy.value(), nullptr);
        RCPtr<Node>& same = moved;
        moved = same;
        EXPECT_EQ(a->refCount(), 2u) << "self-assignment";
        moved = b;
        EXPECT_EQ(a->refCount(), 1u);
        EXPECT_EQ(b->refCount(), 1u);
        first = std::move(moved);
        EXPECT_EQ(a->refCount(), 0u);
        EXPECT_EQ(b->refCount(), 1u);
        first.clear();
        EXPECT_EQ(b->refCount(), 0u);
        first = a;
    }
    EXPECT_EQ(a->refCount(), 0u) << "the destructor released it";
    EXPECT_TRUE(a->isInZeroCountTable());
    delete a;
    delete b;
}

TEST_F(WriteBarrierTest, APlainFieldStoresWithoutCounting)
{
    Node* a = new (gc()) Node;
    WriteBarrier<Node> field;
    field = a;
    EXPECT_EQ(field.value(), a);
    field.set(gc(), nullptr, nullptr);
    EXPECT_EQ(field.value(), nullptr);
    EXPECT_EQ(a->refCount(), 0u);
    delete a;
}

TEST_F(WriteBarrierTest, MoveBarrieredMovesOverlappingWords)
{
    struct Case {
        const char* name;
        size_t to;
        size_t from;
        size_t words;
        uintptr_t expected[6];
    };
    const Case cases[] = {
        {"down by one", 1, 2, 4, {1, 3, 4, 5, 6, 6}},
        {"up by one", 2, 1, 4, {1, 2, 2, 3, 4, 5}},
        {"nothing", 0, 3, 0, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        auto* words = static_cast<uintptr_t*>(gc()->alloc(6 * sizeof(uintptr_t), GCAllocFlags::ContainsPointers));
        for (uintptr_t i = 0; i < 6; ++i)
            words[i] = i + 1;
        GC::moveBarriered(words + c.to, words + c.from, c.words);
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(words[i], c.expected[i]) << c.name << " word " << i;
        gc()->free(words);
    }
}

} // namespace
