// The listener lists of a dispatcher: priority levels, node-list growth, the index a list
// builds at its fifty-first registration, weak registrations and their wrappers.
#include "testsupport/PlayerApiTest.h"

#include "api/events/ListenerTables.h"
#include "api/events/WeakClosures.h"

#include "vm/exec/MethodClosure.h"

namespace ovrik::test {
namespace {

using ListenerTablesTest = PlayerApiTest;

TEST_F(ListenerTablesTest, PrioritiesMakeAscendingLevelsAndEqualOnesKeepRegistrationOrder)
{
    EventDispatcherObject* target = dispatcher();
    const struct {
        const char* name;
        int32_t priority;
    } registrations[] = {{"a", 5}, {"b", -3}, {"c", 5}, {"d", 0}};
    std::vector<ScriptObject*> listeners;
    for (const auto& r : registrations) {
        listeners.push_back(function(r.name));
        EXPECT_TRUE(add(target, "x", listeners.back(), false, r.priority)) << r.name;
    }
    ListenerPriorityList* levels = target->listenerTables()->phaseList(false);
    ASSERT_NE(levels, nullptr);
    std::vector<int32_t> priorities;
    for (uint32_t i = 0; i < levels->count(); ++i)
        priorities.push_back(levels->at(i)->priority());
    EXPECT_EQ(priorities, (std::vector<int32_t>{-3, 0, 5}));
    ListenerNodeList* fives = target->getNodeList(str("x"), false, 5, false, false);
    ASSERT_NE(fives, nullptr);
    ASSERT_EQ(fives->count(), 2u);
    EXPECT_EQ(fives->at(0)->stored(), listeners[0]);
    EXPECT_EQ(fives->at(1)->stored(), listeners[2]);
    EXPECT_EQ(target->listenerTables()->phaseList(true), nullptr) << "no capture listener, no capture list";
}

TEST_F(ListenerTablesTest, ANodeListGrowsByTheCollectorsSteps)
{
    EventDispatcherObject* target = dispatcher();
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 54; ++i) {
        ASSERT_TRUE(add(target, "x", function("f")));
        const uint32_t capacity = target->getNodeList(str("x"), false, 0, false, false)->capacity();
        if (capacities.empty() || capacities.back() != capacity)
            capacities.push_back(capacity);
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 8, 16, 24, 36, 54}));
}

TEST_F(ListenerTablesTest, TheFiftyFirstRegistrationBuildsTheIndexWhichThenTakesEveryNode)
{
    EventDispatcherObject* target = dispatcher();
    std::vector<ScriptObject*> listeners;
    for (int i = 0; i < 52; ++i)
        listeners.push_back(function("f"));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(add(target, "x", listeners[size_t(i)]));
    ListenerNodeList* list = target->getNodeList(str("x"), false, 0, false, false);
    EXPECT_FALSE(list->hasIndex()) << "fifty registrations scan the list";
    EXPECT_FALSE(add(target, "x", listeners[7])) << "a duplicate found by the scan";
    EXPECT_TRUE(list->hasIndex()) << "that test met fifty nodes";
    EXPECT_EQ(list->indexedCount(), 50);
    ASSERT_TRUE(add(target, "x", listeners[50]));
    EXPECT_EQ(list->indexedCount(), 51);
    EXPECT_FALSE(add(target, "x", listeners[50], false, 0)) << "a duplicate found by the index";
    EXPECT_FALSE(add(target, "x", listeners[3], false, 9)) << "a duplicate at another priority";
    EXPECT_TRUE(remove(target, "x", listeners[50]));
    EXPECT_EQ(list->indexedCount(), 50);
    EXPECT_TRUE(add(target, "x", listeners[50])) << "a removal leaves the index for the next";
    EXPECT_EQ(list->count(), 51u);
}

TEST_F(ListenerTablesTest, ADroppedWeakListenerIsNotCalledAfterACollectionAndIsPurgedByTheNextLookup)
{
    EventDispatcherObject* weakTarget = dispatcher();
    EventDispatcherObject* strongTarget = dispatcher();
    addUnheld(weakTarget, "x", "dropped", true);
    addUnheld(strongTarget, "x", "dropped", false);
    ListenerPriorityEntry* level = weakTarget->listenerTables()->phaseList(false)->at(0);
    coretest::collectWithCleanStack(gc());
    ListenerNodeList* list = level->getNodeList(str("x"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 1u) << "the dead registration stays until a lookup";
    EXPECT_EQ(list->at(0)->getListener(), nullptr);
    core.dispatchEventAtTarget(weakTarget, str("x"), nullptr);
    core.dispatchEventAtTarget(strongTarget, str("x"), nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"dropped"}) << "only the strong registration";
    EXPECT_EQ(list->count(), 0u) << "the dispatch's lookup purged it";
    EXPECT_FALSE(weakTarget->hasListenerFor(str("x"), false));
}

TEST_F(ListenerTablesTest, AWeakMethodMatchesEveryClosureOfItsMethodAndReceiverAStrongOneOnlyItself)
{
    // Closures of one method of one receiver: the environment's, and a second object.
    EventObject* receiver = event("r");
    auto* closure = dynamic_cast<MethodClosure*>(getMethodClosureByName(receiver, "stopPropagation"));
    ASSERT_NE(closure, nullptr);
    VTable* vtable = closure->vtable();
    auto* other = new (gc(), vtable) MethodClosure(vtable, closure->getDelegate(), closure->env(), closure->receiver());
    struct Case {
        const char* what;
        bool weak;
        bool removedByTheOtherClosure;
    };
    const Case cases[] = {{"weak", true, true}, {"strong", false, false}};
    for (const Case& c : cases) {
        EventDispatcherObject* target = dispatcher();
        ASSERT_TRUE(add(target, "x", closure, false, 0, c.weak)) << c.what;
        ListenerNode* node = target->getNodeList(str("x"), false, 0, false, false)->at(0);
        EXPECT_EQ(node->wrapper() != nullptr, c.weak) << c.what;
        EXPECT_FALSE(add(target, "x", closure, false, 0, c.weak)) << c.what << ": the same closure again";
        EXPECT_EQ(remove(target, "x", other), c.removedByTheOtherClosure) << c.what;
        EXPECT_EQ(target->hasListenerFor(str("x"), false), !c.removedByTheOtherClosure) << c.what;
    }
}

TEST_F(ListenerTablesTest, WeakWrappersStandForMethodsByReceiverAndForFunctionsWhole)
{
    EventObject* receiver = event("r");
    ScriptObject* method = getMethodClosureByName(receiver, "stopPropagation");
    ScriptObject* plain = function("plain");
    EXPECT_EQ(core.createWeakListener(toplevel, nullptr), nullptr);
    auto* weakMethod = dynamic_cast<WeakMethodClosure*>(core.createWeakListener(toplevel, method));
    ASSERT_NE(weakMethod, nullptr);
    EXPECT_EQ(weakMethod->receiver(), receiver);
    EXPECT_EQ(weakMethod->get_savedThis(), receiver->atom());
    EXPECT_EQ(weakMethod->hashCode(), listenerHash(method));
    auto* weakFunction = dynamic_cast<WeakFunctionClosure*>(core.createWeakListener(toplevel, plain));
    ASSERT_NE(weakFunction, nullptr);
    EXPECT_EQ(weakFunction->function(), plain);
    auto* again = dynamic_cast<WeakFunctionClosure*>(core.createWeakListener(toplevel, plain));
    EXPECT_TRUE(weakFunction->equalsWeak(again)) << "two wrappers of one live function are equal";
    EXPECT_FALSE(weakFunction->equalsWeak(weakMethod));

    // Calling the method's wrapper runs the method on its receiver.
    Atom argv[1] = {undefinedAtom};
    weakMethod->call(0, argv);
    EXPECT_EQ(receiver->m_stopPropagation, 1);

    // Script cannot make either class.
    for (uint32_t cid : {pg::cid::WeakMethodClosure, pg::cid::WeakFunctionClosure}) {
        Atom none[1] = {nullObjectAtom};
        EXPECT_EQ(toplevel->getPlayerClass(cid)->construct(0, none), nullObjectAtom) << cid;
    }
}

} // namespace
} // namespace ovrik::test
