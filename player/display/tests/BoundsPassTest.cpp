// The coordinate services (stage state, concatenated matrix and colour transform) and the
// bounds update pass with its invalidations.

#include "player/display/Surface.h"
#include "player/movie/CharacterLife.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"
#include "player/display/TransformBlock.h"

#include "DisplayTestFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace vello {
namespace {

using render::SRECT;

ColorTransform transform(int16_t multiplier, int16_t offset)
{
    ColorTransform c;
    c.alphaMultiplier = c.redMultiplier = c.greenMultiplier = c.blueMultiplier = multiplier;
    c.alphaOffset = c.redOffset = c.greenOffset = c.blueOffset = offset;
    c.flags = (multiplier != 256 ? ColorTransform::kHasMultiply : 0) | (offset != 0 ? ColorTransform::kHasAdd : 0);
    return c;
}

// A node that counts the device bounds it computes.
class CountingNode : public SObject {
public:
    void calcCharacterBounds(const MATRIX& m, SRECT* out) override
    {
        ++computed;
        SObject::calcCharacterBounds(m, out);
    }
    int computed = 0;
};

class BoundsPassTest : public test::DisplayTest {
protected:
    BoundsPassTest()
    {
        list = DisplayList::create(nullptr, gc());
        list->stageSurface->active = true;
    }
    ~BoundsPassTest() override { delete list; }

    // A 100-twip square shape at (x, y), visible, under `parent` (the root by default).
    CountingNode* square(int32_t x, int32_t y, SObject* parent = nullptr)
    {
        auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) CountingNode();
        node->setCharacter(nullptr);
        SCharacter* const record = allocCharacter(1, nullptr);
        m_characters.push_back(record);
        record->type = CharacterType::Shape;
        record->bounds = record->edgeBounds = {0, 100, 0, 100};
        node->setCharacter(record);
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
        node->matrix.tx = x;
        node->matrix.ty = y;
        node->flags |= kNodeVisible;
        adopt(parent ? parent : list->root.value(), node);
        node->setSurface((parent ? parent : list->root.value())->drawSurface());
        node->setModified(kNodeChanged);
        return node;
    }
    void runPass()
    {
        list->markChanged();
        list->prepareSurfaces();
    }
    // Forgets the collected areas.
    void settle()
    {
        list->stageSurface->dirtyCount = 0;
        render::rectSetEmpty(&list->stageSurface->dirtyUnion);
    }
    // Whether an area collected on the stage covers `rect`.
    bool collected(const SRECT& rect) const
    {
        const SubDisp& stage = *list->stageSurface;
        for (int32_t i = 0; i < stage.dirtyCount; ++i) {
            if (render::rectContains(stage.dirtyRects[i], rect))
                return true;
        }
        return false;
    }

    DisplayList* list;
};

TEST_F(BoundsPassTest, TheConcatenatedMatrixIgnoresTheDeviceScale)
{
    CountingNode* parent = square(200, 100);
    CountingNode* node = square(40, 0, parent);
    render::matrixSetScaleFixed(0x20000, 0x20000, &node->matrix);
    node->matrix.tx = 40;
    MATRIX atLevel[2];
    for (int32_t level : {1, 2}) {
        list->stageSurface->scaleLevel = level;
        render::matrixSetScaleFloat(0.05f * float(level), 0.05f * float(level), &list->baseTransform.matrix);
        node->getConcatenatedMatrix(&atLevel[level - 1]);
    }
    for (const MATRIX& m : atLevel) {
        EXPECT_TRUE(render::matrixIsFloat(m));
        EXPECT_NEAR(render::matrixGetA(m), 2.0, 1e-6);
        EXPECT_NEAR(render::matrixGetD(m), 2.0, 1e-6);
        EXPECT_EQ(m.tx, 240) << "twips, the device scale removed";
        EXPECT_EQ(m.ty, 100);
    }
}

TEST_F(BoundsPassTest, ColourTransformsCombineInFixedPoint)
{
    struct Case {
        const char* what;
        ColorTransform state;
        ColorTransform node;
        int16_t multiplier;
        int16_t offset;
        uint32_t flags;
    };
    const Case cases[] = {
        {"a plain state takes the node's", transform(256, 0), transform(128, 20), 128, 20, 3},
        {"a plain node leaves the state", transform(128, 20), transform(256, 0), 128, 20, 3},
        {"multipliers multiply, offsets scale", transform(128, 10), transform(128, 100), 64, 60, 3},
        {"back to identity clears the flags", transform(512, 0), transform(128, 0), 256, 0, 0},
        {"offsets alone", transform(256, 5), transform(256, -7), 256, -2, 2},
        {"saturates the 16-bit fields", transform(32767, 0), transform(32767, 0), 32767, 0, 1},
    };
    for (const Case& c : cases) {
        ColorTransform state = c.state;
        combineColorTransform(&state, c.node);
        EXPECT_EQ(state.redMultiplier, c.multiplier) << c.what;
        EXPECT_EQ(state.blueOffset, c.offset) << c.what;
        EXPECT_EQ(state.flags, c.flags) << c.what;
    }

    // Down a chain: the parent's, then the node's own.
    CountingNode* parent = square(0, 0);
    CountingNode* node = square(0, 0, parent);
    parent->setColorTransform(transform(128, 10));
    node->setColorTransform(transform(128, 100));
    ColorTransform out;
    node->getConcatenatedColorTransform(&out);
    EXPECT_EQ(out.greenMultiplier, 64);
    EXPECT_EQ(out.alphaOffset, 60);
}

TEST_F(BoundsPassTest, AChildOfAChangedNodeGetsNewDeviceBounds)
{
    CountingNode* parent = square(0, 0);
    CountingNode* child = square(300, 0, parent);
    runPass();
    EXPECT_EQ(child->devBounds.xmin, 300);
    parent->matrix.tx = 1000;
    parent->setModified(kNodeChanged);
    settle();
    runPass();
    EXPECT_EQ(child->devBounds.xmin, 1300) << "the child did not change itself";
    EXPECT_EQ(child->flags & (kNodeChanged | kNodeDescendantChanged), 0u);
    EXPECT_TRUE(collected({1300, 1400, 0, 100}));
}

TEST_F(BoundsPassTest, InvisibleNodesInvalidateWhatTheyLeaveAndClipLayersStill)
{
    CountingNode* hidden = square(0, 0);
    CountingNode* clip = square(1000, 0);
    runPass();
    hidden->flags |= kNodeDrawn;
    hidden->flags &= ~kNodeVisible;
    hidden->matrix.tx = 500;
    hidden->setModified(kNodeChanged);
    clip->flags &= ~kNodeVisible;
    clip->setClipDepth(5);
    clip->setModified(kNodeChanged);
    settle();
    runPass();
    EXPECT_TRUE(collected({0, 100, 0, 100})) << "the old rectangle of a drawn node";
    EXPECT_FALSE(collected({500, 600, 0, 100})) << "an invisible node's new rectangle";
    EXPECT_EQ(hidden->flags & kNodeDrawn, 0u);
    EXPECT_EQ(hidden->devBounds.xmin, 500) << "its bounds are still kept";
    EXPECT_TRUE(collected({1000, 1100, 0, 100})) << "an invisible clip layer";
}

TEST_F(BoundsPassTest, AnUnchangedSubtreeIsNotVisited)
{
    CountingNode* quiet = square(0, 0);
    CountingNode* quietChild = square(0, 0, quiet);
    CountingNode* busy = square(0, 0);
    CountingNode* leaf = square(0, 0, busy);
    runPass();
    const int before = quietChild->computed;
    leaf->matrix.tx = 50;
    leaf->setModified(kNodeChanged);
    EXPECT_NE(busy->flags & kNodeDescendantChanged, 0u);
    runPass();
    EXPECT_EQ(quiet->computed + quietChild->computed, 1 + before);
    EXPECT_EQ(busy->computed, 1) << "only passed through";
    EXPECT_EQ(leaf->computed, 2);
    EXPECT_EQ(leaf->devBounds.xmin, 50);
    EXPECT_EQ(busy->flags & kNodeDescendantChanged, 0u);

    // Nothing marked: the pass leaves at the root.
    runPass();
    EXPECT_EQ(leaf->computed, 2);
}

} // namespace
} // namespace vello
