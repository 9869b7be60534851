// Children added and removed by script, watched through a recording dispatcher: the
// events and their order, the recursion error, the place a child takes, the listener
// counters moved between lists, the focus rectangle and the button trackers.

#include "player/display/Surface.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"

#include "DisplayTestFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vello {
namespace {

struct RaisedError {
    int32_t id;
};

// Every node named in `names` has a display object, on the stage when `onStage` says so.
struct RecordingSeams : DisplayObjectSeams {
    bool hasDisplayObject(SObject* node) override { return names.count(node) != 0; }
    bool isOnStage(SObject*) override { return onStage; }
    void dispatch(SObject* node, const char* type, bool bubbles)
    {
        events.push_back(std::string(type) + (bubbles ? "^" : "") + " " + names[node]);
        if (auto handler = handlers.find(type + std::string(" ") + names[node]); handler != handlers.end())
            handler->second();
    }
    void enterStage(SObject* node) override { events.push_back("enter " + names[node]); }
    SObject* focusedNode(DisplayHost*) override { return focused; }
    void loseFocus(SObject* node, DisplayHost*) override { events.push_back("focusLost " + names[node]); }
    void countListeners(SObject* node, int32_t* touch, int32_t* gesture) override
    {
        *touch = 0;
        *gesture = 0;
        for (auto [counted, count] : touchCounts) {
            if (counted->isDescendantOf(node)) {
                *touch += count;
                *gesture += 1;
            }
        }
    }
    void raiseError(DisplayHost*, int32_t id) override { throw RaisedError{id}; }

    std::map<SObject*, std::string> names;
    std::map<std::string, std::function<void()>> handlers;
    std::map<SObject*, int32_t> touchCounts;
    std::vector<std::string> events;
    SObject* focused = nullptr;
    bool onStage = true;
};

// The player the display list sends its events through, handing them to the recorder:
// the subtree's events go to every node with a display object, parents first.
class RecordingPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    void dispatchSimpleEvent(SObject* node, const char* type, bool bubbles) override
    {
        if (recorder && recorder->hasDisplayObject(node))
            recorder->dispatch(node, type, bubbles);
    }
    void dispatchSimpleEventToSubtree(SObject* node, const char* type) override
    {
        dispatchSimpleEvent(node, type, false);
        for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
            dispatchSimpleEventToSubtree(child, type);
    }
    RecordingSeams* recorder = nullptr;
};

class ScriptChildrenTest : public test::PlayerDisplayTest<RecordingPlayer> {
protected:
    ScriptChildrenTest()
    {
        list = DisplayList::create(nullptr, gc());
        player().displayObjectSeams().install(&seams);
        player().recorder = &seams;
    }
    ~ScriptChildrenTest() override
    {
        player().displayObjectSeams().install(nullptr);
        delete list;
    }

    SObject* named(const char* name)
    {
        SObject* node = newNode();
        seams.names[node] = name;
        return node;
    }
    std::string childNames(SObject* parent)
    {
        std::string out;
        for (SObject* child = parent->firstChild.value(); child; child = child->nextSibling.value())
            out += seams.names[child] + " ";
        return out;
    }

    DisplayList* list;
    RecordingSeams seams;
};

using Events = std::vector<std::string>;

TEST_F(ScriptChildrenTest, AddChildDispatchesByWhereTheChildComesFrom)
{
    SObject* root = list->root.value();
    SObject* a = named("a");
    SObject* b = named("b");
    SObject* child = named("child");
    SObject* grandchild = named("grandchild");
    list->addChild(a, root, 0, false);
    list->addChild(b, root, 1, false);
    list->addChild(grandchild, child, 0, false);

    list->addChild(child, a, 0, true);
    EXPECT_EQ(seams.events, (Events{"added^ child", "enter child", "enter grandchild", "addedToStage child",
                                    "addedToStage grandchild"}))
        << "from no parent";
    seams.events.clear();

    list->addChild(child, b, 0, true);
    EXPECT_EQ(seams.events, (Events{"removed^ child", "removedFromStage child", "removedFromStage grandchild",
                                    "added^ child", "enter child", "enter grandchild", "addedToStage child",
                                    "addedToStage grandchild"}))
        << "from another parent";
    seams.events.clear();

    SObject* sibling = named("sibling");
    list->addChild(sibling, b, 1, false);
    list->addChild(child, b, 1, true);
    EXPECT_TRUE(seams.events.empty()) << "within the same parent";
    EXPECT_EQ(childNames(b), "sibling child ");
    EXPECT_EQ(child->depth, -61440);
    EXPECT_TRUE((child->flags & (kNodeScriptTransform | kNodeRecomposite)) ==
                (kNodeScriptTransform | kNodeRecomposite));
    EXPECT_EQ(child->getDisplayList(), list);
    EXPECT_TRUE(DisplayList::chainIsIntact(b));
    EXPECT_TRUE(DisplayList::chainIsIntact(root));
}

TEST_F(ScriptChildrenTest, AnIndexOfTheCountAppendsAndZeroPutsFirst)
{
    SObject* parent = named("parent");
    SObject* nodes[4] = {named("n0"), named("n1"), named("n2"), named("n3")};
    list->addChild(nodes[0], parent, 0, false);
    list->addChild(nodes[1], parent, 1, false);
    EXPECT_EQ(childNames(parent), "n0 n1 ");
    list->addChild(nodes[2], parent, 0, false);
    EXPECT_EQ(childNames(parent), "n2 n0 n1 ");

    // With a current index array the link comes from it, and an append keeps it current.
    parent->rebuildChildArray();
    list->addChild(nodes[3], parent, 3, false);
    EXPECT_EQ(childNames(parent), "n2 n0 n1 n3 ");
    EXPECT_FALSE(parent->flags & kNodeChildArrayStale);
    EXPECT_EQ(parent->childCount, 4);
    EXPECT_EQ(parent->childArray->items.get(3), nodes[3]);
    list->addChild(nodes[3], parent, 1, false);
    EXPECT_EQ(childNames(parent), "n2 n3 n0 n1 ");
    EXPECT_TRUE(parent->flags & kNodeChildArrayStale);
}

TEST_F(ScriptChildrenTest, RemoveChildDispatchesOverTheSubtreeParentFirst)
{
    SObject* root = list->root.value();
    SObject* child = named("child");
    SObject* grandchild = named("grandchild");
    list->addChild(child, root, 0, false);
    list->addChild(grandchild, child, 0, false);
    seams.focused = grandchild;
    DisplayList::removeChild(&player(), child, true);
    EXPECT_EQ(seams.events, (Events{"removed^ child", "removedFromStage child", "removedFromStage grandchild",
                                    "focusLost grandchild"}));
    EXPECT_EQ(root->firstChild.value(), nullptr);
    EXPECT_EQ(child->parent.value(), nullptr);
    EXPECT_TRUE(child->flags & kNodeOrphan);
    EXPECT_FALSE(child->flags & kNodeRemoving);
    EXPECT_EQ(child->getDisplayList(), nullptr) << "without a cache surface of its own it draws nowhere";
}

TEST_F(ScriptChildrenTest, RemovalFromItsOwnRemovedHandlerRaises2094AndAThrowingHandlerLeavesNoMark)
{
    SObject* root = list->root.value();
    SObject* child = named("child");
    list->addChild(child, root, 0, false);
    int32_t raised = 0;
    seams.handlers["removed child"] = [&] {
        try {
            DisplayList::removeChild(&player(), child, true);
        } catch (const RaisedError& error) {
            raised = error.id;
            throw;
        }
    };
    EXPECT_THROW(DisplayList::removeChild(&player(), child, true), RaisedError);
    EXPECT_EQ(raised, 2094);
    EXPECT_EQ(child->parent.value(), root) << "the throwing handler ended the removal";
    EXPECT_FALSE(child->flags & kNodeRemoving);

    seams.handlers.clear();
    DisplayList::removeChild(&player(), child, true);
    EXPECT_EQ(root->firstChild.value(), nullptr);
}

TEST_F(ScriptChildrenTest, TouchListenerCountsMoveFromTheWindowsListToTheStages)
{
    DisplayList* window = DisplayList::create(nullptr, gc());
    SObject* child = named("child");
    SObject* grandchild = named("grandchild");
    window->addChild(child, window->root.value(), 0, false);
    window->addChild(grandchild, child, 0, false);
    seams.touchCounts[grandchild] = 3;
    window->touchListenerCount = 3;
    window->gestureListenerCount = 1;

    list->addChild(child, list->root.value(), 0, false);
    EXPECT_EQ(window->touchListenerCount, 0);
    EXPECT_EQ(window->gestureListenerCount, 0);
    EXPECT_EQ(list->touchListenerCount, 3);
    EXPECT_EQ(list->gestureListenerCount, 1);
    EXPECT_EQ(grandchild->getDisplayList(), list);

    DisplayList::removeChild(&player(), child, false);
    EXPECT_EQ(list->touchListenerCount, 0);
    delete window;
}

TEST_F(ScriptChildrenTest, RemovingTheFocusRectangleOwnerErasesItAndTrackersBelowReset)
{
    SObject* root = list->root.value();
    SObject* child = named("child");
    SObject* grandchild = named("grandchild");
    SObject* other = named("other");
    list->addChild(child, root, 0, false);
    list->addChild(other, root, 1, false);
    list->addChild(grandchild, child, 0, false);
    list->stageSurface->active = true;
    list->focusRectOwner = grandchild;
    list->focusRect = render::SRECT{100, 200, 100, 200};
    list->primaryButton.node = gc()->weakRefFor(grandchild);
    list->primaryButton.depth = 7;
    list->secondaryButton.node = gc()->weakRefFor(other);

    DisplayList::removeChild(&player(), child, false);
    EXPECT_TRUE(render::rectIsEmpty(list->focusRect));
    EXPECT_EQ(list->focusRectOwner.value(), nullptr);
    EXPECT_EQ(list->primaryButton.node, nullptr);
    EXPECT_EQ(list->primaryButton.depth, 0);
    EXPECT_NE(list->secondaryButton.node, nullptr) << "a tracker elsewhere stays";
    ASSERT_GE(list->stageSurface->dirtyCount, 1) << "the old rectangle is redrawn";
    EXPECT_EQ(list->stageSurface->dirtyRects[0].xmin, 98);
    list->secondaryButton.node = nullptr;
}

TEST_F(ScriptChildrenTest, TheChainCheckFindsBrokenLinks)
{
    SObject* parent = newNode();
    SObject* a = newNode();
    SObject* b = newNode();
    SObject* scripted = newNode();
    a->depth = 1;
    b->depth = 5;
    scripted->depth = -61440;
    adopt(parent, b);
    adopt(parent, scripted);
    adopt(parent, a);
    EXPECT_TRUE(DisplayList::chainIsIntact(parent)) << "a script child keeps its place between depths";
    a->depth = 9;
    EXPECT_FALSE(DisplayList::chainIsIntact(parent)) << "descending depths";
    a->depth = 1;
    b->parent = a;
    EXPECT_FALSE(DisplayList::chainIsIntact(parent)) << "a wrong parent link";
    b->parent = parent;
    b->nextSibling = a;
    EXPECT_FALSE(DisplayList::chainIsIntact(parent)) << "a cycle";
    b->nextSibling = nullptr;
}

} // namespace
} // namespace vello
