// The property table of the older engine's objects and its one write path: iteration,
// identity lookup, the index, arrays' length, read-only members, setters inherited or
// own, watches, the special names.
#include "player/objects/ScriptObject.h"
#include "player/core/CString.h"

#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/core/tests/ScriptTestPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace vello;
using vello::test::ScriptPlayerTest;

void noCall(NativeCallInfo*) {}

class ScriptMemberSetTest : public ScriptPlayerTest {
protected:
    ScriptMemberSetTest() { player().version().setCurrentSwfVersion(10); }
    ~ScriptMemberSetTest() override { player().m_onCall = nullptr; }

    ScriptObject* object() { return ScriptObject::create(player(), 0); }
    ScriptObject* function()
    {
        ScriptObject* f = object();
        f->setNativeDispatcher(noCall);
        return f;
    }
    ScriptObject* withProto(ScriptObject* prototype)
    {
        ScriptObject* o = object();
        o->setMember(player().scriptNames().names().m_nameProto, objectAtom(prototype));
        return o;
    }
    ScriptObject* array()
    {
        ScriptObject* a = object();
        a->setType(ScriptObject::kTypeArray);
        return a;
    }
    int32_t intOf(ScriptObject* o, const char* member)
    {
        ScriptProperty* slot = o->findSlotExact(name(member));
        return slot ? slot->m_value.unboxed().intValue() : -999;
    }
    std::vector<std::string> forwards(ScriptObject* o, bool backwards)
    {
        std::vector<std::string> names;
        ScriptPropertyIterator it(o, backwards);
        while (ScriptProperty* slot = it.next())
            names.push_back(OwnedCString(slot->name()->toUTF8CString()).get());
        return names;
    }
};

TEST_F(ScriptMemberSetTest, IterationFollowsSlotOrderAndSkipsHoles)
{
    ScriptObject* o = object();
    for (const char* member : {"a", "b", "c"})
        o->setMember(name(member), integer(1));
    ASSERT_TRUE(o->deleteMember(name("a")));
    EXPECT_EQ(forwards(o, false), (std::vector<std::string>{"b", "c"}));
    o->setMember(name("a"), integer(2));
    EXPECT_EQ(forwards(o, false), (std::vector<std::string>{"b", "c", "a"})) << "re-added members come last";
    EXPECT_EQ(forwards(o, true), (std::vector<std::string>{"a", "c", "b"}));
    ScriptPropertyIterator none(nullptr, false);
    EXPECT_EQ(none.next(), nullptr);
}

TEST_F(ScriptMemberSetTest, TheNinthMemberMakesTheIndexAndHolesAreReclaimed)
{
    ScriptObject* o = object();
    for (int i = 0; i < 8; ++i)
        o->setMember(name(("m" + std::to_string(i)).c_str()), integer(i));
    EXPECT_EQ(o->nameIndex(), nullptr);
    o->setMember(name("m8"), integer(8));
    ASSERT_NE(o->nameIndex(), nullptr);
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(intOf(o, ("m" + std::to_string(i)).c_str()), i) << i;

    // A full array with many holes closes them up instead of growing.
    const int32_t capacity = o->capacity();
    while (o->recordCount() < capacity)
        o->setMember(name(("f" + std::to_string(o->recordCount())).c_str()), integer(0));
    for (int i = 0; i < 8; ++i)
        o->deleteMember(name(("m" + std::to_string(i)).c_str()));
    o->setMember(name("late"), integer(5));
    EXPECT_EQ(o->capacity(), capacity);
    EXPECT_EQ(o->recordCount(), capacity - 8 + 1);
    EXPECT_EQ(intOf(o, "late"), 5);
    EXPECT_EQ(intOf(o, "m8"), 8) << "the index was rebuilt over the moved slots";
}

TEST_F(ScriptMemberSetTest, NamesFoldByTheVersionInForce)
{
    const struct {
        int version;
        int members;
    } cases[] = {{6, 1}, {7, 2}};
    for (const auto& c : cases) {
        player().version().setCurrentSwfVersion(c.version);
        ScriptObject* o = object();
        o->setMember(name("foo"), integer(1));
        o->setMember(name("Foo"), integer(2));
        EXPECT_EQ(o->recordCount(), c.members) << "SWF " << c.version;
        EXPECT_EQ(o->findSlotExact(name("Foo")) != nullptr, c.members == 2) << "identity only";
    }
}

TEST_F(ScriptMemberSetTest, ArraysKeepTheirLength)
{
    const ScriptAtom length = player().scriptNames().names().m_nameLength;
    ScriptObject* a = array();
    a->setMember(length, integer(2));
    a->setMember(name("5"), integer(50));
    EXPECT_EQ(a->getLength(), 6u) << "element 5 of a length-2 array";
    a->setMember(name("1"), integer(10));
    a->setMember(length, integer(2));
    EXPECT_EQ(a->getLength(), 2u);
    EXPECT_EQ(a->findSlotExact(name("5")), nullptr) << "elements at and above the new length go";
    EXPECT_EQ(intOf(a, "1"), 10);

    const struct {
        int version;
        uint32_t length;
    } cases[] = {{6, 4}, {7, 0}, {10, 0}};
    for (const auto& c : cases) {
        player().version().setCurrentSwfVersion(c.version);
        ScriptObject* empty = array();
        empty->setMember(name("3abc"), integer(1));
        EXPECT_EQ(empty->getLength(), c.length) << "SWF " << c.version;
    }
    ScriptObject* plain = object();
    plain->setMember(name("5"), integer(1));
    EXPECT_EQ(plain->findSlotExact(length), nullptr) << "only arrays";
}

TEST_F(ScriptMemberSetTest, ReadOnlyMembersYieldOnlyToForce)
{
    ScriptObject* o = object();
    ASSERT_NE(o->setMember(name("r"), integer(1), ScriptObject::kReadOnly), nullptr);
    EXPECT_EQ(o->setMember(name("r"), integer(2)), nullptr);
    EXPECT_EQ(intOf(o, "r"), 1);
    EXPECT_NE(o->setMember(name("r"), integer(3), ScriptObject::kSetForce), nullptr);
    EXPECT_EQ(intOf(o, "r"), 3);
    EXPECT_EQ(o->findSlotExact(name("r"))->getFlags() & ScriptObject::kSetForce, 0) << "never stored";
    EXPECT_EQ(o->setMember(integer(1), integer(1)), nullptr) << "not a name";
    EXPECT_EQ(o->setMember(player().scriptNames().names().m_emptyStringAtom, integer(1)), nullptr);
}

TEST_F(ScriptMemberSetTest, APrototypesSetterRunsOnTheObjectAndMakesNoMember)
{
    ScriptObject* prototype = object();
    ScriptObject* getter = function();
    ScriptObject* setter = function();
    ASSERT_TRUE(prototype->addProperty(name("p"), objectAtom(getter), objectAtom(setter), 0));
    ScriptObject* child = withProto(prototype);
    std::vector<int32_t> received;
    player().m_onCall = [&](ScriptObject* callee, const std::vector<ScriptAtom>& arguments) {
        EXPECT_EQ(callee, setter);
        received.push_back(arguments[0].intValue());
        return ScriptAtom();
    };
    player().m_lastThis = nullptr;
    EXPECT_NE(child->setMember(name("p"), integer(7)), nullptr);
    EXPECT_EQ(received, std::vector<int32_t>{7});
    EXPECT_EQ(player().m_lastThis, child);
    EXPECT_EQ(child->findSlotExact(name("p")), nullptr);
    EXPECT_TRUE(prototype->findSlotExact(name("p"))->m_value.isUndefined());

    // Asked not to look, the store makes an own member.
    received.clear();
    child->setMember(name("p"), integer(8), ScriptObject::kSetNoInheritedSetter);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(intOf(child, "p"), 8);
}

TEST_F(ScriptMemberSetTest, ASetterThatSetsItsMemberNestsTo65FromSevenAndOnceBelow)
{
    const struct {
        int version;
        int calls;
    } cases[] = {{6, 1}, {7, 65}};
    for (const auto& c : cases) {
        player().version().setCurrentSwfVersion(c.version);
        ScriptObject* o = object();
        ASSERT_TRUE(o->addProperty(name("v"), objectAtom(function()), objectAtom(function()), 0));
        int calls = 0;
        player().m_onCall = [&](ScriptObject*, const std::vector<ScriptAtom>& arguments) {
            ++calls;
            o->setMember(name("v"), integer(arguments[0].intValue() + 1));
            return ScriptAtom();
        };
        EXPECT_NE(o->setMember(name("v"), integer(0)), nullptr);
        EXPECT_EQ(calls, c.calls) << "SWF " << c.version;
        ScriptWatch* record = o->findWatchRecord(name("v"));
        EXPECT_EQ(record->m_depth, 0);
        EXPECT_EQ(record->m_busy, 0);
    }
}

TEST_F(ScriptMemberSetTest, AWatchersResultIsStoredAndADeletedMemberRefusesTheStore)
{
    ScriptObject* o = object();
    ScriptObject* watcher = function();
    EXPECT_FALSE(o->watch(name("w"), integer(1), ScriptAtom(), true)) << "a watcher must be a function";
    EXPECT_FALSE(o->watch(name("w"), objectAtom(object()), ScriptAtom(), true));
    ASSERT_TRUE(o->watch(name("w"), objectAtom(watcher), integer(42), true));
    bool deletes = false;
    player().m_onCall = [&](ScriptObject*, const std::vector<ScriptAtom>& arguments) {
        EXPECT_EQ(arguments.size(), 4u);
        EXPECT_EQ(arguments[3].intValue(), 42);
        if (deletes)
            o->deleteMember(name("w"));
        return integer(arguments[2].intValue() * 10);
    };
    ASSERT_NE(o->setMember(name("w"), integer(3)), nullptr);
    EXPECT_EQ(intOf(o, "w"), 30);
    EXPECT_NE(o->findSlotExact(name("w"))->getFlags() & ScriptProperty::kWatched, 0);

    deletes = true;
    EXPECT_EQ(o->setMember(name("w"), integer(4)), nullptr);
    EXPECT_EQ(o->findSlotExact(name("w")), nullptr);
}

TEST_F(ScriptMemberSetTest, AWatcherThatGrowsTheSlotArrayLeavesTheStoreOnTheNewSlot)
{
    ScriptObject* o = object();
    ASSERT_TRUE(o->watch(name("w"), objectAtom(function()), ScriptAtom(), true));
    o->setMember(name("w"), integer(0));
    player().m_onCall = [&](ScriptObject*, const std::vector<ScriptAtom>& arguments) {
        for (int i = 0; i < 40; ++i)
            o->setMember(name(("g" + std::to_string(i)).c_str()), integer(i));
        return arguments[2];
    };
    ScriptProperty* const before = o->records();
    ScriptProperty* slot = o->setMember(name("w"), integer(9));
    EXPECT_NE(o->records(), before);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot, o->findSlotExact(name("w")));
    EXPECT_EQ(intOf(o, "w"), 9);
}

TEST_F(ScriptMemberSetTest, SpecialNamesKeepThePrototypeCacheTheEventMaskAndResolve)
{
    const ScriptAtom proto = player().scriptNames().names().m_nameProto;
    ScriptObject* o = object();
    ScriptObject* prototype = object();
    o->setMember(proto, objectAtom(prototype));
    EXPECT_EQ(o->prototypeCache(), prototype);
    o->setMember(proto, integer(3));
    EXPECT_EQ(o->prototypeCache(), nullptr);

    const struct {
        int version;
        const char* member;
        uint32_t mask;
    } cases[] = {{10, "onEnterFrame", 0x2}, {10, "onLoad", 0x1}, {6, "OnEnterFrame", 0}, {10, "onNothing", 0}};
    for (const auto& c : cases) {
        player().version().setCurrentSwfVersion(c.version);
        ScriptObject* target = object();
        target->setMember(name(c.member), integer(1));
        EXPECT_EQ(target->storedEventFlags(), c.mask) << c.member;
    }
    EXPECT_TRUE(player().scriptRun().m_eventHandlerSeen);

    player().version().setCurrentSwfVersion(10);
    ScriptObject* resolving = object();
    resolving->setMember(player().scriptNames().names().m_nameResolve, integer(1));
    EXPECT_FALSE(resolving->objectFlags() & ScriptObject::kHasResolve);
    resolving->setMember(player().scriptNames().names().m_nameResolve, objectAtom(function()));
    EXPECT_TRUE(resolving->objectFlags() & ScriptObject::kHasResolve);
}

TEST_F(ScriptMemberSetTest, OlderCodeClearsVersionFlagsAndMarkedObjectsMarkMembers)
{
    const struct {
        int version;
        uint16_t kept;
    } cases[] = {{5, 0}, {6, 0x480}, {8, 0x1480}, {10, 0x7480}};
    for (const auto& c : cases) {
        player().version().setCurrentSwfVersion(10);
        ScriptObject* o = object();
        o->setMember(name("m"), integer(0), 0x7480);
        player().version().setCurrentSwfVersion(c.version);
        o->setMember(name("m"), integer(1));
        EXPECT_EQ(o->findSlotExact(name("m"))->getFlags() & 0x7480, c.kept) << "SWF " << c.version;
    }
    ScriptObject* marked = object();
    marked->setMemberMark(true);
    marked->setMember(name("x"), integer(1));
    EXPECT_NE(marked->findSlotExact(name("x"))->getFlags() & ScriptObject::kMemberMarked, 0);
    player().scriptRun().m_quiet = true;
    marked->setMember(name("y"), integer(1));
    player().scriptRun().m_quiet = false;
    EXPECT_EQ(marked->findSlotExact(name("y"))->getFlags() & ScriptObject::kMemberMarked, 0);
}

class ProblemDebugger : public PlayerDebugger {
public:
    void noteScriptProblem(int problem) override { m_problems.push_back(problem); }
    void noteMemberDeleted(ScriptObject*, StringRep16*) override {}
    std::vector<int> m_problems;
};

TEST_F(ScriptMemberSetTest, A300LongChainStopsTheSetterSearchWithTheAbortFlag)
{
    ProblemDebugger debugger;
    player().setDebugger(&debugger);
    ScriptObject* next = object();
    for (int i = 0; i < 300; ++i)
        next = withProto(next);
    EXPECT_FALSE(player().scriptRun().prototypeChainTooLong());
    EXPECT_NE(next->setMember(name("x"), integer(1)), nullptr) << "the store goes ahead";
    EXPECT_EQ(intOf(next, "x"), 1);
    EXPECT_TRUE(player().scriptRun().prototypeChainTooLong());
    EXPECT_EQ(debugger.m_problems, std::vector<int>{3});
    player().setDebugger(nullptr);
}

TEST_F(ScriptMemberSetTest, WritesAcrossMoviesAskTheAccessTest)
{
    test::TestSecurityContexts contexts(player());
    SecurityContext* const own = contexts.make(kSandboxRemote, 10, "mine");
    SecurityContext* const other = contexts.make(kSandboxRemote, 10, "theirs");
    ScriptObject* o = object();
    o->setSecurityContext(own);
    EXPECT_EQ(o->getOwningSecurityContext(), own);
    EXPECT_TRUE(o->hasSecurityContext());
    o->setExecutingContext(other);
    EXPECT_EQ(o->getOwningSecurityContext(), other);
    player().security().setCurrentContext(own);
    player().m_accessCalls.clear();
    EXPECT_NE(o->setMember(name("a"), integer(1)), nullptr);
    EXPECT_TRUE(player().m_accessCalls.empty());
    player().security().setCurrentContext(other);
    EXPECT_EQ(o->setMember(name("b"), integer(1)), nullptr);
    EXPECT_EQ(player().m_accessCalls, std::vector<int>{1});
    player().security().setCurrentContext(nullptr);
}

TEST_F(ScriptMemberSetTest, NameTableIteratorAndSyncBits)
{
    auto* table = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptNameHashTable(8);
    table->add(name("a"), 1, true);
    table->add(name("b"), 2, true);
    table->add(name("c"), 3, true);
    table->remove(name("b"), true);
    table->add(name("d"), 4, true);
    uintptr_t value = 0;
    EXPECT_TRUE(table->lookup(name("d"), value, true)) << "found past a deleted entry";
    std::vector<uintptr_t> values;
    ScriptNameHashTableIterator it(table);
    while (uintptr_t v = it.next())
        values.push_back(v);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<uintptr_t>{1, 3, 4}));
    ScriptNameHashTableIterator none(nullptr);
    EXPECT_EQ(none.next(), 0u);

    ScriptObject* o = object();
    ScriptProperty* slot = o->setMember(name("s"), integer(1));
    EXPECT_EQ(slot->getSyncBits(), 0);
    slot->setExtraByte(2);
    EXPECT_FALSE(slot->isSyncBit0());
    EXPECT_TRUE(slot->isSyncBit1());
}

} // namespace
