// What the display list asks of the display objects of its nodes: whether a node has one,
// whether it is on the stage, its on-stage bookkeeping, its touch and gesture listeners,
// a rebuilt stage, and the movie its frame listeners belong to. The events the list
// dispatches reach the objects' listeners, which record them.
#include "testsupport/PlayerApiTest.h"

#include "api/display/DisplayObject.h"
#include "api/display/SpriteObject.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/SObject.h"
#include "player/script3/DisplayObjectStandIns.h"

#include "memory/GCObject.h"
#include "memory/GCWeakRef.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

struct RaisedError {
    int32_t id;
};

// Records the events the named objects get at their target (through their listeners),
// by node name; a handler may run for an event ("removed child").
struct RecordingSeams : vello::DisplayObjectSeams {
    void record(vello::SObject* node, const std::string& type, bool bubbles)
    {
        events.push_back(type + (bubbles ? "^" : "") + " " + names[node]);
        if (auto handler = handlers.find(type + " " + names[node]); handler != handlers.end())
            handler->second();
    }
    void raiseError(vello::DisplayHost*, int32_t id) override { throw RaisedError{id}; }

    std::map<vello::SObject*, std::string> names;
    std::map<std::string, std::function<void()>> handlers;
    std::vector<std::string> events;
};

// A sprite that hears of a rebuilt stage. It has no room of its own (its type's size is
// Sprite's), so what it hears goes to a list beside it.
std::vector<ScriptObject*>* g_stageTold = nullptr;
struct StageWatcher : SpriteObject {
    using SpriteObject::SpriteObject;
    void stageInvalidated() override { g_stageTold->push_back(this); }
};

class DisplayListObjectsTest : public PlayerApiTest {
protected:
    DisplayListObjectsTest()
    {
        player.displayObjectSeams().install(&seams);
        // The list's root node stands for the stage: its object is the stage object.
        stage = sprite(list->root.value());
        core.displayObjects().learnStage = [this](ScriptObject* object) {
            events().push_back("enter " + seams.names[static_cast<DisplayObject*>(object)->node()]);
        };
    }
    ~DisplayListObjectsTest() override
    {
        core.displayObjects().reset();
        player.displayObjectSeams().install(nullptr);
        delete list;
    }

    vello::SObject* newNode()
    {
        auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
        node->setCharacter(nullptr);
        return node;
    }
    // A sprite made by script, bound to `node` when one is given.
    DisplayObject* sprite(vello::SObject* node = nullptr)
    {
        auto* made = dynamic_cast<DisplayObject*>(construct(pg::cid::Sprite));
        if (made && node)
            made->bindNode(node);
        return made;
    }
    // A node with a sprite of its own, known to the seams by `name`, whose listeners
    // record the display list's events it gets at its target.
    vello::SObject* named(const char* name)
    {
        vello::SObject* node = newNode();
        DisplayObject* object = sprite(node);
        seams.names[node] = name;
        for (const char* type : {"added", "addedToStage", "removed", "removedFromStage", "focusOut"}) {
            RecordingFunction* listener = function(type);
            recordings.recordings[listener].action = [this, node, type](Atom value) {
                auto* event = dynamic_cast<EventObject*>(atomPtr<ScriptObject>(value));
                if (event && event->m_eventPhase == EventObject::kAtTarget)
                    seams.record(node, type, event->get_bubbles());
            };
            add(object, type, listener);
        }
        return node;
    }
    std::vector<std::string>& events() { return seams.events; }

    vello::DisplayList* list = vello::DisplayList::create(nullptr, gc());
    RecordingSeams seams;
    DisplayObject* stage = nullptr;
};

using Events = std::vector<std::string>;

TEST_F(DisplayListObjectsTest, AddChildDispatchesByWhereTheChildComesFrom)
{
    vello::SObject* root = list->root.value();
    vello::SObject* a = named("a");
    vello::SObject* b = named("b");
    vello::SObject* child = named("child");
    vello::SObject* grandchild = named("grandchild");
    list->addChild(a, root, 0, false);
    list->addChild(b, root, 1, false);
    list->addChild(grandchild, child, 0, false);

    list->addChild(child, a, 0, true);
    EXPECT_EQ(events(), (Events{"added^ child", "enter child", "enter grandchild", "addedToStage child",
                                "addedToStage grandchild"}))
        << "from no parent";
    events().clear();

    list->addChild(child, b, 0, true);
    EXPECT_EQ(events(), (Events{"removed^ child", "removedFromStage child", "removedFromStage grandchild",
                                "added^ child", "enter child", "enter grandchild", "addedToStage child",
                                "addedToStage grandchild"}))
        << "from another parent";
    events().clear();

    vello::SObject* sibling = named("sibling");
    list->addChild(sibling, b, 1, false);
    list->addChild(child, b, 1, true);
    EXPECT_TRUE(events().empty()) << "within the same parent";

    vello::SObject* bare = newNode();
    seams.names[bare] = "bare";
    list->addChild(bare, b, 0, true);
    EXPECT_TRUE(events().empty()) << "a node without a display object hears nothing";
}

TEST_F(DisplayListObjectsTest, OffTheStageOnlyAddedAndRemovedAreDispatched)
{
    vello::DisplayList* window = vello::DisplayList::create(nullptr, gc());
    vello::SObject* child = named("child");
    window->addChild(child, window->root.value(), 0, true);
    EXPECT_EQ(events(), Events{"added^ child"}) << "a list without a stage object";
    events().clear();
    vello::DisplayList::removeChild(&player, child, true);
    EXPECT_EQ(events(), Events{"removed^ child"});
    delete window;
}

TEST_F(DisplayListObjectsTest, RemoveChildDispatchesOverTheSubtreeParentFirst)
{
    vello::SObject* root = list->root.value();
    vello::SObject* child = named("child");
    vello::SObject* grandchild = named("grandchild");
    list->addChild(child, root, 0, false);
    list->addChild(grandchild, child, 0, false);
    // The focused grandchild loses the focus with its parent.
    list->player = &player;
    list->scriptFocus = grandchild->weakRef();
    vello::DisplayList::removeChild(&player, child, true);
    EXPECT_EQ(events(), (Events{"removed^ child", "removedFromStage child", "removedFromStage grandchild",
                                "focusOut^ grandchild"}));
    EXPECT_EQ(list->scriptFocusNode(), nullptr);
    list->player = nullptr;
    EXPECT_EQ(root->firstChild.value(), nullptr);
    EXPECT_TRUE(child->flags & vello::kNodeOrphan);
    EXPECT_FALSE(child->flags & vello::kNodeRemoving);
}

TEST_F(DisplayListObjectsTest, RemovalFromItsOwnRemovedHandlerRaises2094AndAThrowingHandlerLeavesNoMark)
{
    vello::SObject* root = list->root.value();
    vello::SObject* child = named("child");
    list->addChild(child, root, 0, false);
    int32_t raised = 0;
    seams.handlers["removed child"] = [&] {
        try {
            vello::DisplayList::removeChild(&player, child, true);
        } catch (const RaisedError& error) {
            raised = error.id;
            throw;
        }
    };
    EXPECT_THROW(vello::DisplayList::removeChild(&player, child, true), RaisedError);
    EXPECT_EQ(raised, 2094);
    EXPECT_EQ(child->parent.value(), root) << "the throwing handler ended the removal";
    EXPECT_FALSE(child->flags & vello::kNodeRemoving);

    seams.handlers.clear();
    vello::DisplayList::removeChild(&player, child, true);
    EXPECT_EQ(root->firstChild.value(), nullptr);
}

TEST_F(DisplayListObjectsTest, TouchAndGestureCountsMoveWithTheSubtreeFromListToList)
{
    vello::DisplayList* window = vello::DisplayList::create(nullptr, gc());
    vello::SObject* child = named("child");
    vello::SObject* grandchild = named("grandchild");
    window->addChild(child, window->root.value(), 0, false);
    window->addChild(grandchild, child, 0, false);
    auto* listening = DisplayObject::ofNode(grandchild);
    ScriptObject* f = function("f");
    for (const char* type : {"touchBegin", "touchEnd", "touchTap", "gestureZoom"})
        ASSERT_TRUE(add(listening, type, f)) << type;
    ASSERT_TRUE(add(listening, "touchBegin", function("g"), true)) << "a second phase of a type counted once";
    EXPECT_EQ(window->touchListenerCount, 4) << "each registration counts where it is made";
    EXPECT_EQ(window->gestureListenerCount, 1);
    // A move counts listened types, not registrations: the window holds what moves out.
    window->touchListenerCount = 3;

    list->addChild(child, list->root.value(), 0, false);
    EXPECT_EQ(window->touchListenerCount, 0) << "three types left it";
    EXPECT_EQ(window->gestureListenerCount, 0);
    EXPECT_EQ(list->touchListenerCount, 3);
    EXPECT_EQ(list->gestureListenerCount, 1);

    vello::DisplayList::removeChild(&player, child, false);
    EXPECT_EQ(list->touchListenerCount, 0);
    EXPECT_EQ(list->gestureListenerCount, 0);
    delete window;
}

TEST_F(DisplayListObjectsTest, ARebuiltStageIsToldToTheObjectsOfTheRootsChildren)
{
    ClassClosure* cls = toplevel->getPlayerClass(pg::cid::Sprite);
    VTable* vtable = cls->ivtable();
    std::vector<ScriptObject*> told;
    g_stageTold = &told;
    auto* watcher = new (gc(), vtable) StageWatcher(vtable, cls->prototypePtr());
    vello::SObject* watched = newNode();
    watcher->bindNode(watched);
    vello::SObject* plain = named("plain");
    vello::SObject* bare = newNode();
    for (vello::SObject* node : {bare, plain, watched})
        list->addChild(node, list->root.value(), 0, false);
    list->invalidateAll();
    g_stageTold = nullptr;
    EXPECT_EQ(told, std::vector<ScriptObject*>{watcher});
}

// A node freed while its display object lives on (a node taken away is freed at once)
// leaves the object without a node, so its natives answer as for an orphan.
TEST_F(DisplayListObjectsTest, AFreedNodeLeavesItsObjectWithoutANode)
{
    vello::SObject* root = list->root.value();
    vello::SObject* node = named("child");
    list->addChild(node, root, 0, false);
    DisplayObject* object = DisplayObject::ofNode(node);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->get_stage(), stage);
    vello::DisplayList::removeChild(&player, node, false);
    seams.names.erase(node);
    Gelmo::freeNow(node);
    EXPECT_EQ(object->node(), nullptr);
    EXPECT_EQ(object->get_parent(), nullptr);
    EXPECT_EQ(object->get_stage(), nullptr);
}

TEST_F(DisplayListObjectsTest, AMoviesFrameListenersGoWithIt)
{
    auto* other = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::ScriptPlayer(&player);
    vello::SObject* mineNode = newNode();
    vello::SObject* theirsNode = newNode();
    mineNode->timeline = movie;
    theirsNode->timeline = other;
    DisplayObject* mine = sprite(mineNode);
    DisplayObject* theirs = sprite(theirsNode);
    for (Gelmo::List<void*>* array : {&list->enterFrameListeners, &list->exitFrameListeners}) {
        vello::DisplayList::addListenerRef(*array, mine);
        vello::DisplayList::addListenerRef(*array, theirs);
    }
    vello::DisplayList::dropMovieListeners(list, &player, movie);
    for (Gelmo::List<void*>* array : {&list->enterFrameListeners, &list->exitFrameListeners}) {
        ASSERT_EQ(array->length(), 1u);
        EXPECT_EQ(static_cast<Gelmo::GCWeakRef*>(array->get(0))->get(), theirs);
    }
    mineNode->timeline = nullptr;
    theirsNode->timeline = nullptr;
    other->~ScriptPlayer();
    Gelmo::GCAllocBase::free(other);
}

} // namespace
} // namespace ovrik::test
