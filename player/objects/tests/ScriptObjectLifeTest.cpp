// The end of an older-engine object and its emptying: the clean-up callback runs once
// with the native data under the object's context, handles lose the dead object, and a
// cleared object takes new members after its emptied slots.
#include "player/objects/ScriptObject.h"
#include "player/core/CString.h"

#include "player/objects/ScriptObjectHandle.h"
#include "player/core/tests/ScriptTestPlayer.h"

#include "memory/GC.h"
#include "memory/GCRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vello;
using vello::test::ScriptPlayerTest;

struct Cleanup {
    ScriptObject* object;
    uintptr_t data;
    SecurityContext* active;
};
std::vector<Cleanup>* g_cleanups = nullptr;

class ScriptObjectLifeTest : public ScriptPlayerTest {
protected:
    ScriptObjectLifeTest() { g_cleanups = &m_cleanups; }
    ~ScriptObjectLifeTest() override { g_cleanups = nullptr; }
    std::vector<Cleanup> m_cleanups;
};

// Made out of line, and remembered only disguised, so that no word of the test's frame
// keeps the object alive for the collector's scan of the stack.
[[gnu::noinline]] uintptr_t makeDying(ObjectHost& player, SecurityContext* context, ScriptObjectStrongHandle*& handle,
                                      ScriptObjectHandle*& outside)
{
    ScriptObject* dying = ScriptObject::create(player, 0);
    dying->setSecurityContext(context);
    dying->setNativeData(77);
    dying->setNativeDestructor([](ScriptObject* object, uintptr_t data) {
        g_cleanups->push_back({object, data, ObjectHost::fromGCObject(object)->security().currentContext()});
    });
    handle = dying->getHandle();
    outside = dying->getOutsideHandle();
    dying->setRegisteredName("Dying");
    return ~uintptr_t(dying);
}

// Overwrites the stack below the caller's frame, where the maker's words were.
[[gnu::noinline]] void clobberStack()
{
    volatile uintptr_t words[256];
    for (auto& word : words)
        word = 0;
}

TEST_F(ScriptObjectLifeTest, TheCleanupRunsOnceWithItsDataAndHandlesEmpty)
{
    test::TestSecurityContexts contexts(player());
    SecurityContext* const own = contexts.make(kSandboxRemote, 10, "mine");
    // The handle outlives the object through a root; it counts no reference.
    ScriptObjectStrongHandle* kept[1] = {};
    ScriptObjectHandle* outside[1] = {};
    Gelmo::GCRoot root(gc(), kept, sizeof kept);
    Gelmo::GCRoot outsideRoot(gc(), outside, sizeof outside);
    const uintptr_t disguised = makeDying(player(), own, kept[0], outside[0]);
    clobberStack();
    ScriptObject* plain = ScriptObject::create(player(), 0);
    EXPECT_EQ(plain->nativeRecord(), player().scriptNames().sharedNativeRecord());
    plain->setNativeData(0);
    EXPECT_EQ(plain->nativeRecord(), player().scriptNames().sharedNativeRecord()) << "a default keeps the shared record";

    gc()->collect();
    ASSERT_EQ(m_cleanups.size(), 1u);
    EXPECT_EQ(~uintptr_t(m_cleanups[0].object), disguised);
    EXPECT_EQ(m_cleanups[0].data, 77u);
    EXPECT_EQ(m_cleanups[0].active, own);
    EXPECT_EQ(player().security().currentContext(), nullptr) << "the scope closed";
    EXPECT_EQ(kept[0]->strong(), nullptr);
    EXPECT_EQ(kept[0]->getScriptObject(true), nullptr);
    EXPECT_EQ(outside[0]->getScriptObject(true), nullptr);
    gc()->collect();
    EXPECT_EQ(m_cleanups.size(), 1u);
}

TEST_F(ScriptObjectLifeTest, AClearedObjectTakesItsNextMemberAfterTheEmptiedSlots)
{
    ScriptObject* o = ScriptObject::create(player(), 0);
    ScriptObject* prototype = ScriptObject::create(player(), 0);
    o->setMember(player().scriptNames().names().m_nameProto, ScriptAtom::fromWord(uintptr_t(prototype) | ScriptAtom::kObject));
    o->setMember(name("onLoad"), integer(1));
    o->setMember(name("a"), integer(1));
    ASSERT_NE(o->prototypeCache(), nullptr);
    const int32_t before = o->recordCount();
    o->clear();
    EXPECT_EQ(o->prototypeCache(), nullptr);
    EXPECT_EQ(o->storedEventFlags(), 0u);
    EXPECT_EQ(o->findMember(name("a")), nullptr);
    ScriptProperty* slot = o->setMember(name("b"), integer(2));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot - o->records(), before) << "after the old, empty slots";
    std::vector<std::string> names;
    ScriptPropertyIterator it(o, false);
    while (ScriptProperty* member = it.next())
        names.push_back(OwnedCString(member->name()->toUTF8CString()).get());
    EXPECT_EQ(names, std::vector<std::string>{"b"});
}

} // namespace
