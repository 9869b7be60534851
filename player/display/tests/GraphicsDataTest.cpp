// The drawing command list: what each appender stores, the bounds the list keeps as
// commands arrive (by SWF version, with the stroke margins), draw paths sharing one
// placeholder, the buffer's growth and reuse, and copies that draw and measure as their
// source does.
#include "player/display/GraphicsData.h"

#include "GraphicsTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

namespace vello {
namespace {

using render::SRECT;

using test::expectRect;

class GraphicsDataTest : public test::GraphicsTest {};

TEST_F(GraphicsDataTest, AppendersClampWidthsAndAlphas)
{
    GraphicsData* data = drawing();
    struct Width {
        int32_t thickness;
        uint16_t twips;
    };
    for (const Width& c : {Width{-3, 0}, Width{300, 5100}, Width{2, 40}}) {
        data->lineStyle(c.thickness, 0x123456, 50, false, 0, 0);
        const GraphicsRecord r = lastRecord(*data);
        EXPECT_EQ(r.code(), GraphicsRecord::kLineStyle);
        EXPECT_EQ(r.lineWidth(), c.twips) << "thickness " << c.thickness;
        EXPECT_EQ(r.lineAlpha(), 12750);
        EXPECT_EQ(r.lineColour(), 0x123456u);
    }
    struct Alpha {
        float percent;
        uint16_t stored;
    };
    for (const Alpha& c : {Alpha{150, 25500}, Alpha{-1, 0}, Alpha{40, 10200}}) {
        data->beginFill(0xff00ff00, c.percent, false);
        const GraphicsRecord r = lastRecord(*data);
        EXPECT_EQ(r.fillAlpha(), c.stored) << "alpha " << c.percent;
        EXPECT_EQ(r.fillColour(), 0x00ff00u) << "the colour keeps its low 24 bits";
    }
    // Only a mitre join has a mitre factor, at least 1.0.
    data->lineStyle(1, 0, 100, false, 0x20, 100);
    EXPECT_EQ(lastRecord(*data).miterFactor(), 256);
    data->lineStyle(1, 0, 100, false, 0x10, 1024);
    EXPECT_EQ(lastRecord(*data).miterFactor(), 0);
    EXPECT_EQ(data->largestMiterFactor(), 256);
}

TEST_F(GraphicsDataTest, GradientsOfTooManyStopsOrRatiosPast255AreDropped)
{
    GraphicsData* data = drawing();
    const uint32_t colours[17] = {0xff0000, 0x00ff00};
    float alphas[17] = {150, -20};
    int32_t ratios[17] = {0, 255};
    MATRIX m;
    data->beginGradientFill(true, 17, colours, alphas, ratios, m, false, 0, false);
    int32_t badRatios[2] = {0, 256};
    data->beginGradientFill(true, 2, colours, alphas, badRatios, m, false, 0, false);
    EXPECT_EQ(data->commandCount(), 0u);

    data->beginGradientFill(false, 2, colours, alphas, ratios, m, false, 0x200, true);
    ASSERT_EQ(data->commandCount(), 1u);
    EXPECT_EQ(alphas[0], 100) << "clamped in place";
    EXPECT_EQ(alphas[1], 0);
    const GraphicsRecord r = lastRecord(*data);
    EXPECT_FALSE(r.linear());
    EXPECT_TRUE(r.lineFlag());
    EXPECT_EQ(r.gradientOptions(), 0x200u);
    EXPECT_EQ(r.gradient()->count, 2);
    EXPECT_EQ(r.gradient()->colours[0], 0xffff0000u);
    EXPECT_EQ(r.gradient()->colours[1], 0x0000ff00u);
}

TEST_F(GraphicsDataTest, SegmentsGrowTheBoundsByTheirLineMargins)
{
    struct Case {
        const char* name;
        uint16_t flags;
        int32_t margin;
    };
    // Width 100 twips: a mitre of limit 3 reaches 100 × (768 + 256) / 512, a round joint
    // half the width.
    for (const Case& c : {Case{"mitre", 0x20, 200}, Case{"round", 0, 50}}) {
        GraphicsData* data = drawing();
        data->lineStyle(5, 0, 100, false, c.flags, 768);
        data->moveTo(0, 0, false);
        data->lineTo(1000, 0, true);
        expectRect(data->geometryBounds(), {0, 1000, 0, 0}, c.name);
        expectRect(data->strokeBounds(), {-c.margin, 1000 + c.margin, -c.margin, c.margin}, c.name);
        EXPECT_EQ(data->miterFlag(), c.flags == 0x20) << c.name;
    }
}

TEST_F(GraphicsDataTest, ASwf7CurveIsBoundedByItsControlPoint)
{
    struct Case {
        int version;
        SRECT geometry;
        SRECT strokes;
    };
    const Case cases[] = {
        // The control point's rectangle, grown by the whole width; both bounds the same.
        {7, {-40, 1040, -40, 1040}, {-40, 1040, -40, 1040}},
        // The curve's own extremes, grown by half the width.
        {8, {0, 1000, 0, 500}, {-20, 1020, -20, 520}},
    };
    for (const Case& c : cases) {
        GraphicsData* data = drawing(c.version);
        data->lineStyle(2, 0, 100, false, 0, 0);
        data->moveTo(0, 0, false);
        data->curveTo(500, 1000, 1000, 0);
        const std::string name = "version " + std::to_string(c.version);
        expectRect(data->geometryBounds(), c.geometry, name);
        expectRect(data->strokeBounds(), c.strokes, name);
    }
}

TEST_F(GraphicsDataTest, DrawPathsOfOneWindingShareOnePlaceholder)
{
    GraphicsData* data = drawing();
    const int32_t commands[] = {1, 2, 2};
    const double coordinates[] = {0, 0, 10, 0, 10, 10};
    data->drawPath(commands, 3, coordinates, 6, 1);
    data->drawPath(commands, 3, coordinates, 6, 1);
    data->drawPath(commands, 3, coordinates, 6, 2);
    EXPECT_EQ(codesOf(*data), (std::vector<int>{2, 9, 9, 2, 9}));
    std::vector<bool> marks;
    std::vector<bool> placeholders;
    for (GraphicsRecord r(data->begin()); r.words() < data->end(); r = r.next()) {
        if (r.code() == GraphicsRecord::kDrawPath)
            marks.push_back(r.continuation());
        if (r.code() == GraphicsRecord::kMoveTo)
            placeholders.push_back(r.placeholder());
    }
    EXPECT_EQ(marks, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(placeholders, (std::vector<bool>{true, true}));
    // Each path's data ends with a move to (0, 0); fewer than two coordinates or no
    // command append nothing.
    EXPECT_EQ(data->vectorData()->ints.count, 12u);
    EXPECT_EQ(data->vectorData()->coords.count, 24u);
    EXPECT_EQ(data->vectorData()->coords.data[6], 0.0f);
    EXPECT_EQ(data->vectorData()->coords.data[2], 200.0f) << "pixels become twips";
    data->drawPath(commands, 3, coordinates, 1, 1);
    data->drawPath(commands, 0, coordinates, 6, 1);
    EXPECT_EQ(data->commandCount(), 5u);
    expectRect(data->geometryBounds(), {0, 200, 0, 200}, "the paths' bounds");
}

TEST_F(GraphicsDataTest, TheBufferStartsAt280WordsAndIsKeptByClear)
{
    GraphicsData* data = drawing();
    EXPECT_EQ(data->capacity(), 0u) << "a new list allocates nothing";
    data->moveTo(0, 0, false);
    EXPECT_EQ(data->capacity(), GraphicsData::kFirstCapacity);
    // 280 words take 93 moves of three words; the 94th grows by half.
    for (int i = 1; i < 93; ++i)
        data->moveTo(i, i, false);
    EXPECT_EQ(data->capacity(), 280u);
    data->moveTo(0, 0, false);
    EXPECT_EQ(data->capacity(), 420u);

    uint32_t* const buffer = data->begin();
    data->lineStyle(3, 0, 100, false, 0x20, 768);
    data->lineTo(100, 100, true);
    data->clear(true);
    EXPECT_EQ(data->commandCount(), 0u);
    EXPECT_TRUE(render::rectIsEmpty(data->strokeBounds()));
    EXPECT_FALSE(data->miterFlag());
    EXPECT_EQ(data->largestMiterFactor(), 0);
    data->lineTo(100, 100, true);
    EXPECT_EQ(data->begin(), buffer) << "the next append reuses the buffer";
    EXPECT_EQ(data->capacity(), 420u);
    expectRect(data->strokeBounds(), {0, 100, 0, 100}, "from the origin again");
}

TEST_F(GraphicsDataTest, ACopyDrawsAndMeasuresAsItsSource)
{
    GraphicsData* source = drawing();
    const uint32_t colours[2] = {0xff0000, 0x0000ff};
    float alphas[2] = {100, 50};
    const int32_t ratios[2] = {0, 255};
    MATRIX m;
    source->beginGradientFill(true, 2, colours, alphas, ratios, m, false, 0, false);
    source->lineStyle(4, 0x102030, 100, false, 0x20, 768);
    source->moveTo(100, 100, false);
    source->curveTo(400, 0, 800, 300);
    source->lineTo(200, 900, true);
    const int32_t commands[] = {1, 2, 2, 2};
    const double coordinates[] = {0, 0, 30, 0, 30, 30, 0, 30};
    source->drawPath(commands, 4, coordinates, 8, 2);
    source->drawPath(commands, 4, coordinates, 8, 2);
    source->endFill();

    GraphicsData* copied = GraphicsData::copy(*source, typed(CharacterType::Shape));
    copied->owner()->setGraphicsData(copied);
    render::matrixIdentity(&copied->owner()->matrix, render::MatrixForm::kFixed);
    EXPECT_EQ(codesOf(*copied), codesOf(*source));
    expectRect(copied->strokeBounds(), source->strokeBounds(), "stroke bounds");
    expectRect(copied->geometryBounds(), source->geometryBounds(), "geometry bounds");
    EXPECT_TRUE(copied->miterFlag());
    EXPECT_EQ(copied->largestMiterFactor(), source->largestMiterFactor());
    EXPECT_NE(lastRecord(*copied).words(), lastRecord(*source).words());

    replay(source);
    replay(copied);
    const std::vector<render::REdge*> ours = edgesOf(source->owner());
    const std::vector<render::REdge*> theirs = edgesOf(copied->owner());
    ASSERT_EQ(ours.size(), theirs.size());
    ASSERT_FALSE(ours.empty());
    const std::vector<render::RColor*> ourColours = coloursOf(source->owner());
    const std::vector<render::RColor*> theirColours = coloursOf(copied->owner());
    ASSERT_EQ(ourColours.size(), theirColours.size());
    const auto indexOf = [](const std::vector<render::RColor*>& list, const render::RColor* c) {
        return std::find(list.begin(), list.end(), c) - list.begin();
    };
    for (size_t i = 0; i < ours.size(); ++i) {
        const render::REdge& a = *ours[i];
        const render::REdge& b = *theirs[i];
        const std::string at = "edge " + std::to_string(i);
        EXPECT_EQ(std::tie(a.x0, a.y0, a.x1, a.y1, a.x2, a.y2, a.kind, a.direction),
                  std::tie(b.x0, b.y0, b.x1, b.y1, b.x2, b.y2, b.kind, b.direction))
            << at;
        EXPECT_EQ(indexOf(ourColours, a.colour0), indexOf(theirColours, b.colour0)) << at;
    }
    for (size_t i = 0; i < ourColours.size(); ++i) {
        EXPECT_EQ(ourColours[i]->m_kind, theirColours[i]->m_kind) << "colour " << i;
        EXPECT_EQ(ourColours[i]->m_order, theirColours[i]->m_order) << "colour " << i;
        EXPECT_EQ(ourColours[i]->m_colour, theirColours[i]->m_colour) << "colour " << i;
    }
}

} // namespace
} // namespace vello
