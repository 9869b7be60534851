// The triangulated shape's draw: when it tessellates, what it triangulates, and which
// fills and strokes it hands the render interface.
#include "render/gpu/GPUStyles.h"
#include "render/gpu/tests/RecordingRenderInterface.h"
#include "render/gpu/tests/TriangulationTestSupport.h"
#include "render/gpu/triangulation/TriangulationSweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace render::test {
namespace {

using Triangulation::TriangulationFillBatch;
using Triangulation::TriangulationShape;
using Triangulation::TriangulationShapeBuilder;
using Draw = RecordingRenderInterface::Draw;

// Twips to device pixels at `zoom`, 20 twips a pixel at zoom 1.
MATRIX zoomMatrix(float zoom)
{
    MATRIX m;
    m.flags = MATRIX::kFloatForm;
    m._fp = {zoom / 20, 0, 0, zoom / 20};
    return m;
}

std::unique_ptr<GPUSolidFillStyle> solid(uint32_t argb)
{
    auto style = std::make_unique<GPUSolidFillStyle>();
    style->setColor(argb);
    return style;
}

std::unique_ptr<GPUStrokeStyle> stroke(uint16_t width)
{
    auto style = std::make_unique<GPUStrokeStyle>();
    style->setWidth(width);
    style->setFill(solid(0xFF0000FF));
    return style;
}

// A square of fill 1 outlined by line 1 of `width` twips.
std::unique_ptr<IGPUShape> strokedSquare(TriangulationShapeBuilder& builder, uint16_t width)
{
    builder.beginShape(1, 1);
    builder.setFillStyle1(1, 0);
    builder.setLineStyle(1);
    builder.moveTo(0, 0);
    for (const SPOINT& p : {SPOINT{2000, 0}, SPOINT{2000, 2000}, SPOINT{0, 2000}, SPOINT{0, 0}})
        builder.lineTo(p.x, p.y);
    std::unique_ptr<IGPUShape> shape = builder.endShape();
    shape->setFillStyle(1, solid(0xFF00FF00));
    shape->setLineStyle(1, stroke(width));
    return shape;
}

// A filled outline of `bumps` curves along its top, each bulging `height` twips.
std::unique_ptr<IGPUShape> bumpyShape(TriangulationShapeBuilder& builder, int32_t bumps, int32_t height)
{
    builder.beginShape(1, 0);
    builder.setFillStyle1(1, 0);
    builder.moveTo(0, 0);
    for (int32_t i = 0; i < bumps; ++i)
        builder.curveTo(i * 400 + 200, -height, (i + 1) * 400, 0);
    builder.lineTo(bumps * 400, 4000);
    builder.lineTo(0, 4000);
    builder.lineTo(0, 0);
    std::unique_ptr<IGPUShape> shape = builder.endShape();
    shape->setFillStyle(1, solid(0xFF00FF00));
    return shape;
}

double triangleArea(const TriangulationShape& shape, const TriangulationFillBatch& batch)
{
    const auto& positions = const_cast<TriangulationShape&>(shape).positions();
    double area = 0;
    for (size_t i = 0; i + 2 < batch.triangleIndexes.size(); i += 3) {
        const FloatPoint a = positions[batch.triangleIndexes[i]];
        const FloatPoint b = positions[batch.triangleIndexes[i + 1]];
        const FloatPoint c = positions[batch.triangleIndexes[i + 2]];
        area += std::fabs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y)) / 2;
    }
    return area;
}

TEST(TriangulationDrawTest, RetessellatesOnlyWhenTheLevelLeavesItsWindow)
{
    TriangulationShapeBuilder builder;
    std::unique_ptr<IGPUShape> shape = bumpyShape(builder, 4, 800);
    RecordingRenderInterface ri;
    ri.coordinateScale = 1;
    const struct {
        float zoom;
        bool tessellates;
    } steps[] = {{1, true}, {1.5f, false}, {3, true}, {3, false}, {0.5f, true}};
    int32_t level = -1;
    for (const auto& step : steps) {
        ASSERT_TRUE(shape->draw(&ri, zoomMatrix(step.zoom), nullptr)) << step.zoom;
        const int32_t now = asTriangulation(shape)->level();
        EXPECT_EQ(now != level, step.tessellates) << step.zoom;
        level = now;
    }
    // 4 / (1/20)^2 at zoom 1.
    ri.reset();
    std::unique_ptr<IGPUShape> fresh = bumpyShape(builder, 4, 800);
    ASSERT_TRUE(fresh->draw(&ri, zoomMatrix(1), nullptr));
    EXPECT_NEAR(asTriangulation(fresh)->level(), 1600, 1);
    EXPECT_EQ(ri.count(Draw::kTriangles), 1u);
}

TEST(TriangulationDrawTest, AShapeTooFineForTheMeshDrawsCoarserFromThenOn)
{
    TriangulationShapeBuilder builder;
    std::unique_ptr<IGPUShape> shape = bumpyShape(builder, 1200, 30000);
    RecordingRenderInterface ri;
    ri.coordinateScale = 1;
    ASSERT_TRUE(shape->draw(&ri, zoomMatrix(200), nullptr));
    TriangulationShape* t = asTriangulation(shape);
    EXPECT_GT(t->minLevel(), 1);
    EXPECT_EQ(t->level(), t->minLevel());
    EXPECT_LE(t->positions().size(), TriangulationShape::kMaxTessellatedVertices);
    EXPECT_EQ(ri.count(Draw::kTriangles), 1u);
    const int32_t coarse = t->minLevel();
    // Finer still is never asked for again.
    ASSERT_TRUE(shape->draw(&ri, zoomMatrix(2000), nullptr));
    EXPECT_GE(t->level(), coarse);
    EXPECT_EQ(t->minLevel(), coarse);
}

TEST(TriangulationDrawTest, WhatIsDrawnByMatrixStyleAndMask)
{
    TriangulationShapeBuilder builder;
    GPUSolidFillStyle override;
    MATRIX flat = zoomMatrix(1);
    flat._fp.a = 0;
    const struct {
        const char* name;
        MATRIX matrix;
        const GPUFillStyle* override;
        bool mask;
        uint16_t width;
        size_t strokes;
        Draw strokeDraw;
    } cases[] = {
        {"a wide stroke: triangles with normals", zoomMatrix(1), nullptr, false, 100, 1, Draw::kTriangles},
        {"two pixels: hairline pairs", zoomMatrix(1), nullptr, false, 40, 1, Draw::kLines},
        {"a zero axis: fills only", flat, nullptr, false, 100, 0, Draw::kTriangles},
        {"an override style: no stroke", zoomMatrix(1), &override, false, 100, 0, Draw::kTriangles},
        {"a clip mask: no stroke", zoomMatrix(1), nullptr, true, 100, 0, Draw::kTriangles},
    };
    for (const auto& c : cases) {
        std::unique_ptr<IGPUShape> shape = strokedSquare(builder, c.width);
        RecordingRenderInterface ri;
        ri.coordinateScale = 1;
        ri.drawingMask = c.mask;
        ASSERT_TRUE(shape->drawWithFillStyle(&ri, c.matrix, nullptr, c.override)) << c.name;
        size_t strokes = 0;
        for (const auto& p : ri.prepared)
            strokes += p.stroke;
        EXPECT_EQ(strokes, c.strokes) << c.name;
        ASSERT_GE(ri.prepared.size(), 1u) << c.name;
        EXPECT_FALSE(ri.prepared[0].stroke) << c.name;
        EXPECT_EQ(ri.prepared[0].fill, c.override ? c.override : asTriangulation(shape)->fillStyles()[1].get())
            << c.name;
        if (c.strokes) {
            ASSERT_GE(ri.calls.size(), 2u) << c.name;
            EXPECT_EQ(ri.calls[1].kind, c.strokeDraw) << c.name;
            EXPECT_EQ(ri.calls[1].withNormals, c.strokeDraw == Draw::kTriangles) << c.name;
            EXPECT_EQ(ri.prepared.back().hairline, c.strokeDraw == Draw::kLines) << c.name;
        }
    }
    {
        std::unique_ptr<IGPUShape> shape = strokedSquare(builder, 100);
        RecordingRenderInterface ri;
        ASSERT_TRUE(shape->draw(&ri, flat, nullptr));
        EXPECT_EQ(asTriangulation(shape)->level(), TriangulationShape::kMaxLevel);
    }
}

TEST(TriangulationDrawTest, AStrokeNarrowedToAHairlineGetsPairsNotTriangles)
{
    TriangulationShapeBuilder builder;
    std::unique_ptr<IGPUShape> shape = strokedSquare(builder, 60);
    RecordingRenderInterface ri;
    ri.coordinateScale = 1;
    ASSERT_TRUE(shape->draw(&ri, zoomMatrix(1), nullptr));
    ASSERT_EQ(ri.count(Draw::kLines), 0u);
    const int32_t level = asTriangulation(shape)->level();
    ri.reset();
    // A smaller zoom within the window makes the stroke 1.8 pixels wide.
    ASSERT_TRUE(shape->draw(&ri, zoomMatrix(0.6f), nullptr));
    ASSERT_EQ(asTriangulation(shape)->level(), level);
    ASSERT_EQ(ri.count(Draw::kLines), 1u);
    for (const auto& call : ri.calls) {
        if (call.kind != Draw::kLines)
            continue;
        // Four sides, one pair each.
        EXPECT_EQ(call.indices.size(), 8u);
        for (uint16_t index : call.indices)
            EXPECT_LT(index, call.vertexCount);
    }
}

TEST(TriangulationDrawTest, UnderAScale9GridFillsAndStrokesDrawWithOneCorrectionEach)
{
    // The grid doubles grid space's x in every cell and moves it 100 twips right; the
    // object's matrix is the identity. The square's bounds (0, 0)-(2000, 2000) land on
    // (100, 0)-(4100, 2000) through the grid.
    Scale9Mapping stretched;
    stretched.grid = {500, 1500, 500, 1500};
    for (MATRIX& cell : stretched.zoneMatrix)
        matrixSetScaleFixed(0x20000, 0x10000, &cell);
    stretched.outerMatrix.tx = 100;
    Scale9Mapping identity;
    identity.grid = stretched.grid;
    struct Case {
        const char* name;
        const Scale9Mapping* grid;
        // The fill's correction; none when it is the identity.
        std::optional<MATRIX> fill;
        double strokeA;
        double strokeTx;
    };
    MATRIX fillCorrection;
    fillCorrection.flags = MATRIX::kFloatForm;
    fillCorrection._fp = {0.5f, 0, 0, 1};
    fillCorrection.tx = -50;
    // Both bounds grown by 30 twips: (-30, 2030) from (70, 4130).
    const double a = 2060.0 / 4060.0;
    const Case cases[] = {
        {"identity grid", &identity, std::nullopt, 1.0, 0.0},
        {"stretched grid", &stretched, fillCorrection, a, -30 - 70 * a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriangulationShapeBuilder builder;
        std::unique_ptr<IGPUShape> shape = strokedSquare(builder, 60);
        RecordingRenderInterface ri;
        ri.coordinateScale = 1;
        ASSERT_TRUE(shape->draw(&ri, MATRIX{}, c.grid));
        ASSERT_EQ(ri.prepared.size(), 2u);
        const auto& fill = ri.prepared[0];
        EXPECT_EQ(fill.grid, c.grid);
        ASSERT_EQ(fill.mapping.has_value(), c.fill.has_value());
        if (c.fill) {
            EXPECT_NEAR(matrixGetA(*fill.mapping), matrixGetA(*c.fill), 1e-4);
            EXPECT_NEAR(matrixGetD(*fill.mapping), matrixGetD(*c.fill), 1e-4);
            EXPECT_NEAR(fill.mapping->tx, c.fill->tx, 1);
        }
        const auto& line = ri.prepared[1];
        EXPECT_TRUE(line.stroke);
        EXPECT_EQ(line.grid, c.grid);
        ASSERT_TRUE(line.mapping.has_value());
        EXPECT_NEAR(matrixGetA(*line.mapping), c.strokeA, 1e-3);
        EXPECT_NEAR(matrixGetD(*line.mapping), 1.0, 1e-3);
        EXPECT_NEAR(line.mapping->tx, c.strokeTx, 1);
    }
    // Without a grid nothing is corrected.
    TriangulationShapeBuilder builder;
    std::unique_ptr<IGPUShape> shape = strokedSquare(builder, 60);
    RecordingRenderInterface ri;
    ri.coordinateScale = 1;
    ASSERT_TRUE(shape->draw(&ri, MATRIX{}, nullptr));
    for (const auto& prepared : ri.prepared) {
        EXPECT_EQ(prepared.grid, nullptr);
        EXPECT_FALSE(prepared.mapping.has_value());
    }
}

TEST(TriangulationDrawTest, TrianglesCoverTheTrapezoids)
{
    TriangulationShapeBuilder builder;
    const struct {
        const char* name;
        std::vector<Outline> outlines;
        bool evenOdd;
    } cases[] = {
        {"a square", {{{0, 0}, {800, 0}, {800, 600}, {0, 600}}}, false},
        {"a triangle", {{{0, 0}, {900, 300}, {100, 800}}}, false},
        {"a concave arrow", {{{0, 0}, {900, 400}, {0, 800}, {300, 400}}}, false},
        {"a square with a hole",
         {{{0, 0}, {900, 0}, {900, 900}, {0, 900}}, {{300, 300}, {600, 300}, {600, 600}, {300, 600}}},
         true},
        {"a star by even-odd", {{{500, 0}, {800, 900}, {50, 350}, {950, 350}, {200, 900}}}, true},
    };
    for (const auto& c : cases) {
        auto shape = fillOutlines(builder, c.outlines, c.evenOdd);
        shape->setFillStyle(1, solid(0xFF000000));
        RecordingRenderInterface ri;
        ASSERT_TRUE(shape->draw(&ri, zoomMatrix(1), nullptr)) << c.name;
        const TriangulationFillBatch& batch = *shape->fillBatches()[0];
        // The trapezoids' corners are whole twips, the triangles' exact.
        EXPECT_NEAR(triangleArea(*shape, batch), trapezoidArea(batch), perimeter(c.outlines)) << c.name;
        EXPECT_NEAR(triangleArea(*shape, batch), rasterArea(c.outlines, c.evenOdd), perimeter(c.outlines)) << c.name;
    }
    // Curves flattened finely: chains of thousands of points triangulate whole.
    std::unique_ptr<IGPUShape> bumpy = bumpyShape(builder, 40, 800);
    RecordingRenderInterface ri;
    ri.coordinateScale = 1;
    ASSERT_TRUE(bumpy->draw(&ri, zoomMatrix(400), nullptr));
    const TriangulationShape& t = *asTriangulation(bumpy);
    const TriangulationFillBatch& batch = *t.fillBatches()[0];
    // The area under 40 parabolic bumps of 400 (height 800: the curve reaches 400).
    const double exact = 40 * 400.0 * 4000 + 40 * (2.0 / 3.0) * 400 * 400;
    EXPECT_NEAR(triangleArea(t, batch), exact, exact * 1e-3);
    EXPECT_GT(batch.triangleIndexes.size(), 3u * 2000);
}

TEST(TriangulationDrawTest, FlatteningByTolerance)
{
    Triangulation::TriangulationEdge line;
    line.x1 = 100;
    line.y1 = 50;
    line.cx = 0;
    line.flags = Triangulation::kEdgeStraight;
    Triangulation::TriangulationList<FloatPoint> points;
    Triangulation::TriangulationList<FloatPoint> normals;
    Triangulation::TriangulationSweep::flattenEdgeWithNormals(line, 1, 7, points, normals);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(normals[0].x, -50);
    EXPECT_EQ(normals[0].y, 100);

    Triangulation::TriangulationEdge curve;
    curve.x1 = 1000;
    curve.cx = 500;
    curve.cy = 400;
    const struct {
        float tolerance;
        size_t points;
    } cases[] = {{40000, 2}, {39999, 4}, {2500, 4}, {2499, 8}, {0.0001f, 256}};
    for (const auto& c : cases) {
        points.clear();
        Triangulation::TriangulationSweep::flattenEdge(curve, c.tolerance, 7, points);
        EXPECT_EQ(points.size(), c.points) << c.tolerance;
        EXPECT_EQ(points[0].x, 0);
        EXPECT_EQ(points[points.size() - 1].x, 1000);
        for (size_t i = 1; i < points.size(); ++i)
            EXPECT_GT(points[i].x, points[i - 1].x);
    }
}

} // namespace
} // namespace render::test
