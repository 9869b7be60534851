// The replay of drawing commands into edges and colours: fills closed back to their
// start, line styles each stroking with a clone of their colour in command order, the
// line colour's transform and premultiplication, line widths by scale mode, timeline
// masks filling with one clip colour, and the bounds by SWF version.
#include "player/display/GraphicsData.h"

#include "player/display/TransformBlock.h"

#include "render/software/RColor.h"

#include "GraphicsTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

using render::RColor;
using render::REdge;
using render::SRECT;

bool isDiagonal(const REdge& e)
{
    return e.x0 != e.x2 && e.y0 != e.y2;
}

class GraphicsReplayTest : public test::GraphicsTest {};

TEST_F(GraphicsReplayTest, AFillIsClosedBackToItsStartBeforeTheNextFill)
{
    struct Case {
        const char* name;
        // Appends the triangle's sides after moveTo(0, 0) and beginFill.
        void (*sides)(GraphicsData*);
        size_t redEdges;
    };
    const Case cases[] = {
        // Two sides drawn, the diagonal back to (0, 0) added; the top side is level and
        // makes no edge.
        {"closed by the next fill",
         [](GraphicsData* d) {
             d->lineTo(100, 0, true);
             d->lineTo(100, 100, true);
         },
         2},
        // Back at the start by a line: no closing edge on top of it (two would cancel).
        {"a line back to the start",
         [](GraphicsData* d) {
             d->lineTo(100, 0, true);
             d->lineTo(100, 100, true);
             d->lineTo(0, 0, false);
         },
         2},
        {"no segments", [](GraphicsData*) {}, 0},
    };
    for (const Case& c : cases) {
        GraphicsData* data = drawing();
        data->beginFill(0xff0000, 100, false);
        data->moveTo(0, 0, false);
        c.sides(data);
        data->endFill();
        data->beginFill(0x0000ff, 100, false);
        data->moveTo(500, 500, false);
        data->lineTo(600, 600, true);
        replay(data);
        const std::vector<RColor*> colours = coloursOf(data->owner());
        ASSERT_EQ(colours.size(), 2u) << c.name;
        const std::vector<REdge*> red = edgesOf(data->owner(), colours[0]);
        EXPECT_EQ(red.size(), c.redEdges) << c.name;
        if (c.redEdges) {
            EXPECT_TRUE(isDiagonal(*red[0]) || isDiagonal(*red[1])) << c.name;
        }
        // The second fill's one line is closed at the end of the list.
        EXPECT_EQ(edgesOf(data->owner(), colours[1]).size(), 2u) << c.name;
    }
}

TEST_F(GraphicsReplayTest, EachLineStyleStrokesWithItsOwnCloneInCommandOrder)
{
    GraphicsData* data = drawing();
    const uint32_t lineColours[] = {0xff0000, 0x00ff00, 0x0000ff};
    int32_t x = 0;
    for (uint32_t colour : lineColours) {
        data->lineStyle(2, colour, 100, false, 0, 0);
        data->moveTo(x, 0, false);
        data->lineTo(x, 1000, true);
        x += 500;
    }
    replay(data);
    const std::vector<RColor*> colours = coloursOf(data->owner());
    ASSERT_EQ(colours.size(), 3u);
    for (size_t i = 0; i < colours.size(); ++i) {
        EXPECT_EQ(colours[i]->m_order, i);
        const render::RPixel& lanes = colours[i]->m_colour;
        EXPECT_EQ(uint32_t(lanes.r) << 16 | uint32_t(lanes.g) << 8 | lanes.b, lineColours[i]) << i;
        const std::vector<REdge*> edges = edgesOf(data->owner(), colours[i]);
        ASSERT_FALSE(edges.empty()) << i;
        for (const REdge* edge : edges)
            EXPECT_LT(std::abs(edge->x0 - int32_t(500 * i)), 100) << "stroke " << i;
    }
}

TEST_F(GraphicsReplayTest, ALineColourBelowFullAlphaIsPremultipliedAndBlended)
{
    struct Case {
        float alpha;
        render::RPixel lanes;
        uint8_t blend;
    };
    // 0xFF8040 at 50%: alpha 25,500 / 2 / 100 = 127, each channel c × 128 >> 8.
    for (const Case& c : {Case{50, {32, 64, 127, 127}, 1}, Case{100, {0x40, 0x80, 0xff, 255}, 0}}) {
        GraphicsData* data = drawing();
        data->lineStyle(2, 0xff8040, c.alpha, false, 0, 0);
        data->lineTo(100, 100, true);
        replay(data);
        const std::vector<RColor*> colours = coloursOf(data->owner());
        ASSERT_EQ(colours.size(), 1u);
        EXPECT_EQ(colours[0]->m_colour, c.lanes) << "alpha " << c.alpha;
        EXPECT_EQ(colours[0]->m_blend, c.blend) << "alpha " << c.alpha;
    }
}

TEST_F(GraphicsReplayTest, ALineThatScalesByNoneKeepsItsWidthUnderAScaledNode)
{
    GraphicsData* data = drawing();
    struct Case {
        const char* name;
        uint16_t flags;
        bool scales;
    };
    for (const Case& c : {Case{"none", 6, false}, Case{"normal", 0, true}}) {
        int32_t plain[2];
        int32_t scaled[2];
        setGraphicsLineWidth(nullptr, 100, c.flags, state(1), data->owner(), plain);
        setGraphicsLineWidth(nullptr, 100, c.flags, state(3), data->owner(), scaled);
        EXPECT_EQ(scaled[0], c.scales ? 3 * plain[0] : plain[0]) << c.name;
        EXPECT_EQ(scaled[1], scaled[0]) << c.name;
    }
}

TEST_F(GraphicsReplayTest, ATimelineMaskFillsWithOneClipColourAndNoLines)
{
    GraphicsData* data = drawing();
    data->owner()->setClipDepth(5);
    data->lineStyle(2, 0, 100, false, 0, 0);
    data->beginFill(0xff0000, 100, false);
    data->moveTo(0, 0, false);
    data->lineTo(0, 100, true);
    data->lineTo(100, 100, true);
    data->beginFill(0x00ff00, 100, false);
    data->moveTo(200, 0, false);
    data->lineTo(200, 100, true);
    data->lineTo(300, 100, true);
    // Paths and triangles cut with the same colour: each would otherwise fill with a
    // clone, and a mask cuts with its colour list's first colour alone.
    const int32_t commands[] = {1, 2, 2};
    const double coordinates[] = {20, 0, 20, 5, 25, 5};
    data->drawPath(commands, 3, coordinates, 6, 2);
    const double vertices[] = {30, 0, 30, 5, 35, 5};
    data->drawTriangles(vertices, 6, nullptr, 0, nullptr, 0, 0);
    replay(data);
    const std::vector<RColor*> colours = coloursOf(data->owner());
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0]->m_kind, RColor::kClip);
    EXPECT_EQ(edgesOf(data->owner()).size(), edgesOf(data->owner(), colours[0]).size());
    EXPECT_EQ(edgesOf(data->owner()).size(), 8u);
}

TEST_F(GraphicsReplayTest, BelowSwf10TheBoundsLeaveOutDrawPaths)
{
    for (int version : {9, 10}) {
        GraphicsData* data = drawing(version);
        data->beginFill(0xff0000, 100, false);
        const int32_t commands[] = {1, 2, 2, 2};
        const double coordinates[] = {10, 10, 60, 10, 60, 60, 10, 60};
        data->drawPath(commands, 4, coordinates, 8, 1);
        TransformBlock identity = state();
        SRECT out;
        SObject::computeRenderedBounds(data, identity, &out);
        const std::string name = "version " + std::to_string(version);
        if (version == 9) {
            EXPECT_TRUE(render::rectIsEmpty(out)) << name;
        } else {
            EXPECT_EQ(out.xmin, 200) << name;
            EXPECT_EQ(out.xmax, 1200) << name;
            EXPECT_EQ(out.ymin, 200) << name;
            EXPECT_EQ(out.ymax, 1200) << name;
        }
        EXPECT_EQ(data->owner()->colors, nullptr) << "the measuring colours are gone, " << name;
        EXPECT_EQ(data->owner()->edges, nullptr) << name;
    }
    // Lines and curves count in both.
    GraphicsData* data = drawing(9);
    data->lineStyle(1, 0, 100, false, 0, 0);
    data->moveTo(0, 0, false);
    data->curveTo(500, 1000, 1000, 0);
    TransformBlock identity = state();
    SRECT out;
    SObject::computeRenderedBounds(data, identity, &out);
    EXPECT_LE(out.xmin, 0);
    EXPECT_GE(out.xmax, 1000);
    EXPECT_GE(out.ymax, 500);
    EXPECT_LT(out.ymax, 600) << "the curve as drawn, not its control point";
}

} // namespace
} // namespace vello
