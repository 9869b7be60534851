// The member helpers the native classes fill objects with: typed setters by name, the
// prototype, and the array operations over elements and length.
#include "player/objects/ScriptObject.h"

#include "player/core/CString.h"
#include "player/objects/OwnedObjectWatcher.h"
#include "player/objects/ScriptNameHashTable.h"
#include "player/core/tests/ScriptTestPlayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vello;
using vello::test::ScriptPlayerTest;

class ScriptMemberHelpersTest : public ScriptPlayerTest {
protected:
    ScriptMemberHelpersTest() { player().version().setCurrentSwfVersion(10); }

    ScriptObject* array(int count)
    {
        ScriptObject* a = ScriptObject::create(player(), 0);
        a->setType(ScriptObject::kTypeArray);
        for (int i = 0; i < count; ++i)
            a->push(integer(i * 10), 0);
        return a;
    }
    // The elements 0 .. length - 1 as integers, -1 for a missing or non-integer one.
    std::vector<int32_t> elements(ScriptObject* a)
    {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < a->getLength(); ++i) {
            ScriptProperty* slot = a->findSlotExact(name(std::to_string(i).c_str()));
            out.push_back(slot && slot->m_value.tag() == ScriptAtom::kInteger ? slot->m_value.intValue() : -1);
        }
        return out;
    }
    std::vector<std::string> order(ScriptObject* o)
    {
        std::vector<std::string> names;
        ScriptPropertyIterator it(o, false);
        while (ScriptProperty* slot = it.next())
            names.push_back(OwnedCString(slot->name()->toUTF8CString()).get());
        return names;
    }
};

TEST_F(ScriptMemberHelpersTest, PushOnAPlainObjectMakesAHiddenLength)
{
    ScriptObject* o = ScriptObject::create(player(), 0);
    o->push(integer(7), 0);
    EXPECT_EQ(o->getLength(), 1u);
    ScriptProperty* length = o->findSlotExact(player().scriptNames().names().m_nameLength);
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->getFlags() & 3, 3) << "neither enumerated nor deleted";
    EXPECT_EQ(o->findSlotExact(name("0"))->m_value.intValue(), 7);
}

TEST_F(ScriptMemberHelpersTest, PopTakesTheLastElementAndLeavesAnEmptyArrayAlone)
{
    ScriptObject* a = array(2);
    ScriptAtom out = integer(-5);
    a->pop(out);
    EXPECT_EQ(out.intValue(), 10);
    EXPECT_EQ(elements(a), std::vector<int32_t>{0});
    ScriptObject* empty = array(0);
    ScriptAtom untouched = integer(-5);
    empty->pop(untouched);
    EXPECT_EQ(untouched.intValue(), -5);
    EXPECT_EQ(empty->recordCount(), 0);
}

TEST_F(ScriptMemberHelpersTest, ShiftsRemoveOrOpenElementsAtTheFront)
{
    ScriptObject* down = array(3);
    down->shiftElements(-1);
    EXPECT_EQ(elements(down), (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(down->findSlotExact(name("2")), nullptr);

    ScriptObject* up = array(3);
    up->shiftElements(2);
    EXPECT_EQ(up->getLength(), 5u);
    EXPECT_TRUE(up->findSlotExact(name("0"))->m_value.isUndefined());
    EXPECT_TRUE(up->findSlotExact(name("1"))->m_value.isUndefined());
    EXPECT_EQ(elements(up), (std::vector<int32_t>{-1, -1, 0, 10, 20}));
}

TEST_F(ScriptMemberHelpersTest, SetLengthWithoutCreateLeavesAnObjectWithoutLength)
{
    ScriptObject* o = ScriptObject::create(player(), 0);
    o->setLength(3, false);
    EXPECT_EQ(o->recordCount(), 0);
    o->setLength(3, true);
    EXPECT_EQ(o->getLength(), 3u);
}

TEST_F(ScriptMemberHelpersTest, AMoveOntoAnUndeletableElementOverwritesItInPlace)
{
    ScriptObject* a = array(0);
    a->setMember(name("0"), integer(1));
    a->setMember(name("1"), integer(2), ScriptProperty::kDontDelete);
    a->setMember(name("2"), integer(3));
    a->moveElement(0, 1);
    EXPECT_EQ(elements(a), (std::vector<int32_t>{1, 1, 3}));
    EXPECT_EQ(order(a), (std::vector<std::string>{"length", "0", "1", "2"}));
    a->moveElement(2, 0);
    EXPECT_EQ(order(a), (std::vector<std::string>{"length", "1", "2", "0"})) << "a deletable element moves to the end";
}

TEST_F(ScriptMemberHelpersTest, TypedSettersByName)
{
    ScriptObject* o = ScriptObject::create(player(), 0);
    EXPECT_TRUE(o->setStringMemberByName("s", "text"));
    EXPECT_TRUE(o->setBooleanMemberByName("b", true));
    EXPECT_TRUE(o->setNumberMemberByName("n", 3.0));
    EXPECT_TRUE(o->setNumberMemberByName("f", 0.5));
    EXPECT_EQ(o->findSlotExact(name("b"))->m_value.word(), ScriptAtom::kTrue);
    EXPECT_EQ(o->findSlotExact(name("n"))->m_value.tag(), ScriptAtom::kInteger);
    EXPECT_EQ(o->findSlotExact(name("f"))->m_value.tag(), ScriptAtom::kNumber);
    char* text = o->findSlotExact(name("s"))->m_value.toUTF8CString();
    EXPECT_STREQ(text, "text");
    freeCString(text);
    ScriptObject* prototype = ScriptObject::create(player(), 0);
    EXPECT_TRUE(o->setPrototype(objectAtom(prototype), 0));
    EXPECT_EQ(o->getPrototype(), prototype);
    EXPECT_EQ(o->findSlotExact(player().scriptNames().names().m_nameProto)->getFlags() & 3, 3);
}

TEST_F(ScriptMemberHelpersTest, AMoveThroughTheIndexAppendsTheElementWithoutItsAccessor)
{
    ScriptObject* a = array(10);
    ASSERT_NE(a->nameIndex(), nullptr);
    ASSERT_LT(a->recordCount(), a->capacity());
    ScriptObject* function = ScriptObject::create(player(), 0);
    function->setNativeDispatcher([](NativeCallInfo*) {});
    ASSERT_TRUE(a->addProperty(name("5"), objectAtom(function), ScriptAtom::fromWord(ScriptAtom::kNull), 0));
    ASSERT_TRUE(a->watch(name("5"), objectAtom(function), integer(33), true));
    int calls = 0;
    player().m_onCall = [&](ScriptObject*, const std::vector<ScriptAtom>&) {
        ++calls;
        return ScriptAtom();
    };
    const int32_t count = a->recordCount();
    a->moveElement(0, 5);
    player().m_onCall = nullptr;
    EXPECT_EQ(calls, 0) << "the move runs neither setter nor watcher";
    EXPECT_EQ(a->recordCount(), count + 1);
    ScriptProperty* moved = a->findSlotExact(name("5"));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved - a->records(), count) << "appended at the end, found through the index";
    EXPECT_EQ(moved->m_value.intValue(), 0);
    EXPECT_EQ(order(a).back(), "5");
    ScriptWatch* watch = a->findWatch(name("5"));
    ASSERT_NE(watch, nullptr) << "a watched element keeps its watch";
    EXPECT_TRUE(watch->m_getter.isUndefined());
    EXPECT_EQ(watch->m_userData.intValue(), 33);
    EXPECT_EQ(elements(a), (std::vector<int32_t>{0, 10, 20, 30, 40, 0, 60, 70, 80, 90}));
}

// Records the deletions the array helpers route to the shared objects.
class RecordingOwner : public OwnedObjectWatcher {
public:
    void memberStored(ScriptObject*, ScriptProperty*, const ScriptAtom&) override {}
    bool memberDeleting(ScriptObject*, ScriptProperty*) override { return false; }
    void objectDestroyed(ScriptObject*) override {}
    bool deleteSharedMember(ScriptObject* object, const ScriptAtom& name) override
    {
        m_deleted.emplace_back(OwnedCString(name.stringRep()->toUTF8CString()).get());
        return OwnedObjectWatcher::deleteSharedMember(object, name);
    }
    std::vector<std::string> m_deleted;
};

TEST_F(ScriptMemberHelpersTest, SharedObjectDataDeletesThroughItsSharedObjects)
{
    RecordingOwner owner;
    player().setOwnedObjectWatcher(&owner);
    const struct {
        const char* what;
        bool data;
        bool listed;
        std::function<void(ScriptObject*)> run;
        std::vector<std::string> deleted;
    } rows[] = {
        {"pop of shared data", true, false, [](ScriptObject* o) { ScriptAtom out; o->pop(out); }, {"2"}},
        {"shift of shared data", true, false, [](ScriptObject* o) { o->shiftElements(-2); }, {"0", "1"}},
        {"a listed array's shorter length", false, true, [](ScriptObject* o) { o->setLength(1, false); }, {"1", "2"}},
        {"pop of a plain array", false, false, [](ScriptObject* o) { ScriptAtom out; o->pop(out); }, {}},
    };
    // The owner a shared object's climb would find: the object holding the array.
    ScriptObject* const holder = ScriptObject::create(player(), 0);
    for (const auto& row : rows) {
        ScriptObject* a = array(3);
        if (row.data)
            a->setType(ScriptObject::kTypeSharedObjectData);
        if (row.listed)
            *a->getSharedObjectList() = new SharedObjectListNode{holder, nullptr};
        owner.m_deleted.clear();
        row.run(a);
        EXPECT_EQ(owner.m_deleted, row.deleted) << row.what;
    }
    player().setOwnedObjectWatcher(nullptr);
}

} // namespace
