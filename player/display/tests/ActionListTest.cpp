// The queues of older-engine work, the context stack, the queueing of constructions and
// the forgetting of a timeline.
#include "player/display/ClipActions.h"
#include "DisplayTestFixture.h"

#include "player/core/SCharacter.h"
#include "player/movie/CharacterLife.h"
#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "player/movie/ScriptThread.h"
#include "player/display/ActionContext.h"
#include "player/display/ActionList.h"
#include "player/host/InertServices.h"
#include "player/display/DisplayList.h"

#include "memory/SystemAlloc.h"
#include "testsupport/CoreTestSupport.h"
#include "memory/ZeroCountTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace vello {
namespace {

// A player whose seams record what reaches them.
class RecordingPlayer : public CorePlayer {
public:
    explicit RecordingPlayer(Gelmo::GC* gc)
        : CorePlayer(gc)
    {
        makeActionLists();
    }
    void constructClip(DisplayTimeline* thread) override
    {
        constructed.push_back(static_cast<ScriptThread*>(thread));
        busyDuringConstruction.push_back(busyProbe ? busyProbe->flags & kNodeBusy : 0);
    }
    bool hasScriptBridge() const override { return bridge; }
    void bridgeConstruct(SObject* node) override { bridged.push_back(node); }
    void forgetPendingRequests(DisplayTimeline* thread) override
    {
        forgotten.push_back(static_cast<ScriptThread*>(thread));
    }

    bool bridge = true;
    SObject* busyProbe = nullptr;
    std::vector<ScriptThread*> constructed;
    std::vector<uint32_t> busyDuringConstruction;
    std::vector<SObject*> bridged;
    std::vector<ScriptThread*> forgotten;
};

class ActionListTest : public test::PlayerDisplayTest<RecordingPlayer> {
protected:
    ActionListTest()
    {
        movie.swfVersion = 10;
        thread.player = &movie;
    }

    ActionList* newList() { return new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ActionList(); }
    ActionRecord* queue(ActionList& list, ScriptThread* timeline, int32_t method = ActionRecord::kActionBlock,
                        SecurityContext* context = nullptr, const uint8_t* bytes = nullptr)
    {
        return list.queueAction(player(), bytes, 0, timeline, method, context ? context : ownContext, nullptr,
                                ActionRecord::kToEndAction);
    }
    static std::vector<ActionRecord*> records(const ActionList& list)
    {
        std::vector<ActionRecord*> out;
        for (ActionRecord* record = list.head.value(); record; record = record->next.value())
            out.push_back(record);
        return out;
    }

    test::TestSecurityContexts contexts{player()};
    SecurityContext* const ownContext = contexts.make(kSandboxRemote, 10);
    ScriptPlayer movie;
    ScriptThread thread;
};

TEST_F(ActionListTest, QueueingFollowsTheAttributionRules)
{
    ScriptPlayer swf5;
    swf5.swfVersion = 5;
    ScriptThread old;
    old.player = &swf5;
    ScriptThread unbound;
    unbound.player = &movie;
    // A copy of the own context, which may run as the current one of its domain.
    SecurityContext* const sharing = player().securityContexts().cloneContext(ownContext, nullptr);
    SecurityContext* const current = contexts.make(kSandboxRemote, 9);
    SecurityContext* const foreign = contexts.make(kSandboxRemote, 10, "foreign");
    struct Row {
        const char* name;
        ScriptThread* timeline;
        int32_t method;
        bool closed;
        SecurityContext* context;
        SecurityContext* currentContext;
        bool veto;
        bool queued;
        SecurityContext* attributed;
        uint8_t contextFlag;
    };
    const Row rows[] = {
        {"a DoAction block of a SWF 5 movie", &old, -1, false, ownContext, nullptr, false, true, ownContext, 0},
        {"an event method of a SWF 5 movie", &old, 3, false, ownContext, nullptr, false, false, nullptr, 0},
        {"a closed list", &thread, -1, true, ownContext, nullptr, false, false, nullptr, 0},
        {"no context to attribute", &unbound, -1, false, nullptr, nullptr, false, false, nullptr, 0},
        {"a sharing context substituted", &thread, -1, false, sharing, current, false, true, current, 1},
        {"substitution vetoed", &thread, -1, false, sharing, current, true, true, sharing, 1},
        {"another domain is not substituted", &thread, -1, false, sharing, foreign, false, true, sharing, 1},
    };
    for (const Row& row : rows) {
        ActionList* const list = newList();
        list->closed = row.closed;
        player().security().setCurrentContext(row.currentContext);
        player().security().m_noContextSubstitution = row.veto;
        ActionRecord* const record = list->queueAction(player(), nullptr, 12, row.timeline, row.method, row.context,
                                                       nullptr, ActionRecord::kToEndAction);
        EXPECT_EQ(record != nullptr, row.queued) << row.name;
        EXPECT_EQ(list->isEmpty(), !row.queued) << row.name;
        if (record) {
            EXPECT_EQ(record->securityContext, row.attributed) << row.name;
            EXPECT_EQ(record->contextFlag, row.contextFlag) << row.name;
            EXPECT_EQ(record->offset, 12) << row.name;
            EXPECT_EQ(list->tail.value(), record) << row.name;
        }
        delete list;
    }
    player().security().setCurrentContext(nullptr);
    player().security().m_noContextSubstitution = false;

    // Without a context given, the timeline's script object names it.
    ScriptObject* const object = ScriptObject::create(player(), 0);
    object->setSecurityContext(foreign);
    thread.setScriptObject(object);
    ActionList* const list = newList();
    ActionRecord* const record =
        list->queueAction(player(), nullptr, 0, &thread, -1, nullptr, nullptr, ActionRecord::kToEndAction);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->securityContext, foreign);
    thread.setScriptObject(nullptr);
    delete list;
}

TEST_F(ActionListTest, PrependingAndMovingKeepTheOrder)
{
    ScriptThread other;
    other.player = &movie;

    ActionList* const destination = newList();
    ActionList* const emptySource = newList();
    ActionRecord* const only = queue(*destination, &thread);
    destination->prependAll(*emptySource);
    EXPECT_EQ(records(*destination), std::vector<ActionRecord*>{only}) << "an empty source changes nothing";

    ActionList* const emptyDestination = newList();
    ActionList* const source = newList();
    ActionRecord* const a = queue(*source, &thread);
    ActionRecord* const b = queue(*source, &thread);
    emptyDestination->prependAll(*source);
    EXPECT_EQ(records(*emptyDestination), (std::vector<ActionRecord*>{a, b}));
    EXPECT_EQ(emptyDestination->tail.value(), b) << "an empty destination takes the source's tail";
    EXPECT_TRUE(source->isEmpty());

    ActionList* const deferred = newList();
    ActionRecord* const d = queue(*deferred, &other);
    destination->prependAll(*deferred);
    EXPECT_EQ(records(*destination), (std::vector<ActionRecord*>{d, only}));
    EXPECT_EQ(destination->tail.value(), only);

    // The first record stays even when it is the timeline's.
    ActionList* const list = newList();
    ActionRecord* const first = queue(*list, &thread);
    ActionRecord* const second = queue(*list, &other);
    ActionRecord* const third = queue(*list, &thread);
    ActionRecord* const fourth = queue(*list, &thread);
    ActionList* const held = newList();
    list->moveThreadActions(&thread, *held, true);
    EXPECT_EQ(records(*list), (std::vector<ActionRecord*>{first, second}));
    EXPECT_EQ(list->tail.value(), second);
    EXPECT_EQ(records(*held), (std::vector<ActionRecord*>{third, fourth}));
    held->moveThreadActions(&thread, *list, false);
    EXPECT_EQ(records(*list), (std::vector<ActionRecord*>{first, second, third, fourth}));
    EXPECT_TRUE(held->isEmpty());
    EXPECT_EQ(held->tail.value(), nullptr);
    for (ActionList* each : {destination, emptySource, emptyDestination, source, deferred, list, held})
        delete each;
}

TEST_F(ActionListTest, NeutralisingKeepsLoadAndUnloadWorkWhenAsked)
{
    // A Load record and a Press record of one action byte each, in 32-bit flags.
    static const uint8_t block[] = {0, 0, 0x01, 0x04, 0, 0, 0x01, 0, 0, 0, 1, 0, 0, 0, 0,
                                    0x00, 0x04, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t* const loadBytes = block + 14;
    const uint8_t* const pressBytes = block + 23;
    struct ClipThread : ScriptThread {
        bool withClipActions = true;
        const ClipActionHolder* clipActionHolder() const override
        {
            return withClipActions ? ScriptThread::clipActionHolder() : nullptr;
        }
    } clipThread;
    clipThread.player = &movie;
    addClipActionBlock(*clipThread.clipActions(), block, block + sizeof block, 0, 6, nullptr);

    ActionList* const list = newList();
    ActionRecord* const load = queue(*list, &clipThread, -1, nullptr, loadBytes);
    ActionRecord* const press = queue(*list, &clipThread, -1, nullptr, pressBytes);
    ActionRecord* const unloadMethod = queue(*list, &clipThread, 2);
    ActionRecord* const otherMethod = queue(*list, &clipThread, 5);
    list->neutraliseThread(&clipThread, true);
    EXPECT_EQ(load->thread.value(), &clipThread);
    EXPECT_EQ(press->thread.value(), nullptr);
    EXPECT_EQ(unloadMethod->thread.value(), &clipThread);
    EXPECT_EQ(otherMethod->thread.value(), nullptr);

    clipThread.withClipActions = false;
    list->neutraliseThread(&clipThread, true);
    EXPECT_EQ(load->thread.value(), &clipThread) << "a timeline without clip actions keeps its work";
    delete list;
}

TEST_F(ActionListTest, RemovingATimelineClearsItsWorkAndTheContexts)
{
    static const uint8_t bytes[] = {0};
    ScriptThread other;
    other.player = &movie;
    ActionRecord* const kept = queue(*player().actions(), &other);
    ActionRecord* const tail = queue(*player().actions(), &thread, -1, nullptr, bytes);
    ActionRecord* const deferred = queue(*player().deferredActions(), &thread, 4);

    auto* const outer = new (gc()) ActionContext(player());
    player().pushActionContext(outer);
    outer->thread = &thread;
    outer->threadActive = 1;
    outer->actionList = newList();
    ActionRecord* const private_ = queue(*outer->actionList.value(), &thread);
    auto* const inner = new (gc()) ActionContext(player());
    player().pushActionContext(inner);
    inner->targetThread = &thread;
    EXPECT_EQ(inner->previous, outer);
    EXPECT_EQ(player().scriptRun().actionContextDepth, 2);

    player().timelines().m_newThreads.add(&thread);
    player().timelines().m_pendingLoads.add(&thread);
    player().timelines().m_soundStreamThreads.add(&thread);
    player().removeThread(&thread);

    EXPECT_EQ(player().actions()->tail.value(), tail) << "the record stays linked";
    EXPECT_EQ(kept->next.value(), tail);
    for (ActionRecord* record : {tail, deferred, private_}) {
        EXPECT_EQ(record->thread.value(), nullptr);
        EXPECT_EQ(record->methodIndex, -1);
        EXPECT_EQ(record->actions, nullptr);
    }
    EXPECT_EQ(kept->thread.value(), &other);
    EXPECT_EQ(outer->thread.value(), nullptr);
    EXPECT_EQ(outer->threadActive, 0);
    EXPECT_EQ(inner->targetThread.value(), nullptr);
    EXPECT_EQ(player().timelines().m_newThreads.count(), 0u);
    EXPECT_EQ(thread.newThreadSlot, 0u);
    EXPECT_TRUE(player().timelines().m_pendingLoads.isEmpty());
    EXPECT_TRUE(player().timelines().m_soundStreamThreads.isEmpty());
    EXPECT_EQ(player().forgotten, std::vector<ScriptThread*>{&thread}) << "the pending-request hook runs once";

    player().popActionContext();
    player().popActionContext();
    EXPECT_EQ(player().scriptRun().actionContext(), nullptr);
    EXPECT_EQ(player().scriptRun().actionContextDepth, 0);
}

// A counted object that reports its destruction.
class Witness : public Gelmo::RCObject {
public:
    explicit Witness(bool* destroyed)
        : m_destroyed(destroyed)
    {
    }
    ~Witness() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
};

// Counted to zero and parked in the table, made in a frame of its own so that no slot
// of the test's frame keeps the object.
__attribute__((noinline)) void parkWitness(Gelmo::GC* gc, bool* destroyed)
{
    Gelmo::RCPtr<Witness> held(new (gc) Witness(destroyed));
}

TEST_F(ActionListTest, PoppingTheLastContextReapsUnlessTheHostRunsActions)
{
    // A host whose own actions run while the test says so.
    struct SwitchedHostActions final : DoActionsManager {
        bool isActive() const override { return active; }
        bool active = false;
    };
    player().m_doActions.make({[](CorePlayer&) -> DoActionsManager* { return new SwitchedHostActions(); },
                               [](DoActionsManager* manager) { delete manager; }},
                              player());
    // Outlives the loop, whenever the witnesses go.
    bool witnessDestroyed[2] = {false, false};
    for (const bool hostActive : {true, false}) {
        static_cast<SwitchedHostActions*>(player().m_doActions.get())->active = hostActive;
        bool& destroyed = witnessDestroyed[hostActive ? 0 : 1];
        parkWitness(gc(), &destroyed);
        coretest::clearStackBelow();
        auto* const outer = new (gc()) ActionContext(player());
        player().pushActionContext(outer);
        auto* const inner = new (gc()) ActionContext(player());
        player().pushActionContext(inner);
        player().popActionContext();
        EXPECT_FALSE(destroyed) << "a context remains";
        player().popActionContext();
        EXPECT_EQ(destroyed, !hostActive) << "host active " << hostActive;
        if (!destroyed)
            Gelmo::ZeroCountTable::of(gc()).reap();
        EXPECT_TRUE(destroyed);
    }
    player().popActionContext();
    EXPECT_EQ(player().scriptRun().actionContextDepth, 0) << "popping with no context does nothing";
}

TEST_F(ActionListTest, AnActivationIsMadeOnceWhenTheBodyAsksForOne)
{
    auto* const context = new (gc()) ActionContext(player());
    EXPECT_EQ(context->value.word(), ScriptAtom::kUndefined);
    EXPECT_EQ(context->createActivation, 1);
    EXPECT_EQ(context->ownsResources, 1);
    context->ensureActivation();
    ScriptObject* const activation = context->activation.value();
    ASSERT_NE(activation, nullptr);
    EXPECT_TRUE(activation->isActivation());
    context->ensureActivation();
    EXPECT_EQ(context->activation.value(), activation);
    context->createActivation = 0;
    context->activation = nullptr;
    context->ensureActivation();
    EXPECT_EQ(context->activation.value(), nullptr);
    delete context;
}

class ConstructionTest : public ActionListTest {
protected:
    ConstructionTest()
    {
        ScriptObject* const object = ScriptObject::create(player(), 0);
        object->setSecurityContext(ownContext);
        scriptObject.setObject(object);
    }
    ~ConstructionTest() override
    {
        scriptObject.release();
        for (SCharacter* record : characters)
            Gelmo::systemFree(record);
    }

    // A node of `type` from `owner`, with a timeline of that movie when asked.
    SObject* node(CharacterType type, ScriptPlayer* owner, bool withTimeline)
    {
        SCharacter* const record = allocCharacter(1, owner);
        characters.push_back(record);
        record->type = type;
        SObject* const made = newNode();
        made->setCharacter(record);
        if (withTimeline) {
            auto* timeline = new (gc()) ScriptThread();
            timeline->player = owner;
            timeline->setScriptObject(static_cast<ScriptObject*>(scriptObject.untaggedPointer()));
            made->timeline = timeline;
        }
        return made;
    }

    ScriptAtom scriptObject;
    // Plain records, freed with the test (the nodes do not own them).
    std::vector<SCharacter*> characters;
};

TEST_F(ConstructionTest, ObjectsAreConstructedByTheirKind)
{
    ScriptPlayer as3;
    as3.swfVersion = 10;
    as3.actionScript3 = true;
    ScriptPlayer swf5;
    swf5.swfVersion = 5;

    // The newer engine's objects go to its bridge, without a walk.
    SObject* const as3Node = node(CharacterType::Sprite, &as3, true);
    adopt(as3Node, node(CharacterType::Sprite, &as3, true));
    player().queueConstructions(as3Node);
    EXPECT_EQ(player().bridged, std::vector<SObject*>{as3Node});

    SObject* const old = node(CharacterType::Sprite, &swf5, true);
    player().queueConstructions(old);
    EXPECT_FALSE(old->flags & kNodeConstructed);
    EXPECT_TRUE(player().constructActions()->isEmpty());

    for (CharacterType type : {CharacterType::EditText, CharacterType::Button, CharacterType::Video}) {
        SObject* const parent = node(CharacterType::Sprite, &movie, false);
        SObject* const made = node(type, &movie, true);
        adopt(parent, made);
        player().constructed.clear();
        player().busyDuringConstruction.clear();
        player().busyProbe = parent;
        player().queueConstructions(made);
        EXPECT_EQ(player().constructed, std::vector<ScriptThread*>{static_cast<ScriptThread*>(made->timeline.value())})
            << int(type);
        EXPECT_EQ(player().busyDuringConstruction, std::vector<uint32_t>{kNodeBusy}) << "the ancestors are busy";
        EXPECT_FALSE(made->flags & kNodeBusy) << int(type);
        EXPECT_FALSE(parent->flags & kNodeBusy) << int(type);
        EXPECT_FALSE(player().scriptRun().m_constructing);
    }
    player().busyProbe = nullptr;
    EXPECT_TRUE(player().constructActions()->isEmpty());

    // Placed by script while script runs: constructed at once and marked initialised,
    // on the object from SWF 10, on the timeline before.
    ScriptPlayer swf9;
    swf9.swfVersion = 9;
    ASSERT_TRUE(player().setCallDepth(1));
    for (ScriptPlayer* owner : {&movie, &swf9}) {
        SObject* const placed = node(CharacterType::Sprite, owner, true);
        placed->flags |= kNodeScriptPlaced;
        ScriptThread* const timeline = static_cast<ScriptThread*>(placed->timeline.value());
        auto* const own = static_cast<ScriptObject*>(timeline->scriptObject);
        own->setObjectFlags(0);
        player().constructed.clear();
        player().queueConstructions(placed);
        const bool newer = owner->swfVersion >= 10;
        EXPECT_EQ(player().constructed, std::vector<ScriptThread*>{timeline}) << owner->swfVersion;
        EXPECT_EQ((own->objectFlags() & ScriptObject::kInitialised) != 0, newer) << owner->swfVersion;
        EXPECT_EQ(timeline->constructedBit, !newer) << owner->swfVersion;
    }
    player().setCallDepth(0);
    EXPECT_TRUE(player().constructActions()->isEmpty());

    SObject* const sprite = node(CharacterType::Sprite, &movie, true);
    player().queueConstructions(sprite);
    player().queueConstructions(sprite);
    const std::vector<ActionRecord*> queued = records(*player().constructActions());
    ASSERT_EQ(queued.size(), 1u) << "constructed once";
    EXPECT_EQ(queued[0]->thread.value(), sprite->timeline.value());
    EXPECT_EQ(queued[0]->methodIndex, -1);
    EXPECT_EQ(queued[0]->length, ActionRecord::kToEndAction);
    EXPECT_EQ(queued[0]->actions, nullptr);
    EXPECT_TRUE(sprite->flags & kNodeConstructed);
}

TEST_F(ConstructionTest, AFrameConstructionWalksTheChildrenInOrder)
{
    DisplayList* const list = DisplayList::create(nullptr, gc());
    SObject* const root = list->root.value();
    SObject* const clip = node(CharacterType::Sprite, &movie, true);
    SObject* const first = node(CharacterType::Sprite, &movie, true);
    SObject* const second = node(CharacterType::Sprite, &movie, true);
    adopt(clip, second);
    adopt(clip, first);
    for (SObject* each : {clip, first, second})
        each->setSurface(root->surface);

    player().queueConstructions(clip);
    EXPECT_EQ(records(*player().constructActions()).size(), 1u) << "no frame construction: no walk";

    player().constructActions()->clear();
    clip->flags &= ~uint32_t(kNodeConstructed);
    list->constructionStack.add(root);
    player().queueConstructions(clip);
    std::vector<ScriptThread*> order;
    for (ActionRecord* record : records(*player().constructActions()))
        order.push_back(static_cast<ScriptThread*>(record->thread.value()));
    EXPECT_EQ(order, (std::vector<ScriptThread*>{static_cast<ScriptThread*>(clip->timeline.value()),
                                                  static_cast<ScriptThread*>(first->timeline.value()),
                                                  static_cast<ScriptThread*>(second->timeline.value())}));
    list->constructionStack.clear();
    for (SObject* each : {clip, first, second})
        each->setSurface(nullptr);
}

} // namespace
} // namespace vello
