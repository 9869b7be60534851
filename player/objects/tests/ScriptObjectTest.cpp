#include "player/objects/ScriptObject.h"

#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/core/tests/ScriptTestPlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vello;
using vello::test::ScriptPlayerTest;

class ScriptObjectTest : public ScriptPlayerTest {
protected:
    ScriptObject* objectWithProto(ScriptObject* prototype, uint16_t flags)
    {
        ScriptObject* object = ScriptObject::create(player(), 0);
        object->setMember(player().scriptNames().names().m_nameProto, objectAtom(prototype), flags);
        return object;
    }
};

TEST_F(ScriptObjectTest, ConstructionSizesRecordsAndNameIndex)
{
    const struct {
        int32_t asked;
        int32_t capacity;
        bool index;
    } cases[] = {{0, 4, false}, {3, 4, false}, {4, 4, false}, {-5, 4, false}, {7, 7, false}, {8, 8, true}, {20, 20, true}};
    for (const auto& c : cases) {
        ScriptObject* object = ScriptObject::create(player(), c.asked);
        EXPECT_EQ(object->capacity(), c.capacity) << c.asked;
        EXPECT_EQ(object->nameIndex() != nullptr, c.index) << c.asked;
        EXPECT_EQ(object->nativeRecord(), player().scriptNames().sharedNativeRecord());
        EXPECT_TRUE(object->isInZeroCountTable()) << "nobody stores it yet";
    }
    EXPECT_FALSE(player().invalidData());

    // Below SWF 9 objects are left to mark-sweep.
    test::TestSecurityContexts contexts(player());
    player().security().setCurrentContext(contexts.make(kSandboxRemote, 8));
    EXPECT_FALSE(ScriptObject::create(player(), 0)->isInZeroCountTable());
    player().security().setCurrentContext(nullptr);
}

TEST_F(ScriptObjectTest, AnIndexThatGetsNoStorageRaisesTheInvalidDataFlag)
{
    player().m_failMayFail = true;
    ScriptObject* object = ScriptObject::create(player(), 8);
    player().m_failMayFail = false;
    EXPECT_EQ(object->nameIndex(), nullptr);
    EXPECT_TRUE(player().invalidData());
    for (int i = 0; i < 10; ++i)
        object->setMember(name(("m" + std::to_string(i)).c_str()), integer(i));
    for (int i = 0; i < 10; ++i) {
        ScriptProperty* record = object->findMember(name(("m" + std::to_string(i)).c_str()));
        ASSERT_NE(record, nullptr) << i;
        EXPECT_EQ(record->m_value.intValue(), i);
    }
    EXPECT_EQ(ScriptObject::create(player(), 8)->nameIndex(), nullptr) << "objects made afterwards get no index";
}

TEST_F(ScriptObjectTest, FindMemberFollowsTheCaseRuleWithoutAnIndex)
{
    ScriptObject* object = ScriptObject::create(player(), 0);
    object->setMember(name("other"), integer(0));
    object->setMember(name("foo"), integer(7));
    const struct {
        int version;
        bool found;
    } cases[] = {{6, true}, {7, false}, {10, false}};
    for (const auto& c : cases) {
        player().version().setCurrentSwfVersion(c.version);
        EXPECT_EQ(object->findMember(name("Foo")) != nullptr, c.found) << "SWF " << c.version;
        EXPECT_NE(object->findMember(name("foo")), nullptr);
    }
    EXPECT_NE(object->findMemberByName("foo"), nullptr);
    EXPECT_EQ(object->findResolve(), nullptr);
}

TEST_F(ScriptObjectTest, AccessChecksAskThePlayerOnlyWhenNeeded)
{
    test::TestSecurityContexts contexts(player());
    SecurityContext* const own = contexts.make(kSandboxRemote, 10, "mine");
    SecurityContext* const sameDomain = contexts.make(kSandboxRemote, 10, "mine");
    SecurityContext* const otherDomain = contexts.make(kSandboxRemote, 10, "theirs");
    ScriptObject* object = ScriptObject::create(player(), 0);
    object->setSecurityContext(own);
    object->setMember(name("x"), integer(1));
    ScriptObjectStrongHandle* handle = object->getHandle();

    const struct {
        const char* what;
        SecurityContext* current;
        bool asksHandle;
        bool asksSlot;
        bool asksMember;
    } cases[] = {
        {"same record", own, false, false, false},
        {"same domain", sameDomain, true, true, false},
        {"other domain", otherDomain, true, true, true},
        {"no context", nullptr, true, true, true},
    };
    for (const auto& c : cases) {
        player().security().setCurrentContext(c.current);
        player().m_accessCalls.clear();
        handle->getScriptObject(false);
        EXPECT_EQ(!player().m_accessCalls.empty(), c.asksHandle) << c.what;
        if (c.asksHandle) {
            EXPECT_EQ(player().m_accessCalls[0], 0) << c.what;
        }
        player().m_accessCalls.clear();
        object->findSlotChecked("x");
        EXPECT_EQ(!player().m_accessCalls.empty(), c.asksSlot) << c.what;
        if (c.asksSlot) {
            EXPECT_EQ(player().m_accessCalls[0], 1) << c.what;
        }
        player().m_accessCalls.clear();
        object->findMember(name("x"));
        EXPECT_EQ(!player().m_accessCalls.empty(), c.asksMember) << c.what;
    }

    // A refusal hides the member.
    player().security().setCurrentContext(otherDomain);
    EXPECT_EQ(object->findMember(name("x")), nullptr);
    EXPECT_EQ(object->findSlotChecked("x"), nullptr);
    EXPECT_EQ(handle->getScriptObject(false), nullptr);
    EXPECT_EQ(handle->getScriptObject(true), object);
    // Once the object's content allows every domain, the member is found.
    own->addAllowAll(false);
    EXPECT_NE(object->findMember(name("x")), nullptr);
    player().security().setCurrentContext(nullptr);
}

TEST_F(ScriptObjectTest, PrototypesHideByVersion)
{
    ScriptObject* prototype = ScriptObject::create(player(), 0);
    const struct {
        uint16_t flags;
        int version;
        bool visible;
    } cases[] = {
        {0, 5, true}, {0x400, 6, false}, {0x400, 7, true}, {0x80, 5, false}, {0x80, 6, true},
        {0x4000, 9, false}, {0x4000, 10, true}, {0x2000, 8, false}, {0x1000, 7, false}, {0x1000, 8, true},
    };
    for (const auto& c : cases) {
        ScriptObject* object = objectWithProto(prototype, c.flags);
        player().version().setCurrentSwfVersion(c.version);
        EXPECT_EQ(object->getPrototype() == prototype, c.visible) << std::hex << c.flags << " SWF " << std::dec << c.version;
    }
    player().version().setCurrentSwfVersion(10);
    ScriptObject* notObject = ScriptObject::create(player(), 0);
    notObject->setMember(player().scriptNames().names().m_nameProto, integer(3));
    EXPECT_EQ(notObject->getPrototype(), nullptr);
}

TEST_F(ScriptObjectTest, LengthAndElements)
{
    ScriptObject* object = ScriptObject::create(player(), 0);
    EXPECT_EQ(object->getLength(), 0u);
    ScriptAtom three;
    three.setCString(player(), "3", 10);
    object->setMember(player().scriptNames().names().m_nameLength, three);
    EXPECT_EQ(object->getLength(), 3u);
    object->setMember(player().scriptNames().names().m_nameLength, integer(-1));
    EXPECT_EQ(object->getLength(), 4294967295u);
    ScriptAtom big;
    big.setNumber(player(), 1e300);
    object->setMember(player().scriptNames().names().m_nameLength, big);
    EXPECT_EQ(object->getLength(), 0u) << "beyond 2^32 the value wraps to its low word";

    object->setMember(player().scriptNames().names().m_nameLength, integer(2));
    ScriptAtom index0;
    internIndexName(index0, player(), 0);
    object->setMember(index0, integer(42));
    const struct {
        int32_t index;
        bool written;
    } cases[] = {{-1, false}, {0, true}, {1, false}, {2, false}};
    for (const auto& c : cases) {
        ScriptAtom out;
        out.setNull();
        object->getElementAt(c.index, out);
        EXPECT_EQ(!out.isNull(), c.written) << c.index;
    }
    ScriptAtom out;
    object->getElementAt(0, out);
    EXPECT_EQ(out.intValue(), 42);
}

TEST_F(ScriptObjectTest, HandleIsMadeOnceWithAPrivateNativeRecord)
{
    ScriptObject* object = ScriptObject::create(player(), 0);
    ScriptObjectStrongHandle* handle = object->getHandle();
    EXPECT_EQ(object->getHandle(), handle);
    EXPECT_NE(object->nativeRecord(), player().scriptNames().sharedNativeRecord());
    EXPECT_EQ(handle->strong(), object);
    EXPECT_TRUE(handle->byPath());
    EXPECT_EQ(handle->path(), nullptr) << "an object without timeline has no path";
    EXPECT_FALSE(object->isFunction());
}

class ProblemDebugger : public PlayerDebugger {
public:
    void noteScriptProblem(int problem) override { m_problems.push_back(problem); }
    void noteMemberDeleted(ScriptObject*, StringRep16*) override {}
    std::vector<int> m_problems;
};

TEST_F(ScriptObjectTest, EventFlagsFoldAtMost256PrototypesAndMaskByCharacter)
{
    test::TestSecurityContexts contexts(player());
    SecurityContext* const context = contexts.make(kSandboxRemote, 10);
    ProblemDebugger debugger;
    player().setDebugger(&debugger);

    // 300 prototypes: the 256th carries 0x10, the 257th 0x20.
    std::vector<ScriptObject*> chain(300);
    ScriptObject* next = nullptr;
    for (int i = 299; i >= 0; --i) {
        chain[i] = next ? objectWithProto(next, 0) : ScriptObject::create(player(), 0);
        next = chain[i];
    }
    chain[255]->setStoredEventFlags(0x10);
    chain[256]->setStoredEventFlags(0x20);

    SObject* clip = displayObject(6, 10, context);
    ScriptAtom atom;
    atom.setMovieClip(clip);
    ScriptObject* object = clip->getScriptObject();
    object->setMember(player().scriptNames().names().m_nameProto, objectAtom(chain[0]));
    object->setStoredEventFlags(0x1);
    EXPECT_EQ(object->computeEventFlags(), 0x11u);
    EXPECT_TRUE(player().scriptRun().prototypeChainTooLong());
    EXPECT_EQ(debugger.m_problems, std::vector<int>{3});

    const struct {
        int type;
        int version;
        uint32_t expected;
    } masks[] = {{6, 10, 0xFFFFFFFF}, {SObject::kNoCharacter, 10, 0xFFFFFFFF}, {97, 10, 0xFFFFFFFF},
        {2, 10, 0xFFFBFCC0}, {0, 10, 0xFFFBFC00}, {6, 5, 0}};
    for (const auto& c : masks) {
        SObject* d = displayObject(c.type, c.version, context);
        ScriptAtom clipAtom;
        clipAtom.setMovieClip(d);
        ScriptObject* script = d->getScriptObject();
        script->setStoredEventFlags(0xFFFFFFFF);
        EXPECT_EQ(script->updateEventFlags(), c.expected) << c.type << " SWF " << c.version;
        EXPECT_EQ(script->eventFlags(), c.expected);
    }
    player().setDebugger(nullptr);
}

TEST_F(ScriptObjectTest, WatchersRunOnceBelowSevenAndNestTo65FromSeven)
{
    ScriptObject* object = ScriptObject::create(player(), 0);
    ScriptObject* callback = ScriptObject::create(player(), 0);
    const ScriptAtom watched = name("w");
    object->setMember(watched, integer(1))->setFlags(ScriptProperty::kWatched);
    auto* entry = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptWatch();
    entry->m_callback.assignObject(callback);
    entry->m_userData = integer(99);
    object->accessorTable(true)->add(watched, uintptr_t(entry), true);

    int calls = 0;
    player().m_onCall = [&](ScriptObject* target, const std::vector<ScriptAtom>& arguments) {
        EXPECT_EQ(target, callback);
        EXPECT_EQ(arguments.size(), 4u);
        EXPECT_EQ(arguments[0], watched);
        EXPECT_EQ(arguments[3].intValue(), 99);
        ++calls;
        // The callback sets the watched property again.
        ScriptAtom again = integer(5);
        object->callWatcherByName(watched, again, false);
        return integer(arguments[2].intValue() + 1);
    };
    const struct {
        int version;
        int calls;
    } cases[] = {{6, 1}, {7, 65}};
    for (const auto& c : cases) {
        player().version().setCurrentSwfVersion(c.version);
        calls = 0;
        ScriptAtom value = integer(10);
        object->callWatcherByName(watched, value, false);
        EXPECT_EQ(calls, c.calls) << "SWF " << c.version;
        EXPECT_EQ(value.intValue(), 11) << "the callback decides the stored value";
        EXPECT_EQ(entry->m_busy, 0);
        EXPECT_EQ(entry->m_depth, 0);
    }
    player().m_onCall = nullptr;

    // The old value comes from a prototype when asked and the own one is undefined.
    ScriptObject* prototype = ScriptObject::create(player(), 0);
    prototype->setMember(name("p"), integer(8));
    ScriptObject* child = objectWithProto(prototype, 0);
    child->setMember(name("p"), ScriptAtom());
    auto* inherited = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptWatch();
    inherited->m_callback.assignObject(callback);
    child->accessorTable(true)->add(name("p"), uintptr_t(inherited), true);
    player().m_onCall = [&](ScriptObject*, const std::vector<ScriptAtom>& arguments) { return arguments[1]; };
    ScriptAtom value = integer(0);
    child->callWatcherByName(name("p"), value, true);
    EXPECT_EQ(value.intValue(), 8);
    player().m_onCall = nullptr;

    EXPECT_FALSE(object->unwatch(name("missing")));
    EXPECT_FALSE(object->unwatch(integer(1)));
    EXPECT_TRUE(object->unwatch(watched));
    EXPECT_EQ(object->findMember(watched)->getFlags() & ScriptProperty::kWatched, 0);
    EXPECT_EQ(object->findWatch(watched), nullptr);
}

TEST_F(ScriptObjectTest, ScopeChainsStopAtSixteenLinks)
{
    ScriptObject* scope = ScriptObject::create(player(), 0);
    ScopeChain* chain = nullptr;
    for (int i = 0; i < 15; ++i)
        chain = ScopeChain::push(scope, chain, 0, 1);
    ScopeChain* sixteen = ScopeChain::push(scope, chain, 0, 1);
    ASSERT_NE(sixteen, chain);
    EXPECT_EQ(sixteen->next(), chain);
    EXPECT_EQ(ScopeChain::push(scope, sixteen, 0, 1), sixteen) << "a chain of 16 stays as it is";
    EXPECT_NE(ScopeChain::push(scope, nullptr, 0, 1), nullptr);
    EXPECT_EQ(sixteen->scope(), scope->getHandle());
}

TEST_F(ScriptObjectTest, ScopeLinksHoldTheirObjectOnlyWhenTheSecondWordIsZero)
{
    for (uintptr_t w2 : {0u, 1u}) {
        ScriptObject* scope = ScriptObject::create(player(), 0);
        const uint32_t before = scope->refCount();
        ScopeChain* link = ScopeChain::push(scope, nullptr, 0, w2);
        EXPECT_EQ(scope->refCount(), before + (w2 == 0 ? 1 : 0)) << w2;
        delete link;
        EXPECT_EQ(scope->refCount(), before) << w2;
    }
}

} // namespace
