// The edge builder: orientation, splitting, clamping into 16 bits, straight marking and
// the colour bounds of its measuring modes.
#include "render/software/EdgeBuilder.h"

#include "render/software/RColor.h"

#include "EdgeLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using render::CURVE;
using render::EdgeBuilder;
using render::EdgePool;
using render::RColor;
using render::REdge;
using render::SPOINT;
using render::SRECT;
using render::testing::edgesOf;

CURVE line(SPOINT p, SPOINT q)
{
    CURVE c;
    render::curveSetLine(&c, p, q);
    return c;
}

CURVE curve(SPOINT p, SPOINT c, SPOINT q)
{
    CURVE out;
    render::curveSet(&out, p, c, q);
    return out;
}

struct Built {
    EdgePool pool;
    REdge* head = nullptr;
    EdgeBuilder builder;
    RColor colour{nullptr, true};

    explicit Built(int32_t level = 10, size_t limit = SIZE_MAX)
        : pool(limit)
    {
        builder.init(level, &pool, nullptr, &head);
        builder.setFill(&colour, nullptr, 1);
    }
    std::vector<REdge> add(const CURVE& c)
    {
        builder.addCurve(c);
        return edgesOf(head);
    }
};

TEST(EdgeBuilder, SegmentsBecomeDownwardSixteenBitEdges)
{
    struct Case {
        const char* name;
        CURVE segment;
        int32_t level;
        std::vector<std::vector<int32_t>> edges; // x0 y0 x1 y1 x2 y2 isLine direction
    };
    const Case cases[] = {
        {"an upward line is reversed", line({0, 100}, {0, 0}), 10, {{0, 0, 0, 50, 0, 100, 1, -1}}},
        {"a horizontal line adds nothing", line({0, 5}, {300, 5}), 10, {}},
        {"a control 2 above the start is flattened onto it", curve({0, 10}, {40, 8}, {80, 60}), 10,
         {{0, 10, 40, 10, 80, 60, 0, 1}}},
        {"a line of 300 rows stays whole", line({0, 0}, {0, 300}), 10, {{0, 0, 0, 150, 0, 300, 1, 1}}},
        {"a curve of 300 rows is halved", curve({0, 0}, {0, 150}, {0, 300}), 10,
         {{0, 150, 0, 225, 0, 300, 1, 1}, {0, 0, 0, 75, 0, 150, 1, 1}}},
        {"a control within one unit of the chord is straight", curve({0, 0}, {11, 50}, {20, 100}), 10,
         {{0, 0, 11, 50, 20, 100, 1, 1}}},
        {"a control two units off the chord is a curve", curve({0, 0}, {12, 50}, {20, 100}), 10,
         {{0, 0, 12, 50, 20, 100, 0, 1}}},
        {"an extremum splits into two monotone halves", curve({0, 0}, {50, 100}, {100, 0}), 10,
         {{100, 0, 75, 50, 50, 50, 0, -1}, {0, 0, 25, 50, 50, 50, 0, 1}}},
        {"a wide curve is halved from SWF 8 on", curve({0, 0}, {250, 10}, {500, 20}), 8,
         {{250, 10, 375, 15, 500, 20, 1, 1}, {0, 0, 125, 5, 250, 10, 1, 1}}},
        {"and kept whole before", curve({0, 0}, {250, 10}, {500, 20}), 7, {{0, 0, 250, 10, 500, 20, 1, 1}}},
        {"a segment right of the grid becomes a vertical at its edge", line({40000, 10}, {41000, 110}), 10,
         {{32639, 10, 32639, 60, 32639, 110, 1, 1}}},
        {"above the grid it is dropped", line({0, -40000}, {10, -39000}), 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Built built(c.level);
        const std::vector<REdge> edges = built.add(c.segment);
        ASSERT_EQ(edges.size(), c.edges.size());
        for (size_t i = 0; i < edges.size(); ++i) {
            const REdge& e = edges[i];
            const std::vector<int32_t> got = {e.x0, e.y0, e.x1, e.y1, e.x2, e.y2, e.isLine, e.direction};
            EXPECT_EQ(got, c.edges[i]) << "edge " << i;
            EXPECT_EQ(e.colour0, &built.colour);
            EXPECT_EQ(e.kind, 1);
        }
    }
}

// The rows [y0, y2) the edges cover, merged; true when they are one run from `top` to
// `bottom` (or beyond it, with `orBeyond`).
bool coversWithoutGap(std::vector<REdge> edges, int32_t top, int32_t bottom, bool orBeyond = false)
{
    std::sort(edges.begin(), edges.end(), [](const REdge& a, const REdge& b) { return a.y0 < b.y0; });
    int32_t reached = top;
    for (const REdge& e : edges) {
        if (e.y0 > reached)
            return false;
        reached = std::max<int32_t>(reached, e.y2);
    }
    return !edges.empty() && edges.front().y0 == top && (reached == bottom || (orBeyond && reached > bottom));
}

TEST(EdgeBuilder, LongSegmentsKeepEveryRowAcrossTheGridEdge)
{
    {
        SCOPED_TRACE("(0, 0) to (100000, 400)");
        Built built;
        const std::vector<REdge> edges = built.add(line({0, 0}, {100000, 400}));
        EXPECT_TRUE(coversWithoutGap(edges, 0, 400));
        for (const REdge& e : edges)
            EXPECT_LE(e.x2, 32639);
    }
    {
        SCOPED_TRACE("a vertical right of the grid, taller than it");
        Built built;
        const std::vector<REdge> edges = built.add(line({40000, -40000}, {40000, 40000}));
        EXPECT_TRUE(coversWithoutGap(edges, -32640, 32639));
        for (const REdge& e : edges)
            EXPECT_TRUE(e.x0 == 32639 && e.x2 == 32639);
    }
    {
        SCOPED_TRACE("a curve reaching far outside");
        Built built;
        const std::vector<REdge> edges = built.add(curve({0, 0}, {90000, 20000}, {0, 40000}));
        EXPECT_TRUE(coversWithoutGap(edges, 0, 32639, true));
        for (const REdge& e : edges)
            EXPECT_TRUE(e.y0 <= e.y1 && e.y1 <= e.y2);
    }
}

TEST(EdgeBuilder, AnExhaustedAllocatorDropsTheRest)
{
    Built built(10, 3);
    const std::vector<REdge> edges = built.add(curve({0, 0}, {0, 1000}, {0, 2000}));
    EXPECT_EQ(edges.size(), 3u);
}

TEST(EdgeBuilder, MeasuringModesGatherColourBounds)
{
    struct Case {
        const char* name;
        uint32_t mode;
        bool edges;
        bool gradientFill;
        bool gradientSecond;
        bool solidFill;
    };
    const Case cases[] = {
        {"measure only", EdgeBuilder::kMeasureMode, false, true, false, false},
        {"mapped", EdgeBuilder::kMappedMode, true, false, true, false},
        {"every colour", EdgeBuilder::kAllFillBounds, true, true, false, true},
        {"none", 0, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdgePool pool;
        REdge* head = nullptr;
        RColor gradient(nullptr, true);
        gradient.setKind(RColor::kGradient);
        RColor solid(nullptr, true);
        EdgeBuilder builder;
        builder.init(10, &pool, nullptr, &head);
        builder.mode = c.mode;
        render::MATRIX halve;
        render::matrixSetScaleFixed(0x8000, 0x8000, &halve);
        builder.setMatrix(halve);
        builder.setFill(&gradient, &solid, 0);
        builder.addCurve(curve({10, 20}, {40, 60}, {100, 200}));
        EXPECT_EQ(head != nullptr, c.edges);
        const SRECT expected{5, 50, 10, 100};
        const auto check = [&](const SRECT& r, bool set) {
            if (set) {
                EXPECT_EQ(r.xmin, expected.xmin);
                EXPECT_EQ(r.xmax, expected.xmax);
                EXPECT_EQ(r.ymin, expected.ymin);
                EXPECT_EQ(r.ymax, expected.ymax);
            } else {
                EXPECT_TRUE(render::rectIsEmpty(r));
            }
        };
        check(gradient.m_bounds[RColor::kFillBounds], c.gradientFill);
        check(gradient.m_bounds[RColor::kSecondBounds], c.gradientSecond);
        check(solid.m_bounds[RColor::kFillBounds], c.solidFill);
        check(solid.m_bounds[RColor::kSecondBounds], false);
    }
}

} // namespace
