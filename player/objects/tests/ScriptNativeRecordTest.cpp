// The native record of older-engine objects: the shared empty record until a setter
// changes a field, the private record's fields and their setters.
#include "player/objects/ScriptObject.h"

#include "player/objects/ScriptObjectHandle.h"
#include "player/core/tests/ScriptTestPlayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace vello;
using vello::test::ScriptPlayerTest;

void noCall(Script2Host&, ScriptObject*, uintptr_t) {}
void noDispatch(NativeCallInfo*) {}
void noCleanup(ScriptObject*, uintptr_t) {}

class ScriptNativeRecordTest : public ScriptPlayerTest {};

TEST_F(ScriptNativeRecordTest, DefaultsKeepTheSharedRecordAndAChangeMakesAPrivateOne)
{
    ScriptObjectNativeRecord* const shared = player().scriptNames().sharedNativeRecord();
    const struct {
        const char* field;
        std::function<void(ScriptObject*)> setDefault;
        std::function<void(ScriptObject*)> setOther;
        std::function<bool(const ScriptObjectNativeRecord*)> holdsOther;
    } rows[] = {
        {"serialisation index", [](ScriptObject* o) { o->setSerializationIndex(-1); },
         [](ScriptObject* o) { o->setSerializationIndex(3); },
         [](const ScriptObjectNativeRecord* r) { return r->m_serializationIndex == 3; }},
        {"registered name", [](ScriptObject* o) { o->setRegisteredName(nullptr); },
         [](ScriptObject* o) { o->setRegisteredName("Ball"); },
         [](const ScriptObjectNativeRecord* r) { return r->m_registeredName && std::strcmp(r->m_registeredName, "Ball") == 0; }},
        {"call handler", [](ScriptObject* o) { o->setCallHandler(nullptr); }, [](ScriptObject* o) { o->setCallHandler(noCall); },
         [](const ScriptObjectNativeRecord* r) { return r->m_function == noCall; }},
        {"dispatcher", [](ScriptObject* o) { o->setNativeDispatcher(nullptr); },
         [](ScriptObject* o) { o->setNativeDispatcher(noDispatch); },
         [](const ScriptObjectNativeRecord* r) { return r->m_dispatcher == noDispatch; }},
        {"clean-up callback", [](ScriptObject* o) { o->setNativeDestructor(nullptr); },
         [](ScriptObject* o) { o->setNativeDestructor(noCleanup); },
         [](const ScriptObjectNativeRecord* r) { return r->m_cleanup == noCleanup; }},
        {"native data", [](ScriptObject* o) { o->setNativeData(0); }, [](ScriptObject* o) { o->setNativeData(9); },
         [](const ScriptObjectNativeRecord* r) { return r->m_nativeData == 9; }},
        {"collected native data", [](ScriptObject* o) { o->setCollectedNativeData(nullptr); },
         [](ScriptObject* o) { o->setCollectedNativeData(o->player().scriptNames().sharedNativeRecord()); },
         [](const ScriptObjectNativeRecord* r) {
             return r->m_nativeData == uintptr_t(ObjectHost::fromGCObject(r)->scriptNames().sharedNativeRecord());
         }},
        {"watch table", [](ScriptObject* o) { o->setWatchTable(nullptr); },
         [](ScriptObject* o) { o->accessorTable(true); },
         [](const ScriptObjectNativeRecord* r) { return r->m_accessors.value() != nullptr; }},
        {"held value", [](ScriptObject* o) { o->setHeldValue(ScriptAtom()); },
         [this](ScriptObject* o) { o->setHeldValue(integer(4)); },
         [](const ScriptObjectNativeRecord* r) { return r->m_valueHolder.value() && r->m_valueHolder->m_value.intValue() == 4; }},
    };
    for (const auto& row : rows) {
        ScriptObject* const a = ScriptObject::create(player(), 0);
        ScriptObject* const b = ScriptObject::create(player(), 0);
        row.setDefault(a);
        EXPECT_EQ(a->nativeRecord(), shared) << row.field << ": a default keeps the shared record";
        row.setOther(a);
        row.setOther(b);
        EXPECT_NE(a->nativeRecord(), shared) << row.field;
        EXPECT_NE(a->nativeRecord(), b->nativeRecord()) << row.field << ": each object its own record";
        EXPECT_TRUE(row.holdsOther(a->nativeRecord())) << row.field;
        EXPECT_FALSE(row.holdsOther(shared)) << row.field << ": the shared record stays at its defaults";
    }
}

TEST_F(ScriptNativeRecordTest, TypeBoundFieldsAndTheSharedObjectList)
{
    ScriptObjectNativeRecord* const shared = player().scriptNames().sharedNativeRecord();
    ScriptObject* const plain = ScriptObject::create(player(), 0);
    plain->setSoundPosition(100);
    EXPECT_EQ(plain->nativeRecord(), shared) << "only a Sound keeps a position";
    plain->setType(ScriptObject::kTypeSound);
    plain->setSoundPosition(100);
    EXPECT_EQ(plain->nativeRecord()->m_soundPosition, 100);

    ScriptObject* const peer = ScriptObject::create(player(), 0);
    int as3Object = 0;
    peer->setAs3Peer(&as3Object);
    EXPECT_EQ(as3PeerOf(peer), &as3Object);
    peer->setType(0);
    peer->setAs3Peer(&as3Object);
    EXPECT_EQ(peer->type(), ScriptObject::kTypeAS3Peer) << "the same object again still marks the type";

    ScriptObject* const listed = ScriptObject::create(player(), 0);
    SharedObjectListNode** const head = listed->getSharedObjectList();
    EXPECT_NE(listed->nativeRecord(), shared) << "the list's head is always private";
    EXPECT_EQ(*head, nullptr);
    EXPECT_FALSE(listed->onSharedObjectList());
    *head = new SharedObjectListNode{peer, nullptr};
    EXPECT_TRUE(listed->onSharedObjectList());
    listed->clear();
    EXPECT_FALSE(listed->onSharedObjectList()) << "clearing frees the nodes";

    ScriptObject* const named = ScriptObject::create(player(), 0);
    std::string text = "Ball";
    named->setRegisteredName(text.c_str());
    text = "Gone";
    EXPECT_STREQ(named->registeredName(), "Ball") << "the record holds a copy";
    named->setRegisteredName("Other");
    EXPECT_STREQ(named->registeredName(), "Other");
}

TEST_F(ScriptNativeRecordTest, TheOutsideHandleIsMadeOnce)
{
    ScriptObject* const object = ScriptObject::create(player(), 0);
    ScriptObjectHandle* const handle = object->getOutsideHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(object->getOutsideHandle(), handle);
    EXPECT_NE(static_cast<ScriptObjectHandle*>(object->getHandle()), handle) << "apart from the strong handle";
    EXPECT_EQ(handle->getScriptObject(true), object);
}

} // namespace
