#include "RCTestSupport.h"

#include <functional>

using Gelmo::GC;
using Gelmo::GCAllocBase;
using Gelmo::GCAllocFlags;
using Gelmo::GCItemFlags;
using Gelmo::RCObject;
using Gelmo::RCWord;
using rctest::Node;
using rctest::RCTest;

namespace {

using RCObjectTest = RCTest;

void repeat(int times, const std::function<void()>& step)
{
    for (int i = 0; i < times; ++i)
        step();
}

TEST_F(RCObjectTest, CountWordTransitions)
{
    struct Row {
        const char* name;
        std::function<void(Node&)> before;
        std::function<void(Node&)> step;
        // The word without its table index.
        uint32_t word;
    };
    const auto none = [](Node&) {};
    const auto increment = [](Node& n) { n.incrementRef(); };
    const auto decrement = [](Node& n) { n.decrementRef(); };
    const Row rows[] = {
        {"new: count zero, in the table", none, none, 1 | RCWord::kInTable},
        {"increment from zero leaves the table", none, increment, 2},
        {"increment from one", increment, increment, 3},
        {"decrement to zero enters the table", increment, decrement, 1 | RCWord::kInTable},
        {"decrement at zero in the table", none, decrement, 1 | RCWord::kInTable},
        {"decrement at zero out of the table", [](Node& n) { n.leaveZeroCountTable(); }, decrement, 1},
        {"increment to 253", [](Node& n) { repeat(252, [&] { n.incrementRef(); }); }, increment, 254},
        {"increment to the top sticks", [](Node& n) { repeat(253, [&] { n.incrementRef(); }); }, increment, 255},
        {"decrement below the top", [](Node& n) { repeat(253, [&] { n.incrementRef(); }); }, decrement, 253},
        {"sticky ignores increments", [](Node& n) { repeat(254, [&] { n.incrementRef(); }); }, increment, 255},
        {"sticky ignores decrements", [](Node& n) { repeat(254, [&] { n.incrementRef(); }); }, decrement, 255},
        {"stick takes a new object out of the table", none, [](Node& n) { n.stick(); }, 255},
        {"stick keeps out of the table", increment, [](Node& n) { n.stick(); }, 255},
        {"reap pin on a new object", none, [](Node& n) { n.setReapPin(true); }, 1 | RCWord::kReapPin | RCWord::kInTable},
        {"reap pin survives counting", [](Node& n) { n.setReapPin(true); }, increment, 2 | RCWord::kReapPin},
        {"reap pin cleared", [](Node& n) { n.setReapPin(true); }, [](Node& n) { n.setReapPin(false); },
         1 | RCWord::kInTable},
    };
    for (const Row& row : rows) {
        Node* node = new (gc()) Node;
        row.before(*node);
        row.step(*node);
        EXPECT_EQ(node->countWord() & ~RCWord::kIndexMask, row.word) << row.name;
        if (!node->isInZeroCountTable()) {
            EXPECT_EQ(node->countWord() & RCWord::kIndexMask, 0u) << row.name;
        }
        delete node;
    }
}

TEST_F(RCObjectTest, RefCountReadsTheCountByte)
{
    Node* node = new (gc()) Node;
    EXPECT_EQ(node->refCount(), 0u);
    node->incrementRef();
    node->incrementRef();
    EXPECT_EQ(node->refCount(), 2u);
    node->stick();
    EXPECT_EQ(node->refCount(), 254u);
    EXPECT_TRUE(node->isSticky());
    delete node;
}

TEST_F(RCObjectTest, NewObjectsTakeTheNextIndexAndLeavingTheLastSlotFreesIt)
{
    Node* first = new (gc()) Node;
    Node* second = new (gc()) Node;
    const auto indexOf = [](const Node* n) { return (n->countWord() & RCWord::kIndexMask) >> RCWord::kIndexShift; };
    EXPECT_EQ(indexOf(second), indexOf(first) + 1);
    second->incrementRef();
    Node* third = new (gc()) Node;
    EXPECT_EQ(indexOf(third), indexOf(first) + 1) << "the slot the second left was the last";
    EXPECT_EQ(table().size(), 2u);
    delete first;
    delete second;
    delete third;
    EXPECT_EQ(table().size(), 0u);
}

TEST_F(RCObjectTest, DestructionLeavesTheTableAndZeroesTheWord)
{
    Node* node = new (gc()) Node;
    ASSERT_TRUE(node->isInZeroCountTable());
    node->~Node();
    EXPECT_EQ(RCObject::countWordOf(node), 0u);
    EXPECT_EQ(table().size(), 0u);

    // A destroyed object's word stays zero whatever is asked of it: destructors that run
    // in any order release references to objects destroyed before them.
    RCObject::incrementRefOf(node);
    EXPECT_EQ(RCObject::countWordOf(node), 0u) << "increment";
    RCObject::decrementRefOf(node);
    EXPECT_EQ(RCObject::countWordOf(node), 0u) << "decrement";
    EXPECT_EQ(table().size(), 0u);
    GCAllocBase::free(node);
}

TEST_F(RCObjectTest, NullIsNotCounted)
{
    RCObject::incrementRefOf(nullptr);
    RCObject::decrementRefOf(nullptr);
    EXPECT_EQ(table().size(), 0u);
}

TEST_F(RCObjectTest, CountedObjectsAreFinalizedScannedBlocksByDefault)
{
    Node* scanned = new (gc()) Node;
    Node* plain = new (gc(), GCAllocFlags::None) Node;
    for (Node* node : {scanned, plain}) {
        EXPECT_TRUE(hasFlag(GC::itemFlags(node), GCItemFlags::Finalized));
        EXPECT_TRUE(hasFlag(GC::itemFlags(node), GCItemFlags::RCObject));
    }
    EXPECT_TRUE(Gelmo::GCBlock::of(scanned)->alloc->containsPointers());
    EXPECT_FALSE(Gelmo::GCBlock::of(plain)->alloc->containsPointers());
    delete scanned;
    delete plain;
}

} // namespace
