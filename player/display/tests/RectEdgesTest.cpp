// Rectangle edges, single edges, clip colours, the edge builders' set-up for a display
// list and the edge-list queries of the drawing fast paths.
#include "player/bitmaps/SBitmapCore.h"
#include "player/display/DisplayList.h"
#include "player/display/RectEdges.h"
#include "player/display/SObject.h"

#include "DisplayTestFixture.h"

#include "render/software/RColor.h"
#include "render/software/tests/RasterScene.h"

#include <gtest/gtest.h>

#include <vector>

namespace vello {
namespace {

using render::RColor;
using render::REdge;
using render::SRECT;

class RectEdgesTest : public test::DisplayTest {
protected:
    RectEdgesTest() { list = DisplayList::create(nullptr, gc()); }
    ~RectEdgesTest() override { delete list; }

    static std::vector<REdge> edgesOf(const REdge* head)
    {
        std::vector<REdge> out;
        for (; head; head = head->next)
            out.push_back(*head);
        return out;
    }
    static REdge upright(int32_t x, int32_t y0, int32_t y2)
    {
        REdge e;
        e.x0 = e.x1 = e.x2 = int16_t(x);
        e.y0 = int16_t(y0);
        e.y2 = int16_t(y2);
        e.y1 = int16_t((y0 + y2) / 2);
        e.isLine = 1;
        return e;
    }

    DisplayList* list;
};

TEST_F(RectEdgesTest, ARectangleIsItsTwoUprightSides)
{
    MATRIX identity;
    RColor colour(nullptr, true);
    REdge* head = nullptr;
    const size_t before = player().m_fixedAlloc.itemsInUse();
    DisplayList::addRectEdges(SRECT{10, 90, 20, 60}, identity, &colour, nullptr, &head, &player(), nullptr);
    const std::vector<REdge> edges = edgesOf(head);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(player().m_fixedAlloc.itemsInUse(), before + 2);
    for (const REdge& e : edges) {
        EXPECT_TRUE(isVerticalLine(e));
        EXPECT_EQ(e.kind, 2);
        EXPECT_EQ(e.colour0, &colour);
        EXPECT_EQ(e.y0, 20);
        EXPECT_EQ(e.y2, 60);
    }
    EXPECT_EQ(edges[0].direction, -edges[1].direction);
    DisplayList::releaseEdges(nullptr, head);
    EXPECT_EQ(player().m_fixedAlloc.itemsInUse(), before);
}

TEST_F(RectEdgesTest, AScaledBitmapRectangleSnapsOutwardsUnlessRotated)
{
    // A 4 x 1 lossless bitmap (format 5, its header enough here).
    const std::vector<uint8_t> lossless = {0x3f, 0x05, 4, 0, 0, 0, 7, 0, 1, 1};
    SCharacter* record = allocCharacter(7, nullptr);
    record->type = CharacterType::Bitmap;
    record->data = lossless.data();
    record->length = int32_t(lossless.size());
    record->area.bitmap.core = createBitmapCore(record);
    SBitmapCore* bitmap = record->area.bitmap.core;
    render::testing::Scene scene(2);
    list->stageRaster = &scene.raster;
    MATRIX twice;
    render::matrixSetScaleFixed(0x20000, 0x20000, &twice);
    RColor fill(&scene.raster, false);
    fill.setBitmap(ColorTransform{}, bitmap, twice, false, true);
    struct Case {
        const char* name;
        int32_t degrees;
        std::vector<int32_t> xs;
        int32_t top;
        int32_t bottom;
    };
    const Case cases[] = {
        {"unrotated", 0, {4, 96}, 2, 48},
        {"rotated a quarter turn", 90, {-47, -3}, 5, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MATRIX m;
        if (c.degrees)
            render::matrixSetRotationDegrees(float(c.degrees), &m);
        REdge* head = nullptr;
        DisplayList::addRectEdges(SRECT{5, 95, 3, 47}, m, &fill, list, &head, &player(), bitmap);
        std::vector<int32_t> xs;
        for (const REdge& e : edgesOf(head)) {
            xs.push_back(e.x0);
            EXPECT_NEAR(e.y0, c.top, 1);
            EXPECT_NEAR(e.y2, c.bottom, 1);
        }
        std::sort(xs.begin(), xs.end());
        ASSERT_EQ(xs.size(), 2u);
        EXPECT_NEAR(xs[0], c.xs[0], 1);
        EXPECT_NEAR(xs[1], c.xs[1], 1);
        DisplayList::releaseEdges(nullptr, head);
    }
    list->stageRaster = nullptr;
    destroyCharacter(record);
}

TEST_F(RectEdgesTest, SnappedSidesMoveInwardsOntoTheStep)
{
    struct Case {
        const char* name;
        REdge first;
        REdge second;
        std::vector<int32_t> want; // first x, second x, top, bottom
    };
    const Case cases[] = {
        {"far apart: inwards", upright(5, 3, 47), upright(95, 3, 47), {6, 94, 4, 46}},
        {"reversed order", upright(95, 3, 47), upright(5, 3, 47), {94, 6, 4, 46}},
        {"within four steps: x kept", upright(5, 3, 47), upright(11, 3, 47), {5, 11, 4, 46}},
        {"short: y kept", upright(5, 3, 9), upright(95, 3, 9), {6, 94, 3, 9}},
        {"unequal rows: nothing", upright(5, 3, 47), upright(95, 5, 47), {5, 95, 3, 47}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REdge first = c.first;
        REdge second = c.second;
        first.next = &second;
        snapRectEdges(&first, 2);
        EXPECT_EQ((std::vector<int32_t>{first.x0, second.x0, first.y0, first.y2}), c.want);
        EXPECT_EQ(first.x0, first.x2);
    }
}

TEST_F(RectEdgesTest, LineWidthsNeedTheirFlag)
{
    EXPECT_EQ(lineWidthFor(100, 0), 0);
    EXPECT_EQ(lineWidthFor(100, 0x20), 256);
    EXPECT_EQ(lineWidthFor(1000, 0x20), 1000);
    EXPECT_EQ(lineWidthFor(70000, 0x20), 65535);
}

TEST_F(RectEdgesTest, MasksAreRectanglesWhenTheirEdgesAreTwoUprights)
{
    SObject* parent = newNode();
    SObject* node = newNode();
    adopt(parent, node);
    SObject* mask = newNode();
    mask->flags |= kNodeIsMask;
    RColor clip(nullptr, true);
    clip.setKind(RColor::kClip);
    clip.m_clipParent = reinterpret_cast<RColor*>(render::kClipChainEnd);
    mask->colors = &clip;
    REdge sides[2] = {upright(0, 0, 100), upright(100, 0, 100)};
    sides[0].next = &sides[1];
    REdge round[2] = {upright(0, 0, 100), upright(100, 0, 100)};
    round[0].next = &round[1];
    round[1].isLine = 0;

    EXPECT_TRUE(node->masksAreRectangles(nullptr)) << "no clip";
    EXPECT_FALSE(node->masksAreRectangles(&clip)) << "no node masked by it";
    parent->setMaskLink(mask);
    mask->edges = sides;
    EXPECT_TRUE(node->masksAreRectangles(&clip)) << "the parent's rectangular mask";
    mask->edges = round;
    EXPECT_FALSE(node->masksAreRectangles(&clip)) << "a curved mask";
    mask->edges = sides;
    SObject* child = newNode();
    adopt(node, child);
    EXPECT_FALSE(node->masksAreRectangles(&clip)) << "a node with children";

    parent->setMaskLink(nullptr);
    mask->edges = nullptr;
    mask->colors = nullptr;
}

TEST_F(RectEdgesTest, EdgeListBoundsCoverTheSubtree)
{
    SObject* node = newNode();
    SObject* child = newNode();
    adopt(node, child);
    REdge own = upright(10, 20, 30);
    REdge below = upright(-5, 25, 80);
    node->edges = &own;
    child->edges = &below;
    SRECT out;
    render::rectSetEmpty(&out);
    node->edgeListBounds(&out);
    EXPECT_EQ(out.xmin, -5);
    EXPECT_EQ(out.xmax, 10);
    EXPECT_EQ(out.ymin, 20);
    EXPECT_EQ(out.ymax, 80);
    node->edges = nullptr;
    child->edges = nullptr;
}

TEST_F(RectEdgesTest, BuildersForAListTakeTheItemsAndTheStageSampleFactor)
{
    render::testing::Scene scene(4);
    list->stageRaster = &scene.raster;
    player().version().setCurrentSwfVersion(9);
    render::EdgeBuilder builder;
    REdge* head = nullptr;
    initEdgeBuilder(&builder, &player(), list, &head);
    EXPECT_EQ(builder.level, 9);
    EXPECT_EQ(builder.sampleFactor(), 4);
    RColor colour(&scene.raster, false);
    builder.setFill(&colour, nullptr, 1);
    render::CURVE c;
    render::curveSetLine(&c, {0, 0}, {0, 100});
    const size_t before = player().m_fixedAlloc.itemsInUse();
    builder.addCurve(c);
    EXPECT_EQ(player().m_fixedAlloc.itemsInUse(), before + 1);
    DisplayList::releaseEdges(nullptr, head);

    RColor* colours = nullptr;
    RColor* clip = DisplayList::newClipColour(list, &colours);
    EXPECT_EQ(colours, clip);
    EXPECT_EQ(clip->m_kind, RColor::kClip);
    EXPECT_EQ(clip->m_blend, 1);
    DisplayList::releaseColours(list, colours);
    list->stageRaster = nullptr;
}

} // namespace
} // namespace vello
