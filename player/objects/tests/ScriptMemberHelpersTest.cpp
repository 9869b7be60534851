// The member helpers the native classes fill objects with: typed setters by name, the
// prototype, and the array operations over elements and length.
#include "player/objects/ScriptObject.h"

#include "player/core/CString.h"
#include "player/core/tests/ScriptTestPlayer.h"

#include <gtest/gtest.h>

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

} // namespace
