// A node's place on the stage as scripts read it: its stage bounds under both display
// rules, the older engine's numbered properties and the pointer's visibility.
#include "player/display/tests/DisplayTestFixture.h"

#include "player/display/DisplayList.h"
#include "player/movie/ScriptPlayer.h"

#include <gtest/gtest.h>

namespace vello::test {
namespace {

class DisplayGeometryTest : public DisplayTest {
protected:
    DisplayGeometryTest() { list = DisplayList::create(nullptr, gc()); }
    ~DisplayGeometryTest() override { delete list; }

    // A shape covering `bounds` (twips) on the stage surface, under the root.
    SObject* shape(const SRECT& bounds, SObject* parent = nullptr)
    {
        SObject* node = typed(CharacterType::Shape);
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
        auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            ScriptPlayer(&player());
        movie->swfVersion = 10;
        node->character->movie = movie;
        node->character->bounds = bounds;
        node->character->edgeBounds = bounds;
        node->setSurface(list->stageSurface);
        node->refreshTransformCache();
        adopt(parent ? parent : list->root.value(), node);
        return node;
    }
    SObject* sprite()
    {
        SObject* node = shape({0, 0, 0, 0});
        render::rectSetEmpty(&node->character->bounds);
        render::rectSetEmpty(&node->character->edgeBounds);
        return node;
    }

    DisplayList* list;
};

// 100 by 50 pixels.
constexpr SRECT kShape{0, 2000, 0, 1000};

TEST_F(DisplayGeometryTest, StageBoundsGoThroughTheParentsUnderEitherDisplayRule)
{
    for (int32_t api : {659, 668}) {
        SCOPED_TRACE(api);
        player().version().setApiVersion(api);
        SObject* parent = sprite();
        render::matrixSetScaleFixed(0x20000, 0x20000, &parent->matrix);
        parent->matrix.tx = 400;
        SObject* child = shape(kShape, parent);
        child->matrix.ty = 100;
        SRECT bounds;
        player().getStageBounds(child, &bounds, false);
        EXPECT_EQ(bounds.xmin, 400);
        EXPECT_EQ(bounds.xmax, 400 + 4000);
        EXPECT_EQ(bounds.ymin, 200);
        EXPECT_EQ(bounds.ymax, 200 + 2000);
        EXPECT_TRUE(render::rectIsEmpty((player().getStageBounds(nullptr, &bounds, false), bounds)));
    }
}

TEST_F(DisplayGeometryTest, PixelBoundsFollowTheStageTransformAndTheContentScale)
{
    player().version().setApiVersion(668);
    SObject* node = shape(kShape);
    render::matrixSetScaleFixed(0x30000, 0x30000, &list->baseTransform.matrix);
    list->contentScale = 1.5f;
    SRECT bounds;
    player().getStageBounds(node, &bounds, true);
    EXPECT_EQ(bounds.xmax, 2000 * 3 * 2 / 3);
    EXPECT_EQ(bounds.ymax, 1000 * 3 * 2 / 3);
    player().getStageBounds(node, &bounds, false);
    EXPECT_EQ(bounds.xmax, 2000) << "stage twips leave the stage transform out";

    SObject* empty = sprite();
    player().getStageBounds(empty, &bounds, true);
    EXPECT_TRUE(render::rectIsEmpty(bounds)) << "an empty result stays empty";
}

TEST_F(DisplayGeometryTest, NumberedPropertiesReadTheNode)
{
    SObject* node = shape(kShape);
    node->matrix.tx = 310;
    node->matrix.ty = -40;
    node->rotation = 270;
    struct Case {
        int index;
        double value;
    } cases[] = {
        {0, 15.5}, {1, -2}, {6, 100}, {7, 0}, {8, 100}, {9, 50}, {10, -90},
        {22, 0},   {23, 0}, {24, 0},  {25, 0}, {4, 1},   {26, 1}, {99, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(player().getDisplayProperty(node, c.index), c.value) << "index " << c.index;
    node->flags |= kNodeVisible;
    EXPECT_DOUBLE_EQ(player().getDisplayProperty(node, 7), 1);
    EXPECT_DOUBLE_EQ(player().getDisplayProperty(nullptr, 8), 0);
}

TEST_F(DisplayGeometryTest, ScaleAndRotationComeFromTheMatrixWhileAnActionBlockRuns)
{
    SObject* node = shape(kShape);
    render::matrixSetRotationDegrees(90, &node->matrix);
    node->xScale = 77;
    node->rotation = 12;
    EXPECT_DOUBLE_EQ(player().getDisplayProperty(node, 2), 77);
    EXPECT_DOUBLE_EQ(player().getDisplayProperty(node, 10), 12);
    int running = 0;
    player().scriptRun().m_actionContext = reinterpret_cast<ActionContext*>(&running);
    EXPECT_NEAR(player().getDisplayProperty(node, 2), 100, 0.01);
    EXPECT_NEAR(player().getDisplayProperty(node, 10), 90, 0.01);
    player().scriptRun().m_actionContext = nullptr;
}

TEST_F(DisplayGeometryTest, HidingThePointerTwiceAnswersVisibleThenHidden)
{
    EXPECT_TRUE(player().setMouseVisible(false));
    EXPECT_FALSE(player().setMouseVisible(false));
    EXPECT_EQ(player().viewState().m_cursor, 0) << "without a host the cursor is 0 while hidden";
    EXPECT_FALSE(player().setMouseVisible(true));
    EXPECT_EQ(player().viewState().m_cursor, 1);
    EXPECT_TRUE(player().setMouseVisible(true));
}

} // namespace
} // namespace vello::test
