#include "RCTestSupport.h"

#include "memory/GCAutoEnter.h"
#include "memory/GCCallback.h"
#include "memory/GCHiddenPointer.h"
#include "memory/GCRoot.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

using Gelmo::GC;
using Gelmo::GCAutoEnter;
using Gelmo::GCCallback;
using Gelmo::GCHiddenPointer;
using Gelmo::GCRoot;
using Gelmo::GCWeakRef;
using Gelmo::RCWord;
using Gelmo::ZeroCountTable;
using gctest::clearStackBelow;
using rctest::Chain;
using rctest::droppedChain;
using rctest::droppedNode;
using rctest::isAlive;
using rctest::Node;
using rctest::nodeOf;
using rctest::RCTest;
using rctest::reapWithCleanStack;

namespace {

using ZeroCountTableTest = RCTest;

// Where a reap-table row leaves its node.
enum class Holder {
    Nothing,
    ReferencedAgain,
    StackLocal,
    StackInterior,
    Root,
    Sticky,
    ReapPin,
};

struct ReapRow {
    const char* name;
    Holder holder;
    bool survives;
    bool inTableAfter;
};

struct Holders {
    explicit Holders(GC* gc)
        : root(gc, words, sizeof words)
    {
    }

    uintptr_t words[2] = {};
    GCRoot root;
};

__attribute__((noinline)) GCWeakRef* placeNode(GC* gc, Holder holder, Holders& holders)
{
    Node* node = new (gc) Node;
    switch (holder) {
    case Holder::Nothing:
    case Holder::StackLocal:
    case Holder::StackInterior:
        break;
    case Holder::ReferencedAgain:
        node->decrementRef();
        node->incrementRef();
        break;
    case Holder::Root:
        holders.words[1] = uintptr_t(node);
        break;
    case Holder::Sticky:
        node->stick();
        break;
    case Holder::ReapPin:
        node->setReapPin(true);
        break;
    }
    return gc->weakRefFor(node);
}

struct ReapOutcome {
    bool survived;
    bool inTable;
};

__attribute__((noinline)) ReapOutcome reapOnce(GC* gc, const ReapRow& row, Holders& holders)
{
    GCWeakRef* ref = placeNode(gc, row.holder, holders);
    volatile uintptr_t held = 0;
    if (row.holder == Holder::StackLocal)
        held = uintptr_t(ref->get());
    if (row.holder == Holder::StackInterior)
        held = uintptr_t(ref->get()) + sizeof(Node) / 2 + 1;
    reapWithCleanStack(gc);
    const ReapOutcome outcome{isAlive(ref), isAlive(ref) && nodeOf(ref)->isInZeroCountTable()};
    static_cast<void>(held);
    return outcome;
}

TEST_F(ZeroCountTableTest, ReapFreesUnreferencedAndKeepsHeldObjects)
{
    const ReapRow rows[] = {
        {"unreferenced", Holder::Nothing, false, false},
        {"referenced again before the reap", Holder::ReferencedAgain, true, false},
        {"referenced only from a stack local", Holder::StackLocal, true, true},
        {"referenced only by an interior pointer on the stack", Holder::StackInterior, true, true},
        {"referenced only from a root", Holder::Root, true, true},
        {"sticky", Holder::Sticky, true, false},
        {"reap pin (bit 29) set", Holder::ReapPin, true, true},
    };
    Holders holders(gc());
    for (const ReapRow& row : rows) {
        const ReapOutcome outcome = reapOnce(gc(), row, holders);
        EXPECT_EQ(outcome.survived, row.survives) << row.name;
        EXPECT_EQ(outcome.inTable, row.inTableAfter) << row.name;
    }
}

// Pins one node from its hook, the way the player pins the objects of its value arrays,
// and logs each call.
class PinningObserver : public GCCallback {
public:
    PinningObserver(GC* gc, std::vector<std::string>& log)
        : GCCallback(gc)
        , m_log(log)
    {
    }

    void pinningHook(bool pin) override
    {
        m_log.push_back(pin ? "pin" : "unpin");
        if (Node* node = m_node.value())
            node->setReapPin(pin);
    }
    void cycleHook() override { m_log.push_back("cycle"); }

    // Hidden, so that only the hook keeps the node.
    GCHiddenPointer<Node*> m_node;

private:
    std::vector<std::string>& m_log;
};

__attribute__((noinline)) GCWeakRef* hookedNode(GC* gc, PinningObserver& observer, std::vector<std::string>* log)
{
    Node* node = new (gc) Node(log, "hooked");
    observer.m_node = node;
    return gc->weakRefFor(node);
}

TEST_F(ZeroCountTableTest, PinningHooksPinBeforeAndUnpinAfterTheReap)
{
    PinningObserver observer(gc(), m_log);
    GCWeakRef* hooked = hookedNode(gc(), observer, &m_log);
    GCWeakRef* plain = droppedNode(gc(), &m_log, "plain");
    reapWithCleanStack(gc());
    EXPECT_EQ(m_log, (std::vector<std::string>{"pin", "destroy plain", "unpin"}));
    EXPECT_FALSE(isAlive(plain));
    ASSERT_TRUE(isAlive(hooked));
    EXPECT_FALSE(nodeOf(hooked)->hasReapPin()) << "the unpinning hook cleared the bit";
    EXPECT_TRUE(nodeOf(hooked)->isInZeroCountTable());

    observer.unregister();
    m_log.clear();
    reapWithCleanStack(gc());
    EXPECT_EQ(m_log, (std::vector<std::string>{"destroy hooked"}));
    EXPECT_FALSE(isAlive(hooked));
}

TEST_F(ZeroCountTableTest, ADestructorThatDropsTheLastReferenceFreesBothInOneReap)
{
    struct Case {
        const char* name;
        int length;
    };
    const Case cases[] = {
        {"two nodes", 2},
        {"a long chain, without recursion", 10000},
    };
    for (const Case& c : cases) {
        m_log.clear();
        const Chain chain = droppedChain(gc(), c.length, &m_log);
        EXPECT_EQ(table().size(), 1u) << c.name << ": only the first is unreferenced";
        reapWithCleanStack(gc());
        EXPECT_FALSE(isAlive(chain.first)) << c.name;
        EXPECT_FALSE(isAlive(chain.last)) << c.name;
        EXPECT_EQ(table().size(), 0u) << c.name;
        ASSERT_EQ(m_log.size(), size_t(c.length)) << c.name;
        EXPECT_EQ(m_log.front(), "destroy node 0") << c.name;
        EXPECT_EQ(m_log.back(), "destroy node " + std::to_string(c.length - 1)) << c.name;
    }
}

__attribute__((noinline)) bool lastSurvivesWhileOnTheStack(GC* gc, std::vector<std::string>* log)
{
    const Chain chain = droppedChain(gc, 3, log);
    volatile uintptr_t held = uintptr_t(chain.last->get());
    reapWithCleanStack(gc);
    const bool kept = isAlive(chain.last) && nodeOf(chain.last)->isInZeroCountTable() && !isAlive(chain.first);
    static_cast<void>(held);
    return kept;
}

TEST_F(ZeroCountTableTest, ACascadeStopsAtAnObjectTheStackHolds)
{
    EXPECT_TRUE(lastSurvivesWhileOnTheStack(gc(), &m_log));
    EXPECT_EQ(m_log, (std::vector<std::string>{"destroy node 0", "destroy node 1"}));
    EXPECT_EQ(table().size(), 1u);
    reapWithCleanStack(gc());
    EXPECT_EQ(table().size(), 0u);
}

TEST_F(ZeroCountTableTest, ACollectionReapsFirst)
{
    PinningObserver observer(gc(), m_log);
    droppedNode(gc(), &m_log, "dropped");
    clearStackBelow();
    gc()->collect();
    EXPECT_EQ(m_log, (std::vector<std::string>{"pin", "destroy dropped", "unpin", "cycle"}));
}

__attribute__((noinline)) GCWeakRef* dropInside(GC* gc, std::vector<std::string>* log)
{
    GCAutoEnter inner(gc);
    return droppedNode(gc, log, "dropped");
}

TEST_F(ZeroCountTableTest, TheOutermostLeaveReaps)
{
    GCWeakRef* ref;
    {
        GCAutoEnter outer(gc());
        ref = dropInside(gc(), &m_log);
        clearStackBelow();
        EXPECT_TRUE(isAlive(ref)) << "an inner leave does not reap";
    }
    EXPECT_FALSE(isAlive(ref));
    EXPECT_EQ(m_log, (std::vector<std::string>{"destroy dropped"}));
}

// A node whose destructor asks for a collection and another reap.
class Reentrant : public Node {
public:
    explicit Reentrant(bool* sawReaping)
        : m_sawReaping(sawReaping)
    {
    }
    ~Reentrant() override
    {
        *m_sawReaping = gc()->zeroCountTable().isReaping();
        gc()->collect();
        gc()->zeroCountTable().reap();
    }

private:
    bool* m_sawReaping;
};

__attribute__((noinline)) void dropReentrant(GC* gc, bool* sawReaping)
{
    new (gc) Reentrant(sawReaping);
}

TEST_F(ZeroCountTableTest, NeitherACollectionNorAnotherReapRunsDuringAReap)
{
    PinningObserver observer(gc(), m_log);
    bool sawReaping = false;
    dropReentrant(gc(), &sawReaping);
    reapWithCleanStack(gc());
    EXPECT_TRUE(sawReaping);
    EXPECT_EQ(m_log, (std::vector<std::string>{"pin", "unpin"})) << "no cycle, no second reap";
    EXPECT_FALSE(table().isReaping());
}

// Where a destructor leaves the node it makes: a rooted slot, and a weak reference that
// tells whether the node is still allocated.
struct MadeByDestructor {
    explicit MadeByDestructor(GC* gc)
        : root(gc, &node, sizeof node)
    {
    }

    Node* node = nullptr;
    GCWeakRef* ref = nullptr;
    GCRoot root;
};

// A node whose destructor makes another and roots it.
class Maker : public Node {
public:
    Maker(std::vector<std::string>* log, MadeByDestructor* made)
        : Node(log, "maker")
        , m_madeLog(log)
        , m_made(made)
    {
    }
    ~Maker() override
    {
        m_made->node = new (gc()) Node(m_madeLog, "made");
        m_made->ref = gc()->weakRefFor(m_made->node);
    }

private:
    std::vector<std::string>* m_madeLog;
    MadeByDestructor* m_made;
};

__attribute__((noinline)) void dropMaker(GC* gc, std::vector<std::string>* log, MadeByDestructor* made)
{
    new (gc) Maker(log, made);
}

TEST_F(ZeroCountTableTest, WhatAReapedDestructorMakesAndRootsSurvivesTheReap)
{
    const auto made = std::make_unique<MadeByDestructor>(gc());
    dropMaker(gc(), &m_log, made.get());
    reapWithCleanStack(gc());
    EXPECT_EQ(m_log, (std::vector<std::string>{"destroy maker"}));
    ASSERT_NE(made->ref, nullptr);
    EXPECT_TRUE(isAlive(made->ref)) << "the node a reaped destructor rooted was freed by the same reap";
    EXPECT_TRUE(isAlive(made->ref) && nodeOf(made->ref)->isInZeroCountTable());

    // From then on it is an ordinary entry: kept while rooted, freed once it is not.
    reapWithCleanStack(gc());
    EXPECT_TRUE(isAlive(made->ref));
    made->node = nullptr;
    reapWithCleanStack(gc());
    EXPECT_FALSE(isAlive(made->ref));
    EXPECT_EQ(m_log, (std::vector<std::string>{"destroy maker", "destroy made"}));
}

// Where a destructor roots the node it reads through a weak reference: a slot a root
// already covers, or a slot beside it that the destructor registers a root for.
struct RootedByDestructor {
    explicit RootedByDestructor(GC* gc)
        : root(gc, &rooted, sizeof rooted)
    {
    }

    Node* rooted = nullptr;
    Node* unrooted = nullptr;
    GCRoot root;
    std::unique_ptr<GCRoot> registered;
};

// A node whose destructor reads another, already waiting in the table, through its weak
// reference and stores it in a root, plainly: no count, no barrier.
class Rooter : public Node {
public:
    Rooter(std::vector<std::string>* log, RootedByDestructor* where, bool registersRoot)
        : Node(log, "rooter")
        , m_where(where)
        , m_registersRoot(registersRoot)
    {
    }
    ~Rooter() override
    {
        auto* const read = static_cast<Node*>(m_target->get());
        if (!m_registersRoot) {
            m_where->rooted = read;
            return;
        }
        m_where->unrooted = read;
        m_where->registered = std::make_unique<GCRoot>(gc(), &m_where->unrooted, sizeof(Node*));
    }

    GCWeakRef* m_target = nullptr;

private:
    RootedByDestructor* m_where;
    bool m_registersRoot;
};

// Drops a rooter and its target, in the table in the order asked; answers the target's
// weak reference.
__attribute__((noinline)) GCWeakRef* dropRooterAndTarget(GC* gc, std::vector<std::string>* log,
                                                         RootedByDestructor* where, bool targetFirst,
                                                         bool registersRoot)
{
    Node* target = targetFirst ? new (gc) Node(log, "target") : nullptr;
    auto* rooter = new (gc) Rooter(log, where, registersRoot);
    if (!target)
        target = new (gc) Node(log, "target");
    rooter->m_target = gc->weakRefFor(target);
    return rooter->m_target;
}

// Whether `slot` holds the weak reference's object, and whether that object waits in
// the table; the address stays out of the test's frame, where a reap would see it.
__attribute__((noinline)) bool slotHolds(Node* const& slot, GCWeakRef* ref)
{
    return slot == ref->get();
}

__attribute__((noinline)) bool waitsInTable(GCWeakRef* ref)
{
    return isAlive(ref) && nodeOf(ref)->isInZeroCountTable();
}

TEST_F(ZeroCountTableTest, AWaitingObjectAReapedDestructorRootsSurvivesTheReap)
{
    struct Case {
        const char* name;
        bool targetFirst;
        bool registersRoot;
        bool survives;
    };
    const Case cases[] = {
        {"stored in a root, the target after the rooter", false, false, true},
        {"stored in a root the destructor registers, the target after the rooter", false, true, true},
        // Reaped first, the target's weak reference reads nothing: nothing to keep.
        {"the target before the rooter", true, false, false},
    };
    for (const Case& c : cases) {
        m_log.clear();
        const auto where = std::make_unique<RootedByDestructor>(gc());
        GCWeakRef* target = dropRooterAndTarget(gc(), &m_log, where.get(), c.targetFirst, c.registersRoot);
        ASSERT_EQ(table().size(), 2u) << c.name;
        reapWithCleanStack(gc());
        EXPECT_EQ(isAlive(target), c.survives) << c.name << ": the rooted target was reaped with its rooter";
        Node*& slot = c.registersRoot ? where->unrooted : where->rooted;
        EXPECT_TRUE(slotHolds(slot, target)) << c.name << ": the slot holds what the weak reference reads";
        if (!c.survives)
            continue;
        EXPECT_EQ(m_log, (std::vector<std::string>{"destroy rooter"})) << c.name;
        EXPECT_TRUE(waitsInTable(target)) << c.name;

        // From then on an ordinary entry: kept while rooted, reaped once it is not.
        reapWithCleanStack(gc());
        EXPECT_TRUE(isAlive(target)) << c.name << ": a later reap freed the rooted target";
        slot = nullptr;
        reapWithCleanStack(gc());
        EXPECT_FALSE(isAlive(target)) << c.name;
        EXPECT_EQ(m_log, (std::vector<std::string>{"destroy rooter", "destroy target"})) << c.name;
    }
}

// The node pointers live in a vector, which no scan sees; these helpers keep them out
// of the test's frame too.
__attribute__((noinline)) void makeNodes(GC* gc, std::vector<Node*>& nodes, std::vector<std::string>* log, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        nodes.push_back(new (gc) Node(log, std::to_string(nodes.size())));
}

__attribute__((noinline)) void countEveryOther(std::vector<Node*>& nodes)
{
    for (size_t i = 0; i < nodes.size(); i += 2)
        nodes[i]->incrementRef();
}

// The distinct table indexes of the listed nodes that are in the table.
__attribute__((noinline)) std::set<uint32_t> tableIndexes(const std::vector<Node*>& nodes)
{
    std::set<uint32_t> indexes;
    for (Node* node : nodes) {
        if (node->isInZeroCountTable())
            indexes.insert((node->countWord() & RCWord::kIndexMask) >> RCWord::kIndexShift);
    }
    return indexes;
}

TEST_F(ZeroCountTableTest, TheTableGrowsAndClosesItsHoles)
{
    constexpr uint32_t kPerPage = Gelmo::GCHeap::kBlockSize / sizeof(void*);
    std::vector<Node*> nodes;

    makeNodes(gc(), nodes, &m_log, kPerPage);
    EXPECT_EQ(table().capacity(), kPerPage);
    makeNodes(gc(), nodes, &m_log, 1);
    EXPECT_EQ(table().capacity(), 2 * kPerPage) << "a full table without holes doubles";

    // Counting every other node leaves a quarter of the grown table empty: filling it
    // closes the holes instead of growing again.
    countEveryOther(nodes);
    makeNodes(gc(), nodes, &m_log, 2 * kPerPage - table().size());
    EXPECT_EQ(table().capacity(), 2 * kPerPage);
    EXPECT_EQ(table().size(), 2 * kPerPage);

    const std::set<uint32_t> indexes = tableIndexes(nodes);
    EXPECT_EQ(indexes.size(), table().size()) << "every entry has an index of its own";
    EXPECT_LT(*indexes.rbegin(), table().capacity());

    // The reap frees exactly the uncounted nodes, through the indexes the compaction
    // rewrote.
    const size_t uncounted = table().size();
    reapWithCleanStack(gc());
    EXPECT_EQ(m_log.size(), uncounted);
    EXPECT_EQ(table().size(), 0u);
}

TEST_F(ZeroCountTableTest, DestroyingTheCollectorDestroysWhatTheTableHolds)
{
    droppedChain(gc(), 3, &m_log);
    droppedNode(gc(), &m_log, "dropped");
    m_gc.reset();
    EXPECT_EQ(m_log.size(), 4u);
}

} // namespace
