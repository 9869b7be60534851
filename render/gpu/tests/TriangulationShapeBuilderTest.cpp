// The shape builder: path commands into monotone left-to-right edges under their fill
// batches and line records, caps and joins of subpaths, mask mode, and the shapes it
// refuses.
#include "render/gpu/triangulation/TriangulationShapeBuilder.h"

#include "render/gpu/GPUStyles.h"
#include "render/gpu/tests/TriangulationTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace render {
namespace {

using namespace Triangulation;
using test::asTriangulation;

struct EdgeShape {
    int32_t x0, y0, cx, cy, x1, y1;
    uint16_t flags;
};

void expectEdges(const TriangulationShape& shape, const std::vector<EdgeShape>& expected, const std::string& name)
{
    ASSERT_EQ(shape.edges().size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i) {
        const TriangulationEdge& e = shape.edges()[i];
        const EdgeShape& x = expected[i];
        EXPECT_EQ(e.x0, x.x0) << name << " edge " << i;
        EXPECT_EQ(e.y0, x.y0) << name << " edge " << i;
        EXPECT_EQ(e.x1, x.x1) << name << " edge " << i;
        EXPECT_EQ(e.y1, x.y1) << name << " edge " << i;
        if (!(x.flags & kEdgeStraight)) {
            EXPECT_EQ(e.cx, x.cx) << name << " edge " << i;
            EXPECT_EQ(e.cy, x.cy) << name << " edge " << i;
        }
        EXPECT_EQ(e.flags, x.flags) << name << " edge " << i;
    }
}

TEST(TriangulationShapeBuilder, PathCommandsBecomeMonotoneEdgesStoredLeftToRight)
{
    constexpr uint16_t kStart = kEdgeSubpathStart;
    constexpr uint16_t kLine = kEdgeStraight;
    constexpr uint16_t kBack = kEdgeReversed | kEdgeWindingDown;
    const struct {
        const char* name;
        std::function<void(TriangulationShapeBuilder&)> path;
        std::vector<EdgeShape> edges;
    } cases[] = {
        {"a line to the current point adds nothing",
         [](auto& b) {
             b.lineTo(0, 0);
             b.lineTo(100, 0);
             b.lineTo(100, 0);
         },
         {{0, 0, 0, 0, 100, 0, kLine | kStart}}},
        {"a curve whose control point is its start is a line",
         [](auto& b) { b.curveTo(0, 0, 100, 50); },
         {{0, 0, 0, 0, 100, 50, kLine | kStart}}},
        {"a curve whose control point is its end is a line",
         [](auto& b) { b.curveTo(100, 50, 100, 50); },
         {{0, 0, 0, 0, 100, 50, kLine | kStart}}},
        {"a control point on the chord makes the curve straight",
         [](auto& b) { b.curveTo(30, 15, 100, 50); },
         {{0, 0, 30, 15, 100, 50, kLine | kStart}}},
        {"a curve bulging in x meets at the x extremum, both controls at its x",
         [](auto& b) { b.curveTo(200, 50, 0, 100); },
         {{0, 0, 100, 25, 100, 50, kStart}, {0, 100, 100, 75, 100, 50, kBack}}},
        {"a curve bulging in y meets at the y extremum",
         [](auto& b) { b.curveTo(50, 200, 100, 0); },
         {{0, 0, 25, 100, 50, 100, kStart}, {50, 100, 75, 100, 100, 0, 0}}},
        {"a monotone curve is kept whole",
         [](auto& b) { b.curveTo(100, 0, 100, 100); },
         {{0, 0, 100, 0, 100, 100, kStart}}},
        {"a right-to-left line is stored left to right",
         [](auto& b) {
             b.moveTo(100, 0);
             b.lineTo(0, 50);
         },
         {{0, 50, 0, 0, 100, 0, kLine | kStart | kBack}}},
        {"a vertical line drawn upwards is reversed too",
         [](auto& b) {
             b.moveTo(0, 100);
             b.lineTo(0, 0);
         },
         {{0, 0, 0, 0, 0, 100, kLine | kStart | kBack}}},
        {"a right-to-left curve is split in path order",
         [](auto& b) {
             b.moveTo(0, 100);
             b.curveTo(200, 50, 0, 0);
         },
         {{0, 100, 100, 75, 100, 50, kStart}, {0, 0, 100, 25, 100, 50, kBack}}},
    };
    TriangulationShapeBuilder builder;
    for (const auto& c : cases) {
        builder.beginShape(1, 0);
        builder.setFillStyle1(1, 0);
        builder.moveTo(0, 0);
        c.path(builder);
        std::unique_ptr<IGPUShape> shape = builder.endShape();
        ASSERT_TRUE(shape) << c.name;
        expectEdges(*asTriangulation(shape), c.edges, c.name);
    }
}

TEST(TriangulationShapeBuilder, SubpathsKeepCapsWhenOpenAndAJoinAtTheStartWhenClosed)
{
    TriangulationShapeBuilder builder;
    builder.beginShape(0, 1);
    builder.setLineStyle(1);
    // Open: a cap flag at each end and a join between the segments.
    builder.moveTo(0, 0);
    builder.lineTo(100, 0);
    builder.lineTo(100, 100);
    // Closed: no caps; the join at the start pairs the last segment with the first.
    builder.moveTo(200, 0);
    builder.lineTo(300, 0);
    builder.lineTo(300, 100);
    builder.lineTo(200, 0);
    // A closed subpath of one curve leaves the open subpath's start cap alone.
    builder.moveTo(500, 0);
    builder.curveTo(600, 100, 500, 0);
    std::unique_ptr<IGPUShape> shape = builder.endShape();
    TriangulationShape& s = *asTriangulation(shape);
    ASSERT_EQ(s.lineRecords().size(), 2u);
    const TriangulationLineRecord& record = *s.lineRecords()[1];
    ASSERT_GE(record.edgeIndexes.size(), 5u);
    const auto flagsOf = [&](size_t i) { return s.edges()[record.edgeIndexes[i]].flags; };
    constexpr uint16_t kCaps = kEdgeSubpathStart | kEdgeSubpathEnd;
    EXPECT_EQ(flagsOf(0) & kCaps, kEdgeSubpathStart) << "the open subpath's first edge";
    EXPECT_EQ(flagsOf(1) & kCaps, kEdgeSubpathEnd) << "the open subpath's last edge";
    for (size_t i = 2; i < record.edgeIndexes.size(); ++i)
        EXPECT_EQ(flagsOf(i) & kCaps, 0) << "closed subpaths have no caps: edge " << i;
    for (size_t i = 0; i < record.edgeIndexes.size(); ++i)
        EXPECT_TRUE(flagsOf(i) & kEdgeStroked) << i;

    const struct {
        SPOINT previous, vertex, next;
    } joins[] = {
        {{0, 0}, {100, 0}, {100, 100}},
        {{200, 0}, {300, 0}, {300, 100}},
        {{300, 0}, {300, 100}, {200, 0}},
        {{300, 100}, {200, 0}, {300, 0}},
        {{600, 100}, {500, 0}, {600, 100}},
    };
    ASSERT_EQ(record.joins.size(), std::size(joins));
    for (size_t i = 0; i < std::size(joins); ++i) {
        const TriangulationJoin& j = record.joins[i];
        EXPECT_TRUE(j.previous.x == joins[i].previous.x && j.previous.y == joins[i].previous.y) << "join " << i;
        EXPECT_TRUE(j.vertex.x == joins[i].vertex.x && j.vertex.y == joins[i].vertex.y) << "join " << i;
        EXPECT_TRUE(j.next.x == joins[i].next.x && j.next.y == joins[i].next.y) << "join " << i;
    }
}

TEST(TriangulationShapeBuilder, EdgesGoToTheBatchesOfTheirTwoSidesAndMaskModeMergesStyles)
{
    TriangulationShapeBuilder builder;
    builder.beginShape(3, 2);
    builder.setFillStyle0(1, 0);
    builder.setFillStyle1(2, 1);
    builder.setLineStyle(2);
    builder.moveTo(0, 0);
    builder.lineTo(100, 0);
    // The same style on both sides: stored and stroked, in no batch.
    builder.setFillStyle1(1, 0);
    builder.lineTo(100, 100);
    builder.setFillStyle0(0, 0);
    builder.lineTo(0, 100);
    // A batch keeps the rule it was made with.
    builder.setFillStyle1(2, 0);
    builder.lineTo(0, 0);
    TriangulationShape* s = builder.shape();
    builder.moveTo(0, 0);
    ASSERT_EQ(s->fillBatches().size(), 2u);
    const TriangulationFillBatch& one = *s->fillBatches()[0];
    const TriangulationFillBatch& two = *s->fillBatches()[1];
    EXPECT_EQ(one.styleIndex, 1);
    EXPECT_FALSE(one.evenOdd);
    EXPECT_EQ(two.styleIndex, 2);
    EXPECT_TRUE(two.evenOdd);
    EXPECT_EQ(std::vector<uint16_t>(one.edgeIndexes.begin(), one.edgeIndexes.end()), (std::vector<uint16_t>{0, 2}));
    EXPECT_EQ(std::vector<uint16_t>(two.edgeIndexes.begin(), two.edgeIndexes.end()), (std::vector<uint16_t>{0, 3}));
    ASSERT_EQ(s->edges().size(), 4u);
    EXPECT_TRUE(s->edges()[1].flags & kEdgeStroked) << "the edge inside style 1 is stroked all the same";
    EXPECT_EQ(s->lineRecords()[2]->edgeIndexes.size(), 4u);
    EXPECT_EQ(s->getFillStyleCount(), 4);
    EXPECT_EQ(s->getLineStyleCount(), 3);
    EXPECT_TRUE(builder.endShape());

    // Mask mode: every fill is style 1, by the forced rule, and lines are ignored.
    builder.setMaskMode(true);
    builder.setFillRuleOverride(true, 0);
    builder.beginShape(3, 2);
    builder.setFillStyle0(3, 1);
    builder.setLineStyle(2);
    builder.moveTo(0, 0);
    builder.lineTo(100, 0);
    builder.setFillStyle0(0, 1);
    builder.setFillStyle1(2, 1);
    builder.lineTo(100, 100);
    s = builder.shape();
    builder.moveTo(0, 0);
    ASSERT_EQ(s->fillBatches().size(), 1u);
    EXPECT_EQ(s->fillBatches()[0]->styleIndex, 1);
    EXPECT_FALSE(s->fillBatches()[0]->evenOdd) << "the override's rule";
    EXPECT_EQ(s->fillBatches()[0]->edgeIndexes.size(), 2u);
    EXPECT_EQ(s->lineRecords()[2], nullptr);
    for (const auto& e : s->edges())
        EXPECT_FALSE(e.flags & kEdgeStroked);
    builder.endShape();
    builder.setMaskMode(false);
    builder.setFillRuleOverride(false, 1);
}

TEST(TriangulationShapeBuilder, StyleTablesStreamingAndShapesThatAreNotMade)
{
    TriangulationShapeBuilder builder;
    EXPECT_FALSE(builder.endShape()) << "no shape begun";

    builder.setStreamingMode(true);
    builder.beginShape(0, 0);
    builder.moveTo(0, 0);
    builder.lineTo(10, 10);
    // A second begin deletes the unfinished shape.
    builder.beginShape(2, 0);
    std::unique_ptr<IGPUShape> shape = builder.endShape();
    ASSERT_TRUE(shape);
    EXPECT_TRUE(shape->isEmpty());
    EXPECT_TRUE(asTriangulation(shape)->clientArrays()) << "streaming shapes draw from client arrays";
    EXPECT_EQ(asTriangulation(shape)->level(), -1);
    EXPECT_EQ(shape->getFillStyleCount(), 3);
    EXPECT_EQ(shape->getLineStyleCount(), 0);
    shape->setFillStyle(1, std::make_unique<GPUSolidFillStyle>());
    shape->setFillStyle(3, std::make_unique<GPUSolidFillStyle>());
    shape->setLineStyle(0, std::make_unique<GPUStrokeStyle>());
    EXPECT_EQ(shape->getFillStyleCount(), 4) << "a style at the count is appended";
    EXPECT_EQ(shape->getLineStyleCount(), 1);
    EXPECT_FALSE(shape->draw(nullptr, MATRIX{}, nullptr));
    builder.setStreamingMode(false);

    // Line style indexes reach past the table; the table grows to them.
    builder.beginShape(0, 1);
    builder.setLineStyle(5);
    builder.lineTo(10, 0);
    shape = builder.endShape();
    EXPECT_EQ(asTriangulation(shape)->lineRecords().size(), 6u);
    EXPECT_FALSE(asTriangulation(shape)->clientArrays());

    // Past 65,536 edges no 16-bit index names them: the shape is refused whole.
    for (int32_t count : {65536, 70000}) {
        builder.beginShape(1, 1);
        builder.setFillStyle1(1, 0);
        builder.setLineStyle(1);
        for (int32_t i = 0; i < count; ++i)
            builder.lineTo((i + 1) * 10, (i & 1) * 10);
        shape = builder.endShape();
        EXPECT_EQ(bool(shape), count <= 65536) << count;
    }
}

} // namespace
} // namespace render
