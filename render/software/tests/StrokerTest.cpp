// The path stroker on edge lists: joins, caps, dots, widths and hinting.
#include "render/software/Stroker.h"

#include "render/software/RColor.h"

#include "EdgeLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using render::CURVE;
using render::EdgePool;
using render::EdgeTargetSettings;
using render::RColor;
using render::REdge;
using render::SPOINT;
using render::SStroker;
using render::testing::edgesOf;
using render::testing::windingAcross;

constexpr uint16_t join(uint16_t style)
{
    return uint16_t(style << SStroker::kJoinShift);
}
constexpr uint16_t caps(uint16_t start, uint16_t end)
{
    return uint16_t(start << SStroker::kStartCapShift | end << SStroker::kEndCapShift);
}

struct Stroke {
    EdgePool pool;
    REdge* head = nullptr;
    EdgeTargetSettings settings;
    SStroker stroker;
    RColor colour{nullptr, true};

    explicit Stroke(uint16_t flags, int32_t width, int32_t factor = 4, uint16_t mitre = 768)
    {
        settings.sampleFactor = factor;
        render::strokerInit(&stroker, 10, &pool, &settings, &head, flags, mitre);
        render::strokerBeginPath(&stroker, width, &colour);
    }
    // A polyline stroked as one path.
    std::vector<REdge> path(const std::vector<SPOINT>& points)
    {
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            CURVE c;
            render::curveSetLine(&c, points[i], points[i + 1]);
            render::strokerAddSegment(&stroker, c);
        }
        render::strokerEndPath(&stroker);
        return edgesOf(head);
    }
};

int32_t curves(const std::vector<REdge>& edges)
{
    return int32_t(std::count_if(edges.begin(), edges.end(), [](const REdge& e) { return !e.isLine; }));
}

bool hasPoint(const std::vector<REdge>& edges, SPOINT p, int32_t within)
{
    for (const REdge& e : edges)
        for (SPOINT q : {SPOINT{e.x0, e.y0}, SPOINT{e.x2, e.y2}})
            if (std::abs(q.x - p.x) <= within && std::abs(q.y - p.y) <= within)
                return true;
    return false;
}

bool closedEverywhere(const std::vector<REdge>& edges)
{
    for (int32_t y = -200; y < 800; ++y)
        if (windingAcross(edges, y) != 0)
            return false;
    return true;
}

TEST(Stroker, MitreLimitDecidesWhetherSquareCornersStaySharp)
{
    // A closed square of side 400 at width 40: each corner's mitre is 40 sqrt 2 long.
    const std::vector<SPOINT> square = {{100, 100}, {500, 100}, {500, 500}, {100, 500}, {100, 100}};
    for (const auto& [limit, sharp] : {std::pair{768, true}, std::pair{256, false}}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        Stroke s(join(SStroker::kJoinMitre), 40, 4, uint16_t(limit));
        const std::vector<REdge> edges = s.path(square);
        EXPECT_TRUE(closedEverywhere(edges));
        for (SPOINT corner : {SPOINT{80, 80}, SPOINT{520, 80}, SPOINT{520, 520}, SPOINT{80, 520}})
            EXPECT_EQ(hasPoint(edges, corner, 1), sharp) << corner.x << "," << corner.y;
    }
}

TEST(Stroker, RoundArcsUseAQuarterCurvePerStartedFortyFiveDegrees)
{
    struct Case {
        const char* name;
        SPOINT p;
        SPOINT q;
        int32_t curves;
        size_t edges;
    };
    // Around (0, 0) at radius 200 (width 400): from p back to q. No piece spans more
    // than 256 rows, so each curve is one edge.
    const Case cases[] = {
        {"90 degrees", {0, 200}, {200, 0}, 2, 2},
        {"180 degrees", {0, 200}, {0, -200}, 4, 4},
        {"1 degree", {200, 3}, {200, 0}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stroke s(0, 400);
        render::strokeRoundArc(&s.stroker, c.p, c.q, {0, 0});
        const std::vector<REdge> edges = edgesOf(s.head);
        EXPECT_EQ(curves(edges), c.curves);
        EXPECT_EQ(edges.size(), c.edges);
        for (const REdge& e : edges) {
            // On the circle at the ends; the controls outside it.
            for (SPOINT end : {SPOINT{e.x0, e.y0}, SPOINT{e.x2, e.y2}})
                EXPECT_NEAR(std::hypot(end.x, end.y), 200, 2);
        }
    }
}

TEST(Stroker, CapsCloseTheBandUnlessTheyDrawNothing)
{
    struct Case {
        const char* name;
        uint16_t flags;
        bool closed;
    };
    const Case cases[] = {
        {"flat ends", caps(SStroker::kCapFlat, SStroker::kCapFlat), true},
        {"round ends", caps(SStroker::kCapRound, SStroker::kCapRound), true},
        {"square ends", caps(SStroker::kCapSquare, SStroker::kCapSquare), true},
        {"no end cap", caps(SStroker::kCapFlat, SStroker::kCapNone), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stroke s(c.flags, 40);
        EXPECT_EQ(closedEverywhere(s.path({{0, 0}, {400, 400}})), c.closed);
    }
}

TEST(Stroker, BitTenCapsAPathThatEndsAtItsStart)
{
    const std::vector<SPOINT> triangle = {{100, 100}, {500, 100}, {300, 400}, {100, 100}};
    const uint16_t style = uint16_t(join(SStroker::kJoinBevel) | caps(SStroker::kCapSquare, SStroker::kCapSquare));
    Stroke joined(style, 40);
    Stroke capped(uint16_t(style | SStroker::kNoClose), 40);
    const std::vector<REdge> joinedEdges = joined.path(triangle);
    const std::vector<REdge> cappedEdges = capped.path(triangle);
    EXPECT_TRUE(closedEverywhere(joinedEdges));
    EXPECT_TRUE(closedEverywhere(cappedEdges));
    // A square cap reaches half the width beyond the start along the first segment.
    EXPECT_TRUE(hasPoint(cappedEdges, {80, 80}, 1));
    EXPECT_FALSE(hasPoint(joinedEdges, {80, 80}, 1));
}

TEST(Stroker, WidthsFollowTheSampleFactorAndHinting)
{
    struct Case {
        int32_t requested;
        bool hinted;
        int32_t factor;
        int32_t width;
        bool wide;
    };
    const Case cases[] = {
        {2, false, 4, 4, true}, {6, true, 4, 4, true}, {6, false, 4, 6, true}, {3, true, 4, 4, true},
        {3, true, 2, 2, false}, {5, true, 2, 4, true}, {1, false, 1, 1, false}, {0, false, 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << (c.hinted ? " hinted" : "") << " at " << c.factor);
        Stroke s(c.hinted ? SStroker::kPixelHinting : 0, c.requested, c.factor);
        EXPECT_EQ(s.stroker.width, c.width);
        EXPECT_EQ(s.stroker.wide, c.wide);
    }
}

TEST(Stroker, HintingPutsOddPixelWidthsOnCentresAndEvenOnEdges)
{
    struct Case {
        int32_t width;
        std::vector<int32_t> xs;
        int32_t top;
        int32_t bottom;
    };
    // A horizontal line (1, 5) to (41, 5) at factor 4 with flat ends: the band's only
    // edges are its two ends.
    const Case cases[] = {
        {4, {2, 42}, 4, 8},
        {8, {0, 40}, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Stroke s(uint16_t(SStroker::kPixelHinting | caps(SStroker::kCapFlat, SStroker::kCapFlat)), c.width);
        const std::vector<REdge> edges = s.path({{1, 5}, {41, 5}});
        ASSERT_EQ(edges.size(), 2u);
        std::vector<int32_t> xs;
        for (const REdge& e : edges) {
            EXPECT_EQ(e.x0, e.x2);
            xs.push_back(e.x0);
            EXPECT_EQ(e.y0, c.top);
            EXPECT_EQ(e.y2, c.bottom);
        }
        std::sort(xs.begin(), xs.end());
        EXPECT_EQ(xs, c.xs);
    }
}

TEST(Stroker, APathOfOnePointIsADot)
{
    struct Case {
        const char* name;
        uint16_t flags;
        int32_t width;
        int32_t curves;
        size_t edges;
    };
    const Case cases[] = {
        {"round, wider than 4: two half arcs of four curves", caps(SStroker::kCapRound, SStroker::kCapRound), 40, 8, 8},
        {"round, width 4: two straight edges that cancel", caps(SStroker::kCapRound, SStroker::kCapRound), 4, 0, 2},
        {"square", caps(SStroker::kCapSquare, SStroker::kCapSquare), 40, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stroke s(c.flags, c.width);
        const std::vector<REdge> edges = s.path({{200, 200}, {200, 200}});
        EXPECT_EQ(curves(edges), c.curves);
        EXPECT_EQ(edges.size(), c.edges);
        EXPECT_TRUE(closedEverywhere(edges));
    }
    // The square's right side lies at x + width - width / 2 whatever the start cap.
    Stroke square(caps(SStroker::kCapFlat, SStroker::kCapSquare), 41);
    const std::vector<REdge> edges = square.path({{200, 200}, {200, 200}});
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0].x0, 200 + 41 - 20);
}

TEST(Stroker, ThinStrokesAreShiftedCopiesWithStraightConnectors)
{
    struct Case {
        int32_t width;
        // The rows of the band around a level line at y = 10 going right.
        int32_t top;
        int32_t bottom;
    };
    // Without samples (factor 1) widths up to 3 are thin: the copies move along y.
    const Case cases[] = {{1, 10, 11}, {2, 9, 11}, {3, 9, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Stroke s(caps(SStroker::kCapRound, SStroker::kCapRound), c.width, 1);
        EXPECT_FALSE(s.stroker.wide);
        const std::vector<REdge> edges = s.path({{0, 10}, {100, 10}, {100, 60}});
        EXPECT_EQ(curves(edges), 0) << "flat ends and straight connectors, whatever the caps";
        EXPECT_TRUE(closedEverywhere(edges));
        // The flat start end spans the band.
        bool start = false;
        for (const REdge& e : edges)
            start |= e.x0 == 0 && e.x2 == 0 && e.y0 == c.top && e.y2 == c.bottom;
        EXPECT_TRUE(start);
    }
}

TEST(Stroker, APassThroughTargetTakesPlainSegmentsAsTheyAre)
{
    Stroke s(0, 6, 4);
    s.settings.passThrough = true;
    render::strokerBeginPath(&s.stroker, 6, &s.colour);
    const std::vector<REdge> edges = s.path({{0, 0}, {0, 100}, {50, 200}});
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(s.stroker.widthCopy, 6);
    // A flag word or a fill that is not a plain colour strokes as usual.
    Stroke capped(caps(SStroker::kCapFlat, SStroker::kCapFlat), 6, 4);
    capped.settings.passThrough = true;
    render::strokerBeginPath(&capped.stroker, 6, &capped.colour);
    EXPECT_GT(capped.path({{0, 0}, {0, 100}, {50, 200}}).size(), 2u);
}

TEST(Stroker, NearlyParallelMitreLinesStayFinite)
{
    // A turn of almost 180 degrees: the mitre tip lies very far out and is cut.
    Stroke s(join(SStroker::kJoinMitre), 40, 4, 0xffff);
    const std::vector<REdge> edges = s.path({{0, 0}, {30000, 0}, {0, 1}});
    EXPECT_FALSE(edges.empty());
    for (const REdge& e : edges)
        EXPECT_LE(e.y0, e.y2);
}

} // namespace
