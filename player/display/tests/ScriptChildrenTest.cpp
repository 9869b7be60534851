// Children added and removed by script, nodes without display objects: the place a child
// takes, the focus rectangle and the button trackers. (The events, the recursion error and
// the listener counters need display objects: api/display/tests/DisplayListObjectsTest.)

#include "player/display/Surface.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"
#include "render/software/RColor.h"

#include "DisplayTestFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vello {
namespace {

class ScriptChildrenTest : public test::DisplayTest {
protected:
    ScriptChildrenTest() { list = DisplayList::create(nullptr, gc()); }
    ~ScriptChildrenTest() override { delete list; }

    SObject* named(const char* name)
    {
        SObject* node = newNode();
        names[node] = name;
        return node;
    }
    std::string childNames(SObject* parent)
    {
        std::string out;
        for (SObject* child = parent->firstChild.value(); child; child = child->nextSibling.value())
            out += names[child] + " ";
        return out;
    }

    DisplayList* list;
    std::map<SObject*, std::string> names;
};

// A child added under a new parent takes the script depth and a script transform, draws
// into the parent's list and keeps both chains intact.
TEST_F(ScriptChildrenTest, AnAddedChildTakesTheScriptDepthAndItsParentsList)
{
    SObject* root = list->root.value();
    SObject* a = named("a");
    SObject* child = named("child");
    list->addChild(a, root, 0, false);
    list->addChild(child, a, 0, true);
    EXPECT_EQ(child->depth, -61440);
    EXPECT_TRUE((child->flags & (kNodeScriptTransform | kNodeRecomposite)) ==
                (kNodeScriptTransform | kNodeRecomposite));
    EXPECT_EQ(child->getDisplayList(), list);
    EXPECT_TRUE(DisplayList::chainIsIntact(a));
    EXPECT_TRUE(DisplayList::chainIsIntact(root));
    DisplayList::removeChild(&player(), child, true);
    EXPECT_EQ(a->firstChild.value(), nullptr);
    EXPECT_EQ(child->parent.value(), nullptr);
    EXPECT_TRUE(child->flags & kNodeOrphan);
    EXPECT_EQ(child->getDisplayList(), nullptr) << "without a cache surface of its own it draws nowhere";
}

// A removed child and its children give up their drawings: out of the tree nothing draws
// them, and their colours would hold bitmaps of movies that may be freed first.
TEST_F(ScriptChildrenTest, ARemovedChildLetsGoOfTheDrawingsOfItsSubtree)
{
    SObject* root = list->root.value();
    SObject* child = named("child");
    SObject* grandchild = named("grandchild");
    list->addChild(child, root, 0, false);
    list->addChild(grandchild, child, 0, false);
    for (SObject* node : {child, grandchild})
        node->colors = new render::RColor(nullptr, false);
    DisplayList::removeChild(&player(), child, false);
    EXPECT_EQ(child->colors, nullptr);
    EXPECT_EQ(grandchild->colors, nullptr);
    EXPECT_EQ(grandchild->parent.value(), child) << "the subtree stays whole";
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
