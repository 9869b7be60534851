// The fill sweep: trapezoid areas against the outline's area and the software
// rasteriser's coverage under both fill rules, the order of events and active edges, slab
// boundaries, chains, edge evaluation and crossings, and shapes that must merely finish.
#include "render/gpu/triangulation/TriangulationSweep.h"

#include "render/gpu/tests/TriangulationTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>

namespace render {
namespace {

using namespace Triangulation;
using test::fillOutlines;
using test::Outline;

Outline square(int32_t x0, int32_t y0, int32_t size)
{
    return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

// The star polygon {points / step} around (512, 512).
Outline star(int32_t points, int32_t step, double radius)
{
    Outline outline;
    for (int32_t k = 0; k < points; ++k) {
        const double angle = -std::numbers::pi / 2 + 2 * std::numbers::pi * double(k * step % points) / points;
        outline.push_back({int32_t(std::lround(512 + radius * std::cos(angle))),
                           int32_t(std::lround(512 + radius * std::sin(angle)))});
    }
    return outline;
}

double polygonArea(const Outline& outline)
{
    double twice = 0;
    for (size_t i = 0; i < outline.size(); ++i) {
        const SPOINT& p = outline[i];
        const SPOINT& q = outline[(i + 1) % outline.size()];
        twice += double(p.x) * q.y - double(q.x) * p.y;
    }
    return std::fabs(twice) / 2;
}

// Whether some trapezoid covers the point.
bool covers(const TriangulationFillBatch& batch, double x, double y)
{
    for (const auto& t : batch.trapezoids) {
        if (x < t.xLeft || x > t.xRight)
            continue;
        const double f = (x - t.xLeft) / (t.xRight - t.xLeft);
        const double lower = t.yLowerLeft + f * (t.yLowerRight - t.yLowerLeft);
        const double upper = t.yUpperLeft + f * (t.yUpperRight - t.yUpperLeft);
        if (lower <= y && y <= upper)
            return true;
    }
    return false;
}

TEST(TriangulationSweep, TrapezoidsCoverTheOutlineByItsFillRule)
{
    const double pentagram = polygonArea(star(5, 2, 400));
    const struct {
        const char* name;
        std::vector<Outline> outlines;
        bool evenOdd;
        // Negative: the rasteriser's coverage is the only reference.
        double area;
    } cases[] = {
        {"overlapping squares, non-zero: one region", {square(100, 100, 400), square(300, 300, 400)}, false, 280000},
        {"overlapping squares, even-odd: a hole", {square(100, 100, 400), square(300, 300, 400)}, true, 240000},
        {"a figure-eight, even-odd: no hole", {{{100, 100}, {500, 500}, {500, 100}, {100, 500}}}, true, 80000},
        {"a figure-eight, non-zero", {{{100, 100}, {500, 500}, {500, 100}, {100, 500}}}, false, 80000},
        {"a pentagram, even-odd", {star(5, 2, 400)}, true, -1},
        {"a pentagram, non-zero", {star(5, 2, 400)}, false, -1},
        {"a star of 41 points, all crossing, even-odd", {star(41, 20, 500)}, true, -1},
        {"a star of 41 points, non-zero", {star(41, 20, 500)}, false, -1},
        {"a slanted quadrilateral", {{{37, 900}, {911, 650}, {800, 80}, {150, 333}}}, false, -1},
    };
    TriangulationShapeBuilder builder;
    for (const auto& c : cases) {
        auto shape = fillOutlines(builder, c.outlines, c.evenOdd);
        ASSERT_TRUE(shape) << c.name;
        ASSERT_EQ(shape->fillBatches().size(), 1u) << c.name;
        const TriangulationFillBatch& batch = *shape->fillBatches()[0];
        EXPECT_TRUE(batch.edgeIndexes.empty()) << "the sweep consumes the edge indexes: " << c.name;
        const double area = test::trapezoidArea(batch);
        const double tolerance = test::perimeter(c.outlines);
        if (c.area >= 0) {
            EXPECT_NEAR(area, c.area, tolerance) << c.name;
        }
        EXPECT_NEAR(area, test::rasterArea(c.outlines, c.evenOdd), tolerance) << c.name;
    }

    // The pentagram's centre is a hole by even-odd and filled by non-zero.
    for (bool evenOdd : {true, false}) {
        auto shape = fillOutlines(builder, {star(5, 2, 400)}, evenOdd);
        EXPECT_EQ(covers(*shape->fillBatches()[0], 512, 512), !evenOdd) << evenOdd;
        EXPECT_TRUE(covers(*shape->fillBatches()[0], 512, 150)) << "a point of the star, " << evenOdd;
    }
    // The signed area counts the centre twice, non-zero once, even-odd not at all.
    const double evenOdd = test::trapezoidArea(*fillOutlines(builder, {star(5, 2, 400)}, true)->fillBatches()[0]);
    const double nonZero = test::trapezoidArea(*fillOutlines(builder, {star(5, 2, 400)}, false)->fillBatches()[0]);
    EXPECT_GT(nonZero - evenOdd, 50000);
    EXPECT_NEAR(pentagram - nonZero, nonZero - evenOdd, test::perimeter({star(5, 2, 400)}));
}

TEST(TriangulationSweep, SlabsBetweenOnePairOfEdgesFormOneChainBrokenWhereTheEdgesDoNotJoin)
{
    TriangulationShapeBuilder builder;
    const auto chains = [](const TriangulationFillBatch& batch) {
        std::vector<std::vector<size_t>> out;
        for (size_t i = 0; i < batch.trapezoids.size(); ++i) {
            if (batch.trapezoids[i].leftLink != TriangulationTrapezoid::kNoLink)
                continue;
            std::vector<size_t>& chain = out.emplace_back();
            for (size_t j = i; j != TriangulationTrapezoid::kNoLink; j = batch.trapezoids[j].rightLink) {
                chain.push_back(j);
                if (batch.trapezoids[j].rightLink != TriangulationTrapezoid::kNoLink) {
                    EXPECT_EQ(batch.trapezoids[batch.trapezoids[j].rightLink].leftLink, j);
                }
            }
        }
        return out;
    };
    // The bottom joins at x = 200, and a triangle elsewhere puts more slab boundaries
    // under the rectangle's top: one chain.
    auto joined = fillOutlines(builder,
                               {{{0, 0}, {200, 0}, {400, 0}, {400, 400}, {0, 400}},
                                {{100, 600}, {300, 600}, {150, 700}}},
                               false);
    const TriangulationFillBatch& batch = *joined->fillBatches()[0];
    size_t rectangleTrapezoids = 0;
    for (const auto& t : batch.trapezoids)
        rectangleTrapezoids += t.yUpperLeft <= 400;
    EXPECT_EQ(rectangleTrapezoids, 5u) << "slabs at 100, 150, 200 and 300";
    auto found = chains(batch);
    ASSERT_EQ(found.size(), 2u) << "the rectangle and the triangle";
    EXPECT_EQ(found[0].size(), 5u) << "the rectangle's trapezoids in one chain";
    EXPECT_EQ(found[1].size(), 3u) << "the triangle's, across the join of its upper edges";
    EXPECT_EQ(batch.trapezoids[found[0].back()].xRight, 400);

    // A step in the bottom: the edge after it starts elsewhere than where the other ended.
    auto stepped = fillOutlines(builder, {{{0, 0}, {200, 0}, {200, -50}, {400, -50}, {400, 400}, {0, 400}}}, false);
    found = chains(*stepped->fillBatches()[0]);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].size(), 1u);
    EXPECT_EQ(found[1].size(), 1u);
}

TEST(TriangulationSweep, EventsAtOnePointEndFirstThenCrossThenStart)
{
    TriangulationShape shape;
    TriangulationFillBatch* batch = shape.findFillBatch(1, false);
    TriangulationSweep sweep(*batch);
    TriangulationEdge line{0, 0, 100, 100, 0, 0, kEdgeStraight};
    TriangulationSweepEvent start = TriangulationSweep::startEvent(line);
    TriangulationSweepEvent end = start;
    end.kind = kEventEnd;
    TriangulationSweepEvent crossing = start;
    crossing.kind = kEventCrossing;
    TriangulationSweepEvent later = start;
    later.x = 0.5f;
    TriangulationSweepEvent higher = start;
    higher.y = 1;
    for (const auto& e : {later, start, higher, crossing, end})
        sweep.pushEvent(e);
    const int32_t kinds[] = {kEventEnd, kEventCrossing, kEventStart};
    for (int32_t kind : kinds)
        EXPECT_EQ(sweep.popEvent().kind, kind);
    EXPECT_EQ(sweep.popEvent().y, 1) << "a larger y comes later at one x";
    EXPECT_EQ(sweep.popEvent().x, 0.5f);

    // Equal kinds at one point: by slope, then by how the curve bends.
    const TriangulationEdge up{0, 0, 100, 100, 0, 0, kEdgeStraight};
    const TriangulationEdge down{0, 0, 100, -100, 0, 0, kEdgeStraight};
    const TriangulationEdge flat{0, 0, 100, 0, 0, 0, kEdgeStraight};
    const TriangulationEdge bendsUp{0, 0, 100, 100, 50, 0, 0};
    const TriangulationEdge bendsDown{0, 0, 100, -100, 50, 0, 0};
    EXPECT_TRUE(TriangulationSweep::compareEvents(TriangulationSweep::startEvent(up),
                                                  TriangulationSweep::startEvent(down)));
    const TriangulationEdge* order[] = {&down, &bendsDown, &flat, &bendsUp, &up};
    for (const TriangulationEdge* e : {&up, &flat, &bendsUp, &down, &bendsDown})
        sweep.insertActiveEdge(TriangulationSweep::startEvent(*e));
    ASSERT_EQ(sweep.activeEdges().size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(sweep.activeEdges()[i].edge, order[i]) << "entry " << i;
}

TEST(TriangulationSweep, CrossingsSwapNeighboursOnlyInTheirOrderAndCloseSlabsOnlyAtANewIntegerX)
{
    // A crossing of edges already in crossed order changes nothing; in order it swaps.
    for (bool crossed : {true, false}) {
        TriangulationShape shape;
        TriangulationFillBatch* batch = shape.findFillBatch(1, false);
        TriangulationSweep sweep(*batch);
        const TriangulationEdge a{0, 0, 100, 100, 0, 0, kEdgeStraight};
        const TriangulationEdge b{0, 100, 100, 0, 0, 100, kEdgeStraight};
        TriangulationActiveEdge lower;
        TriangulationActiveEdge upper;
        lower.edge = crossed ? &b : &a;
        upper.edge = crossed ? &a : &b;
        sweep.activeEdges().push_back(lower);
        sweep.activeEdges().push_back(upper);
        TriangulationSweepEvent crossing;
        crossing.x = 50;
        crossing.y = 50;
        crossing.direction = {0, -1};
        crossing.kind = kEventCrossing;
        crossing.edgeA = &a;
        crossing.edgeB = &b;
        sweep.processEvent(crossing);
        EXPECT_EQ(sweep.activeEdges()[0].edge, &b) << crossed;
        EXPECT_EQ(sweep.activeEdges()[1].edge, &a) << crossed;
        EXPECT_EQ(sweep.pendingEvents(), 0u) << "no neighbours, no new crossings: " << crossed;
    }

    // Two edges cross at x = 50.5, in the integer twip of the boundary that the starts at
    // x = 50 opened: no slab closes there.
    TriangulationShapeBuilder builder;
    for (bool withStarts : {true, false}) {
        std::vector<Outline> outlines = {{{0, 0}, {101, 101}, {101, 0}, {0, 101}}};
        if (withStarts)
            outlines.push_back({{50, 200}, {101, 200}, {101, 300}, {50, 300}});
        auto shape = fillOutlines(builder, outlines, true);
        std::set<int32_t> lefts;
        for (const auto& t : shape->fillBatches()[0]->trapezoids) {
            EXPECT_LT(t.xLeft, t.xRight) << withStarts;
            lefts.insert(t.xLeft);
        }
        EXPECT_EQ(lefts, (std::set<int32_t>{0, 50})) << withStarts;
        EXPECT_NEAR(test::trapezoidArea(*shape->fillBatches()[0]), 101 * 101 / 2.0 + (withStarts ? 51 * 100 : 0),
                    404);
    }
}

TEST(TriangulationSweep, EdgesEvaluateByBisectionAndCrossAtMostFourTimes)
{
    const TriangulationEdge line{0, 0, 100, 50, 0, 0, kEdgeStraight};
    const TriangulationEdge curve{0, 0, 100, 100, 100, 0, 0};
    const struct {
        const TriangulationEdge* edge;
        int32_t x;
        int32_t y;
    } points[] = {
        {&line, -5, 0}, {&line, 0, 0}, {&line, 33, 16}, {&line, 100, 50}, {&line, 200, 50},
        {&curve, 0, 0}, {&curve, 75, 25}, {&curve, 100, 100},
    };
    for (const auto& p : points) {
        EXPECT_EQ(TriangulationSweep::edgeYAt(*p.edge, p.x), p.y) << p.x;
        EXPECT_NEAR(TriangulationSweep::edgeYAtFloat(*p.edge, p.x), p.y, 1) << p.x;
    }
    // Elsewhere the curve's own y, within a twip of x (the bisection truncates its x
    // values) and of y, two for integer y.
    const auto curveY = [](double x) {
        const double t = 1 - std::sqrt(1 - std::clamp(x, 0.0, 100.0) / 100.0);
        return 100 * t * t;
    };
    const auto expectOnCurve = [&](double x, double y, double tolerance) {
        EXPECT_GE(y, curveY(x - 1) - tolerance) << x;
        EXPECT_LE(y, curveY(x + 1) + tolerance) << x;
    };
    for (int32_t x = 1; x < 100; x += 7) {
        expectOnCurve(x, TriangulationSweep::edgeYAt(curve, x), 2);
        expectOnCurve(x, TriangulationSweep::edgeYAtFloat(curve, x), 1);
    }
    const TriangulationYAndSlope atStart = TriangulationSweep::edgeYAndSlopeAt(curve, 0);
    EXPECT_EQ(atStart.direction.dx, 100);
    EXPECT_EQ(atStart.direction.dy, 0);
    const TriangulationYAndSlope atEnd = TriangulationSweep::edgeYAndSlopeAt(curve, 100);
    EXPECT_EQ(atEnd.direction.dx, 0);
    EXPECT_EQ(atEnd.direction.dy, 100);

    FloatPoint found[4];
    const TriangulationEdge diagonal{0, 100, 100, 0, 0, 100, kEdgeStraight};
    const TriangulationEdge rising{0, 0, 100, 100, 0, 0, kEdgeStraight};
    ASSERT_EQ(TriangulationSweep::intersectEdges(&diagonal, &rising, found), 1);
    EXPECT_FLOAT_EQ(found[0].x, 50);
    EXPECT_FLOAT_EQ(found[0].y, 50);
    EXPECT_EQ(TriangulationSweep::intersectEdges(&rising, &diagonal, found), 1) << "either order";
    const TriangulationEdge sharesStart{0, 0, 100, 30, 0, 0, kEdgeStraight};
    EXPECT_EQ(TriangulationSweep::intersectEdges(&rising, &sharesStart, found), 0);

    // A line through a curve: the point lies on both.
    const TriangulationEdge chord{0, 60, 100, 40, 0, 60, kEdgeStraight};
    ASSERT_EQ(TriangulationSweep::intersectEdges(&chord, &curve, found), 1);
    EXPECT_NEAR(found[0].y, 60 - 0.2 * found[0].x, 1);
    EXPECT_NEAR(found[0].y, curveY(found[0].x), 0.01);
    // Two curves bending against each other cross twice; identical ones not at all.
    const TriangulationEdge steep{0, 0, 100, 100, 20, 100, 0};
    const TriangulationEdge shallow{0, 20, 100, 120, 80, 20, 0};
    ASSERT_EQ(TriangulationSweep::intersectEdges(&steep, &shallow, found), 2);
    EXPECT_LT(found[0].x, found[1].x);
    // A crossing lies on both curves, within a pixel of each. Measured as the distance to
    // the curve, not the height at a whole x: on a steep stretch a small step along x is a
    // large step in height. Which of the pair the search starts from depends on where the
    // edges lie in memory, so the bound holds for either.
    const auto distanceTo = [](const TriangulationEdge& e, const FloatPoint& p) {
        double best = 1e9;
        for (int i = 0; i <= 4096; ++i) {
            const double t = i / 4096.0;
            const double x = (1 - t) * (1 - t) * e.x0 + 2 * t * (1 - t) * e.cx + t * t * e.x1;
            const double y = (1 - t) * (1 - t) * e.y0 + 2 * t * (1 - t) * e.cy + t * t * e.y1;
            best = std::min(best, std::hypot(x - p.x, y - p.y));
        }
        return best;
    };
    for (const FloatPoint& p : {found[0], found[1]}) {
        EXPECT_LT(distanceTo(steep, p), 1.0) << p.x << ", " << p.y;
        EXPECT_LT(distanceTo(shallow, p), 1.0) << p.x << ", " << p.y;
    }
    EXPECT_EQ(TriangulationSweep::intersectEdges(&steep, &steep, found), 0);
}

TEST(TriangulationSweep, CrowdedDegenerateAndHugeShapesFinish)
{
    TriangulationShapeBuilder builder;
    // Two zigzags in opposite phase, 10,000 edges crossing each other 5,000 times.
    builder.beginShape(1, 0);
    builder.setFillStyle1(1, 0);
    constexpr int32_t kTeeth = 5000;
    builder.moveTo(0, -100);
    for (int32_t i = 0; i <= kTeeth; ++i)
        builder.lineTo(i * 10, i & 1 ? 1000 : 0);
    builder.lineTo(kTeeth * 10, -100);
    builder.lineTo(0, -100);
    builder.moveTo(0, 1100);
    for (int32_t i = 0; i <= kTeeth; ++i)
        builder.lineTo(i * 10, i & 1 ? 0 : 1000);
    builder.lineTo(kTeeth * 10, 1100);
    builder.lineTo(0, 1100);
    auto shape = builder.endShape();
    ASSERT_TRUE(shape);
    const auto& crowded = *test::asTriangulation(shape)->fillBatches()[0];
    EXPECT_GT(crowded.trapezoids.size(), 0u);
    // Each zigzag fills 600 twips on average; they wind opposite ways, so where they
    // overlap (250 twips on average: they cross half way up every tooth) nothing is.
    EXPECT_NEAR(test::trapezoidArea(crowded), double(kTeeth * 10) * (600 + 600 - 2 * 250), kTeeth * 20.0);

    // Degenerate curves and coordinates at the ends of the 32-bit range.
    const struct {
        SPOINT from, control, to;
    } curves[] = {
        {{0, 0}, {1000, 0}, {500, 0}},
        {{0, 0}, {0, 0}, {0, 0}},
        {{5, 5}, {-7, 9}, {5, 5}},
        {{0, 0}, {1, 1}, {2, 2}},
        {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}},
        {{-(1 << 30), 1 << 30}, {1 << 30, 1 << 30}, {1 << 30, -(1 << 30)}},
        {{INT32_MAX, 0}, {INT32_MIN, 1}, {INT32_MAX, 2}},
        {{0, INT32_MIN}, {1, INT32_MAX}, {2, INT32_MIN}},
    };
    for (bool evenOdd : {false, true}) {
        builder.beginShape(1, 1);
        builder.setFillStyle1(1, evenOdd);
        builder.setLineStyle(1);
        for (const auto& c : curves) {
            builder.moveTo(c.from.x, c.from.y);
            builder.curveTo(c.control.x, c.control.y, c.to.x, c.to.y);
            builder.lineTo(c.from.x, c.from.y);
        }
        // Crossing squares near +-2^30.
        for (int32_t corner : {(1 << 30) - 4000, -(1 << 30)}) {
            for (const Outline& o : {square(corner, corner, 3000), square(corner + 1000, corner + 1000, 3000)}) {
                builder.moveTo(o[0].x, o[0].y);
                for (size_t i = 1; i <= o.size(); ++i)
                    builder.lineTo(o[i % 4].x, o[i % 4].y);
            }
        }
        shape = builder.endShape();
        ASSERT_TRUE(shape);
        for (const TriangulationEdge& e : test::asTriangulation(shape)->edges()) {
            EXPECT_TRUE(e.x0 < e.x1 || (e.x0 == e.x1 && e.y0 < e.y1)) << "left to right";
            if (!e.straight()) {
                EXPECT_TRUE(std::min(e.x0, e.x1) <= e.cx && e.cx <= std::max(e.x0, e.x1)) << "monotone in x";
                EXPECT_TRUE(std::min(e.y0, e.y1) <= e.cy && e.cy <= std::max(e.y0, e.y1)) << "monotone in y";
            }
        }
        const double area = test::trapezoidArea(*test::asTriangulation(shape)->fillBatches()[0]);
        EXPECT_TRUE(std::isfinite(area));
    }
}

} // namespace
} // namespace render
