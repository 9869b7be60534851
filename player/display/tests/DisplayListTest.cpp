// The display list: a new list's single root and its state, the root movie's reference
// dropped with the list, and construct/destroy cycles.

#include "player/display/Surface.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayTreeDump.h"
#include "player/display/SObject.h"

#include "DisplayTestFixture.h"
#include "testsupport/CollectorFixture.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

class DisplayListTest : public test::DisplayTest {};

TEST_F(DisplayListTest, ANewListHasOnlyItsRoot)
{
    DisplayList* list = DisplayList::create(nullptr, gc());
    SObject* root = list->root.value();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->firstChild.value(), nullptr);
    EXPECT_EQ(root->parent.value(), nullptr);
    EXPECT_EQ(root->flags, uint32_t(kNodeVisible));
    EXPECT_EQ(root->xScale, 100.0);
    EXPECT_EQ(root->yScale, 100.0);
    EXPECT_EQ(root->matrix._fixed.a, 0x10000);
    EXPECT_EQ(root->matrix._fixed.d, 0x10000);
    EXPECT_EQ(root->matrix._fixed.b, 0);
    EXPECT_EQ(root->characterType, SObject::kNoCharacter);
    EXPECT_EQ(root->getDisplayList(), list) << "it draws into the stage surface";
    EXPECT_EQ(list->stageSurface->refCount(), 2);
    const SRECT expected{0, 2000, 0, 2000};
    EXPECT_EQ(std::memcmp(&list->stageSurface->bounds, &expected, sizeof expected), 0);
    for (uint8_t channel : list->background)
        EXPECT_EQ(channel, 255);
    EXPECT_EQ(list->backgroundCopy, 0xFFFFFFFFu);
    EXPECT_EQ(list->outlineColour, 0xFFFF0000u);
    EXPECT_EQ(list->focusRectEnabled, 1);
    EXPECT_TRUE(render::rectIsEmpty(list->focusRect));
    EXPECT_EQ(list->baseTransform.matrix._fixed.a, 0x10000);
    EXPECT_EQ(list->baseTransform.colorTransform.redMultiplier, 256);
    EXPECT_EQ(list->constructionStack.capacity(), DisplayList::kArrayCapacity);
    EXPECT_EQ(list->contentScale, 1.0f);
    EXPECT_EQ(dumpDisplayTree(root),
              "depth 0 id - type -1 name - matrix [65536 0 0 65536 0 0] cxform [0 256 0 256 0 256 0 256 0] ratio 0 "
              "clip 0 visible 1\n");
    delete list;
}

ScriptPlayer* makeRootMovie(CorePlayer& player)
{
    return new (player.gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player);
}

TEST_F(DisplayListTest, DestroyingAListClearsTheRootMoviesReference)
{
    player().m_rootPlayer.make({&makeRootMovie, nullptr}, player());
    ScriptPlayer* movie = player().m_rootPlayer.get();
    const void* kept[] = {movie};
    Gelmo::GCRoot keep(gc(), kept, sizeof kept);
    DisplayList* list = DisplayList::create(nullptr, gc());
    list->player = &player();
    movie->setDisplayList(list);
    delete list;
    EXPECT_EQ(movie->display, nullptr);
}

TEST_F(DisplayListTest, TheDumpShowsEveryNodeInChainOrder)
{
    DisplayList* list = DisplayList::create(nullptr, gc());
    SObject* root = list->root.value();
    SObject* second = newNode();
    second->depth = 2;
    second->flags |= kNodeVisible;
    SObject* first = newNode();
    first->depth = 1;
    first->setRatio(300);
    first->setClipDepth(4);
    render::matrixIdentity(&first->matrix, render::MatrixForm::kFloat);
    first->matrix._fp.a = 2;
    first->matrix.tx = 40;
    adopt(root, second);
    adopt(root, first);
    EXPECT_EQ(dumpDisplayTree(root),
              "depth 0 id - type -1 name - matrix [65536 0 0 65536 0 0] cxform [0 256 0 256 0 256 0 256 0] ratio 0 "
              "clip 0 visible 1\n"
              "  depth 1 id - type -1 name - matrix [2 0 0 1 40 0] cxform [0 256 0 256 0 256 0 256 0] ratio 300 "
              "clip 4 visible 0\n"
              "  depth 2 id - type -1 name - matrix [0 0 0 0 0 0] cxform [0 256 0 256 0 256 0 256 0] ratio 0 "
              "clip 0 visible 1\n");
    delete list;
}

TEST_F(DisplayListTest, ASubtreesTimelinesFollowItsList)
{
    DisplayList* list = DisplayList::create(nullptr, gc());
    SObject* child = newNode();
    SObject* grandchild = newNode();
    adopt(list->root.value(), child);
    adopt(child, grandchild);
    ScriptThread childTimeline;
    ScriptThread deepTimeline;
    child->timeline = &childTimeline;
    grandchild->timeline = &deepTimeline;
    list->root->setSubtreeDisplayList(list);
    EXPECT_EQ(childTimeline.display, list);
    EXPECT_EQ(deepTimeline.display, list);
    list->root->setSubtreeDisplayList(nullptr);
    EXPECT_EQ(childTimeline.display, nullptr);
    EXPECT_EQ(deepTimeline.display, nullptr);
    child->timeline = nullptr;
    grandchild->timeline = nullptr;
    delete list;
}

__attribute__((noinline)) void makeAndDropLists(Gelmo::GC* gc, int count)
{
    for (int i = 0; i < count; ++i) {
        DisplayList* list = DisplayList::create(nullptr, gc);
        if (i % 2 == 0)
            delete list;
    }
}

TEST_F(DisplayListTest, AThousandListsComeAndGoWithoutLeaks)
{
    // Half destroyed explicitly, half left to the collector; the sanitizer build finds
    // any surface, root or array left behind.
    makeAndDropLists(gc(), 1000);
    ovrik::test::collectWithScrubbedStack(gc());
}

} // namespace
} // namespace vello
