// The dispatcher's registrations and broadcast bookkeeping, delivery at the target, the
// event gate, and the event object's own members.
#include "testsupport/PlayerApiTest.h"

#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display/DisplayObject.h"
#include "api/events/ListenerTables.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"

#include "memory/GCCallback.h"
#include "vm/core/String.h"
#include "vm/exec/MethodClosure.h"

#include <cmath>
#include <limits>

namespace ovrik::test {
namespace {

using EventDispatcherTest = PlayerApiTest;

TEST_F(EventDispatcherTest, ARegistrationIsMadeOncePerTypePhaseAndListener)
{
    EventDispatcherObject* target = dispatcher();
    ScriptObject* f = function("f");
    EXPECT_TRUE(add(target, "x", f));
    EXPECT_FALSE(add(target, "x", f)) << "the same registration";
    EXPECT_FALSE(add(target, "x", f, false, 5)) << "another priority changes nothing";
    EXPECT_EQ(target->getNodeList(str("x"), false, 5, false, false), nullptr) << "no level was made at 5";
    EXPECT_TRUE(add(target, "x", f, true)) << "the capture phase is a list of its own";
    EXPECT_TRUE(remove(target, "x", f)) << "the bubble registration";
    EXPECT_FALSE(remove(target, "x", f)) << "gone";
    bool listens = false;
    EXPECT_EQ(asMovie([&] { listens = target->hasEventListener(str("x")); }), nullptr);
    EXPECT_TRUE(listens) << "hasEventListener sees the capture registration";
    EXPECT_TRUE(remove(target, "x", f, true));
    EXPECT_FALSE(target->hasListenerFor(str("x"), true));
}

TEST_F(EventDispatcherTest, NullAndNonFunctionArgumentsAreRefused)
{
    EventDispatcherObject* target = dispatcher();
    ScriptObject* plain = toplevel->objectClass()->createInstance();
    struct Case {
        const char* what;
        String* type;
        ScriptObject* listener;
        int32_t error;
    };
    const Case cases[] = {
        {"null type", nullptr, function("f"), 2007},
        {"null listener", str("x"), nullptr, 2007},
        {"an object", str("x"), plain, 2005},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorIdOf(asMovie([&] { target->addListener(c.type, c.listener, false, 0, false); })), c.error)
            << c.what;
    }
    EXPECT_EQ(errorIdOf(asMovie([&] { target->removeListener(nullptr, function("f"), false); })), 2007);
    EXPECT_EQ(errorIdOf(asMovie([&] { target->hasEventListener(nullptr); })), 2007);
    EXPECT_EQ(target->listenerTables(), nullptr) << "nothing was registered";
}

TEST_F(EventDispatcherTest, ListenersRunByPriorityAndAThrowingOneIsReportedWhileTheNextRuns)
{
    RecordingTraceOutput output;
    core.setTraceOutput(&output);
    EventDispatcherObject* target = dispatcher();
    RecordingFunction* thrower = function("thrower");
    recordings.recordings[thrower].action = [this](Atom) { toplevel->throwTypeError(1009); };
    ASSERT_TRUE(add(target, "x", function("zero"), false, 0));
    ASSERT_TRUE(add(target, "x", function("ten"), false, 10));
    ASSERT_TRUE(add(target, "x", thrower, false, -5));
    ASSERT_TRUE(add(target, "x", function("minus five"), false, -5));
    core.dispatchEventAtTarget(target, str("x"), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"ten", "zero", "thrower", "minus five"}));
    int reports = 0;
    for (const std::string& line : output.lines)
        reports += line.find("Error #1009") != std::string::npos;
    EXPECT_EQ(reports, 1) << "the listener's exception, once";
    core.setTraceOutput(nullptr);
}

TEST_F(EventDispatcherTest, TheDeliveredEventIsAPlainEventAtItsTarget)
{
    EventDispatcherObject* target = dispatcher();
    EventDispatcherObject* named = dispatcher();
    RecordingFunction* f = function("f");
    std::vector<EventObject*> seen;
    recordings.recordings[f].action = [&](Atom event) { seen.push_back(dynamic_cast<EventObject*>(atomPtr<ScriptObject>(event))); };
    ASSERT_TRUE(add(target, "x", f));
    core.dispatchEventAtTarget(target, str("x"), nullptr);
    core.dispatchEventAtTarget(target, str("x"), named);
    core.dispatchEventAtTarget(target, str("y"), nullptr);
    ASSERT_EQ(seen.size(), 2u) << "nobody listens for y";
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_NE(seen[i], nullptr);
        ScriptObject* expected = i == 0 ? static_cast<ScriptObject*>(target) : named;
        EXPECT_EQ(seen[i]->m_target, expected) << i;
        EXPECT_EQ(seen[i]->m_currentTarget, expected) << i;
        EXPECT_EQ(seen[i]->m_eventPhase, 2u);
        EXPECT_EQ(seen[i]->typeString(), str("x"));
    }
}

// A bound method that records its calls (it has no fields of its own: its type's slots
// follow the closure's part).
class RecordingClosure : public MethodClosure {
public:
    using MethodClosure::MethodClosure;
    Atom call(int32_t, Atom*) override
    {
        g_recordingLog->calls->push_back("closure");
        return undefinedAtom;
    }
};

TEST_F(EventDispatcherTest, AMethodClosureRegistersAndIsCalled)
{
    EventDispatcherObject* target = dispatcher();
    auto* bound = dynamic_cast<MethodClosure*>(getMethodClosureByName(event("r"), "stopPropagation"));
    ASSERT_NE(bound, nullptr);
    VTable* vtable = bound->vtable();
    auto* closure = new (gc(), vtable) RecordingClosure(vtable, bound->getDelegate(), bound->env(), bound->receiver());
    ASSERT_TRUE(add(target, "x", closure));
    core.dispatchEventAtTarget(target, str("x"), nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"closure"});
}

// Dispatches from inside the collector's marking.
class DispatchWhileMarking : public Gelmo::GCCallback {
public:
    DispatchWhileMarking(Gelmo::GC* gc, PlayerAvmCore* core, EventDispatcherObject* target, String* type)
        : GCCallback(gc)
        , m_core(core)
        , m_target(target)
        , m_type(type)
    {
    }
    void markingHook() override
    {
        allowed = isDispatchAllowed(m_core);
        m_core->dispatchEventAtTarget(m_target, m_type, nullptr);
    }
    bool allowed = true;

private:
    PlayerAvmCore* m_core;
    EventDispatcherObject* m_target;
    String* m_type;
};

TEST_F(EventDispatcherTest, NothingIsDeliveredDuringACollectionOrAShutdown)
{
    EventDispatcherObject* target = dispatcher();
    ASSERT_TRUE(add(target, "x", function("f")));
    EXPECT_TRUE(isDispatchAllowed(&core));
    {
        DispatchWhileMarking marking(gc(), &core, target, str("x"));
        gc()->collect();
        EXPECT_FALSE(marking.allowed);
    }
    player.life().m_shutDown = true;
    EXPECT_FALSE(isDispatchAllowed(&core));
    core.dispatchEventAtTarget(target, str("x"), nullptr);
    player.life().m_shutDown = false;
    EXPECT_TRUE(calls.empty());
    core.dispatchEventAtTarget(target, str("x"), nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"f"});
}

// A sprite bound to the root node of a display list of its own.
class DisplayBookkeepingTest : public PlayerApiTest {
protected:
    EventDispatcherObject* spriteOn(vello::DisplayList* list)
    {
        auto* sprite = dynamic_cast<DisplayObject*>(construct(pg::cid::Sprite));
        if (list)
            sprite->bindNode(list->root.value());
        return sprite;
    }
    vello::DisplayList* list = vello::DisplayList::create(nullptr, gc());
};

TEST_F(DisplayBookkeepingTest, FrameListenersRegisterTheObjectOnceWithItsDisplayList)
{
    EventDispatcherObject* sprite = spriteOn(list);
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(sprite->getDisplayList(), list);
    ScriptObject* a = function("a");
    ScriptObject* b = function("b");
    struct Step {
        const char* what;
        bool add;
        ScriptObject* listener;
        uint32_t registered;
    };
    const Step steps[] = {
        {"first", true, a, 1}, {"second", true, b, 1}, {"one removed", false, a, 1}, {"both removed", false, b, 0},
    };
    for (const char* type : {"enterFrame", "frameConstructed", "exitFrame"}) {
        Gelmo::List<void*>& registry = std::string(type) == "enterFrame"         ? list->enterFrameListeners
                                       : std::string(type) == "frameConstructed" ? list->frameConstructedListeners
                                                                                 : list->exitFrameListeners;
        for (const Step& s : steps) {
            EXPECT_TRUE(s.add ? add(sprite, type, s.listener) : remove(sprite, type, s.listener)) << type << s.what;
            EXPECT_EQ(registry.length(), s.registered) << type << ", " << s.what;
        }
    }
    EventDispatcherObject* plain = dispatcher();
    ASSERT_TRUE(add(plain, "enterFrame", a));
    EXPECT_EQ(list->enterFrameListeners.length(), 0u) << "a dispatcher that is no display object";
}

TEST_F(DisplayBookkeepingTest, TouchGestureActivateAndRenderRegistrationsReachTheirLists)
{
    EventDispatcherObject* sprite = spriteOn(list);
    ScriptObject* f = function("f");
    ASSERT_TRUE(add(sprite, "touchBegin", f));
    ASSERT_TRUE(add(sprite, "gestureZoom", f));
    ASSERT_TRUE(add(sprite, "activate", f));
    ASSERT_TRUE(add(sprite, "render", f));
    EXPECT_EQ(list->touchListenerCount, 1);
    EXPECT_EQ(list->gestureListenerCount, 1);
    EXPECT_EQ(core.activateListeners().length(), 1u);
    EXPECT_EQ(list->fourthListeners.length(), 1u);
    for (const char* type : {"touchBegin", "gestureZoom", "activate", "render"})
        EXPECT_TRUE(remove(sprite, type, f)) << type;
    EXPECT_EQ(list->touchListenerCount, 0);
    EXPECT_EQ(list->gestureListenerCount, 0);
    EXPECT_EQ(core.activateListeners().length(), 0u);
    EXPECT_EQ(list->fourthListeners.length(), 0u);
}

// A dispatcher whose tables are released leaves every broadcast list it was on, and its
// memory report drops to the bare object's; no sampler ran, so no listener list was kept.
TEST_F(DisplayBookkeepingTest, ReleasedTablesLeaveEveryBroadcastList)
{
    EventDispatcherObject* sprite = spriteOn(list);
    ScriptObject* f = function("f");
    const uint64_t bare = sprite->bytesUsed();
    for (const char* type : {"enterFrame", "frameConstructed", "exitFrame", "activate", "render"})
        ASSERT_TRUE(add(sprite, type, f)) << type;
    EXPECT_GT(sprite->bytesUsed(), bare) << "the priority lists count";
    EXPECT_EQ(sprite->get_listeners(), nullptr) << "kept only while the sampler samples";
    for (const Gelmo::List<void*>* registry : {&list->enterFrameListeners, &list->frameConstructedListeners,
                                               &list->exitFrameListeners, &list->fourthListeners})
        ASSERT_EQ(registry->length(), 1u);
    ASSERT_EQ(core.activateListeners().length(), 1u);

    ASSERT_EQ(asMovie([&] { sprite->releaseListenerTables(); }), nullptr);
    for (const Gelmo::List<void*>* registry : {&list->enterFrameListeners, &list->frameConstructedListeners,
                                               &list->exitFrameListeners, &list->fourthListeners})
        EXPECT_EQ(registry->length(), 0u);
    EXPECT_EQ(core.activateListeners().length(), 0u);
    EXPECT_EQ(sprite->listenerTables(), nullptr);
    EXPECT_EQ(sprite->bytesUsed(), bare);
    EXPECT_TRUE(add(sprite, "enterFrame", f)) << "a later registration starts afresh";
    EXPECT_EQ(list->enterFrameListeners.length(), 1u);
}

// The registrations a movie made go with it, in both phases; another movie's stay.
TEST_F(EventDispatcherTest, AMoviesRegistrationsGoWithIt)
{
    EventDispatcherObject* target = dispatcher();
    ScriptObject* f = function("f");
    ASSERT_TRUE(add(target, "x", f));
    ASSERT_TRUE(add(target, "x", f, true));
    ASSERT_TRUE(add(target, "y", function("g"), false, 3));
    auto* other = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::ScriptPlayer(&player);
    target->removeListenersOfPlayer(other);
    EXPECT_TRUE(target->hasListenerFor(str("x"), false)) << "another movie's unload";
    target->removeListenersOfPlayer(movie);
    for (const char* type : {"x", "y"})
        EXPECT_FALSE(target->hasListenerFor(str(type), false)) << type;
    EXPECT_TRUE(add(target, "x", f)) << "the listener may register again";
    other->~ScriptPlayer();
    Gelmo::GCAllocBase::free(other);
}

TEST_F(DisplayBookkeepingTest, ARenderListenerOffEveryListWaitsUntilTheObjectReachesOne)
{
    EventDispatcherObject* sprite = spriteOn(nullptr);
    ASSERT_EQ(sprite->getDisplayList(), nullptr);
    ScriptObject* f = function("f");
    ASSERT_TRUE(add(sprite, "render", f));
    ASSERT_TRUE(add(sprite, "render", function("g")));
    EXPECT_EQ(sprite->listenerTables()->pendingRenderCount(), 1u) << "one per security context";
    dynamic_cast<DisplayObject*>(sprite)->bindNode(list->root.value());
    EventDispatcherObject::flushPendingRenderListeners(list->root.value());
    EXPECT_EQ(sprite->listenerTables()->pendingRenderCount(), 0u);
    EXPECT_EQ(list->fourthListeners.length(), 1u);
}

TEST_F(DisplayBookkeepingTest, AMouseEventsStagePositionPassesThroughWholeTwipsOfAnInteractiveTarget)
{
    ClassClosure* mouseClass = toplevel->getPlayerClass(pg::cid::MouseEvent);
    auto* mouse = dynamic_cast<MouseEventObject*>(mouseClass->createInstance(mouseClass->ivtable(),
                                                                             mouseClass->prototypePtr()));
    ASSERT_NE(mouse, nullptr);
    mouse->set_localX(10.07);
    mouse->set_localY(3);
    EventDispatcherObject* sprite = spriteOn(list);
    struct Case {
        const char* what;
        ScriptObject* target;
        double stageX;
        double stageY;
    };
    const Case cases[] = {
        {"no target", nullptr, 0, 0},
        {"a dispatcher that is no interactive object", dispatcher(), 0, 0},
        {"a sprite at the stage origin", sprite, 10.05, 3},
    };
    for (const Case& c : cases) {
        mouse->setTarget(c.target);
        EXPECT_EQ(mouse->getStageX(), c.stageX) << c.what;
        EXPECT_EQ(mouse->getStageY(), c.stageY) << c.what;
        Atom viaGetter = undefinedAtom;
        ASSERT_EQ(asMovie([&] { viaGetter = callMethod(pg::mid::MouseEvent_get_stageX, mouse); }), nullptr);
        EXPECT_EQ(core.toNumber(viaGetter), c.stageX) << c.what << ", the getter";
    }
    mouse->set_localY(std::numeric_limits<double>::quiet_NaN());
    Atom nan = undefinedAtom;
    ASSERT_EQ(asMovie([&] { nan = callMethod(pg::mid::MouseEvent_get_stageX, mouse); }), nullptr);
    EXPECT_TRUE(std::isnan(core.toNumber(nan))) << "a NaN local coordinate";
    player.pointer().m_updateAfterEvent = false;
    mouse->updateAfterEvent();
    EXPECT_TRUE(player.pointer().m_updateAfterEvent);
}

TEST_F(EventDispatcherTest, EventsStartAtTheTargetPhaseAndPrintThemselves)
{
    EventObject* e = event("enterFrame");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_eventPhase, 2u);
    EXPECT_EQ(event("enterFrame")->m_type, e->m_type) << "equal types share one interned String";
    String* printed = nullptr;
    ASSERT_EQ(asMovie([&] { printed = core.atomToString(toplevel->callPublicMethod(e->atom(), str("toString"), "")); }),
              nullptr);
    EXPECT_EQ(coretest::text(printed), "[Event type=\"enterFrame\" bubbles=false cancelable=false eventPhase=2]");
    Atom foo = nullObjectAtom;
    ASSERT_EQ(asMovie([&] { foo = toplevel->callPublicMethod(e->atom(), str("formatToString"), "s", "Foo"); }),
              nullptr);
    EXPECT_EQ(coretest::text(core.atomToString(foo)), "[Foo]");
    EXPECT_EQ(errorIdOf(asMovie([&] { e->ctor(nullptr, false, false); })), 2007);
}

TEST_F(EventDispatcherTest, OnlyACancelableEventCanBePrevented)
{
    for (const bool cancelable : {false, true}) {
        EventObject* e = event("x", false, cancelable);
        e->preventDefault();
        EXPECT_EQ(e->isDefaultPrevented(), cancelable) << cancelable;
    }
}

TEST_F(EventDispatcherTest, EventsCloneOfASubclassIsAPlainEventOfTheSameTypeAndFlags)
{
    ClassClosure* mouseClass = toplevel->getPlayerClass(pg::cid::MouseEvent);
    auto* mouse =
        dynamic_cast<EventObject*>(mouseClass->createInstance(mouseClass->ivtable(), mouseClass->prototypePtr()));
    ASSERT_NE(mouse, nullptr);
    mouse->ctor(str("click"), true, true);
    Atom copy = nullObjectAtom;
    ASSERT_EQ(asMovie([&] { copy = callMethod(pg::mid::Event_clone, mouse); }), nullptr);
    ASSERT_TRUE(isObject(copy));
    ScriptObject* made = atomPtr<ScriptObject>(copy);
    EXPECT_EQ(made->vtable()->traits(), toplevel->getPlayerClassTraits(pg::cid::Event)) << "a plain Event";
    auto* event = dynamic_cast<EventObject*>(made);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->typeString(), str("click"));
    EXPECT_TRUE(event->get_bubbles());
    EXPECT_TRUE(event->get_cancelable());
}

} // namespace
} // namespace ovrik::test
