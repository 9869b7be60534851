// Script drawings on the GPU path: the styles made of fill and line records, the walk of
// the commands into a builder, and the two cached lists of a drawing.
#include "player/display/GraphicsGPU.h"

#include "render/gpu/RawTrianglesShape.h"
#include "render/gpu/tests/LoggingShapeBuilder.h"
#include "render/gpu/tests/RecordingRenderInterface.h"

#include "GraphicsTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vello::test {
namespace {

using render::GPUFillStyle;
using render::GPUGradientFillStyle;
using render::GPUSolidFillStyle;
using render::test::LoggingShapeBuilder;

class GraphicsGPUTest : public GraphicsTest {
protected:
    static std::unique_ptr<GPUFillStyle> fillOf(const GraphicsData& data)
    {
        return gpuFillStyleFromRecord(lastRecord(data));
    }
    static int count(const std::vector<std::string>& log, const std::string& line)
    {
        return int(std::count(log.begin(), log.end(), line));
    }
    static int shapesOf(const render::GPUShapeList& list)
    {
        int n = 0;
        for (const render::IGPUShape* shape = list.firstShape; shape; shape = shape->next)
            ++n;
        return n;
    }
    // A square filled red from (0, 0) to (2000, 2000), left open.
    static void openSquare(GraphicsData* data)
    {
        data->beginFill(0xff0000, 100, false);
        data->lineTo(2000, 0, false);
        data->lineTo(2000, 2000, false);
        data->lineTo(0, 2000, false);
    }
};

TEST_F(GraphicsGPUTest, FillRecordsBecomeGPUStyles)
{
    GraphicsData* data = drawing();
    data->beginFill(0x112233, 50, false);
    auto solid = fillOf(*data);
    ASSERT_EQ(solid->kind, GPUFillStyle::kSolid);
    // 50 percent is 12750 in the record: alpha byte 127.
    EXPECT_EQ(static_cast<GPUSolidFillStyle&>(*solid).color, 0x7F112233u);

    uint32_t image[GraphicsRecord::kMaxWords];
    GraphicsRecord shader = GraphicsRecord::make(image, GraphicsRecord::kShaderFill);
    auto cyan = gpuFillStyleFromRecord(shader);
    ASSERT_EQ(cyan->kind, GPUFillStyle::kSolid);
    EXPECT_EQ(static_cast<GPUSolidFillStyle&>(*cyan).color, 0xFF00FFFFu);
    EXPECT_EQ(gpuFillStyleFromRecord(GraphicsRecord::make(image, GraphicsRecord::kMoveTo)), nullptr);
}

TEST_F(GraphicsGPUTest, GradientKindsSpreadAndFocalRatio)
{
    // The record's type byte is 1 for linear; a radial gradient that spreads takes the
    // focal program with ratio 0, as the software path does.
    struct Case {
        bool linear;
        uint32_t options;
        int32_t type;
        int32_t spread;
        float focal;
    } cases[] = {
        {true, 0, 0, 0, 0},
        {true, 0x1000, 0, 1, 0},
        {false, 0, 1, 0, 0},
        {false, 0x1000, 2, 1, 0},
        {false, 0x800, 2, 2, 0},
        {false, 128, 2, 0, 0.5f},
        {false, 0x1FF, 2, 0, -1.0f / 256},
        {false, 0x200, 1, 0, 0},
    };
    for (const Case& c : cases) {
        GraphicsData* data = drawing();
        const uint32_t colours[2] = {0xff0000, 0x0000ff};
        float alphas[2] = {100, 100};
        const int32_t ratios[2] = {0, 255};
        MATRIX matrix;
        render::matrixIdentity(&matrix, render::MatrixForm::kFixed);
        data->beginGradientFill(c.linear, 2, colours, alphas, ratios, matrix, false, c.options, false);
        auto fill = fillOf(*data);
        ASSERT_EQ(fill->kind, GPUFillStyle::kGradient);
        const auto& gradient = static_cast<const GPUGradientFillStyle&>(*fill);
        const std::string what = "options " + std::to_string(c.options) + (c.linear ? " linear" : " radial");
        EXPECT_EQ(gradient.gradientType, c.type) << what;
        EXPECT_EQ(gradient.spreadMode, c.spread) << what;
        EXPECT_FLOAT_EQ(gradient.focalPoint, c.focal) << what;
        EXPECT_EQ(gradient.linearRGB, (c.options & 0x200) != 0) << what;
        EXPECT_EQ(gradient.stopCount, 2) << what;
    }
}

TEST_F(GraphicsGPUTest, LineRecordsBecomeStrokes)
{
    GraphicsData* data = drawing();
    // Mitre join (0x20), no start cap (0x40), square end cap (0x200), no vertical scale.
    data->lineStyle(3, 0x00ff00, 100, false, 0x20 | 0x40 | 0x200 | 0x02, 3 * 256);
    auto stroke = gpuLineStyleFromRecord(lastRecord(*data), true);
    EXPECT_EQ(stroke->width, 60.0f);
    EXPECT_EQ(stroke->join, 2);
    EXPECT_EQ(stroke->startCap, 1);
    EXPECT_EQ(stroke->endCap, 2);
    EXPECT_EQ(stroke->noScaleFlags, 0x02u);
    EXPECT_FLOAT_EQ(stroke->miterLimit, 3.0f);
    ASSERT_NE(stroke->fill, nullptr);
    EXPECT_EQ(static_cast<GPUSolidFillStyle&>(*stroke->fill).color, 0xFF00FF00u);
    EXPECT_EQ(gpuLineStyleFromRecord(lastRecord(*data), false)->fill, nullptr);
}

TEST_F(GraphicsGPUTest, StyleArraysGrowFrom128ByHalf)
{
    EXPECT_EQ(nextGPUStyleCapacity(0), 128);
    EXPECT_EQ(nextGPUStyleCapacity(8), 16);
    GPUStyleCollection collection;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 193; ++i) {
        collection.fills.append(std::make_unique<GPUSolidFillStyle>());
        if (capacities.empty() || capacities.back() != collection.fills.capacity)
            capacities.push_back(collection.fills.capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{128, 192, 288}));
}

TEST_F(GraphicsGPUTest, FlushHandsStylesOverOrFreesThem)
{
    LoggingShapeBuilder builder;
    render::GPUShapeList list;
    GPUStyleCollection collection;
    collection.shapeList = &list;
    collection.fills.append(std::make_unique<GPUSolidFillStyle>());
    collection.fills.append(std::make_unique<GPUSolidFillStyle>());
    collection.lines.append(std::make_unique<render::GPUStrokeStyle>());
    builder.beginShape(0, 0);
    GPUShapeBuilder::flushStyles(&builder, collection);
    ASSERT_EQ(shapesOf(list), 1);
    EXPECT_EQ(list.firstShape->getFillStyleCount(), 3);
    EXPECT_EQ(list.firstShape->getLineStyleCount(), 2);
    EXPECT_EQ(collection.fills.count(), 0);
    EXPECT_EQ(collection.lines.count(), 0);

    // No shape begun: the builder makes none, and the styles go.
    collection.fills.append(std::make_unique<GPUSolidFillStyle>());
    collection.lines.append(std::make_unique<render::GPUStrokeStyle>());
    GPUShapeBuilder::flushStyles(&builder, collection);
    EXPECT_EQ(shapesOf(list), 1);
    EXPECT_EQ(collection.fills.count(), 0);
    EXPECT_EQ(collection.lines.count(), 0);
}

TEST_F(GraphicsGPUTest, RestartPathBeginsAPartOnlyAfterData)
{
    for (uint8_t state : {GPUStyleCollection::kPathStart, GPUStyleCollection::kPathDrawing}) {
        LoggingShapeBuilder builder;
        GPUStyleCollection collection;
        collection.pathState = state;
        GPUShapeBuilder::restartPath(&builder, collection);
        EXPECT_TRUE(builder.log.empty());
        EXPECT_EQ(collection.pathState, GPUStyleCollection::kPathDrawing);
    }
    // After data the current fill and line become style 1 of the new part.
    GraphicsData* data = drawing();
    data->beginFill(0xff0000, 100, false);
    data->lineStyle(1, 0, 100, false, 0, 0);
    LoggingShapeBuilder builder;
    render::GPUShapeList list;
    GPUStyleCollection collection;
    collection.shapeList = &list;
    GraphicsRecord fill(data->begin());
    collection.currentFill = fill.words();
    collection.currentLine = fill.next().words();
    for (int i = 0; i < 3; ++i)
        collection.fills.append(std::make_unique<GPUSolidFillStyle>());
    collection.pathState = GPUStyleCollection::kPathAfterData;
    builder.beginShape(0, 0);
    GPUShapeBuilder::restartPath(&builder, collection);
    EXPECT_EQ(builder.log, (std::vector<std::string>{"begin 0 0", "end", "begin 0 0", "fill1 1 1", "line 1"}));
    EXPECT_EQ(collection.fills.count(), 1);
    EXPECT_EQ(collection.lines.count(), 1);
}

TEST_F(GraphicsGPUTest, WalkClosesFillsAndSelectsStyles)
{
    GraphicsData* data = drawing();
    openSquare(data);
    data->endFill();
    // Two line styles without a fill: the second is line 2.
    data->lineStyle(1, 0, 100, false, 0, 0);
    data->lineStyle(2, 0, 100, false, 0, 0);
    data->lineTo(500, 500, false);
    LoggingShapeBuilder builder;
    auto list = buildGPUShapeList(*data, &builder);
    ASSERT_NE(list, nullptr);
    const std::vector<std::string> expected = {
        "begin 0 0", "M 0 0", "fill1 1 1", "L 2000 0", "L 2000 2000", "L 0 2000",
        // The end fill closes the open fill back to its start.
        "L 0 0", "fill1 0 1", "M 0 2000", "line 1", "line 0", "line 2", "L 500 500", "end"};
    EXPECT_EQ(builder.log, expected);
    EXPECT_EQ(shapesOf(*list), 1);
    EXPECT_EQ(list->firstShape->getFillStyleCount(), 2);
    EXPECT_EQ(list->firstShape->getLineStyleCount(), 3);
}

TEST_F(GraphicsGPUTest, TwoFillsMakeTwoPartsAndUnknownCodesAreSkipped)
{
    GraphicsData* data = drawing();
    data->moveTo(100, 100, false);
    data->beginFill(0xff0000, 100, false);
    data->lineTo(200, 100, false);
    uint32_t image[GraphicsRecord::kMaxWords];
    data->addCommand(GraphicsRecord::make(image, GraphicsRecord::kNone).words());
    data->lineTo(200, 200, false);
    data->beginFill(0x0000ff, 100, false);
    data->lineTo(300, 300, false);
    LoggingShapeBuilder builder;
    auto list = buildGPUShapeList(*data, &builder);
    ASSERT_NE(list, nullptr);
    const std::vector<std::string> expected = {
        "begin 0 0", "M 100 100", "M 100 100", "fill1 1 1", "L 200 100", "L 200 200",
        // The first fill is closed; the second part starts at the last move point.
        "L 100 100", "end", "begin 0 0", "M 100 100", "fill1 1 1", "L 300 300", "L 100 100", "end"};
    EXPECT_EQ(builder.log, expected);
    EXPECT_EQ(shapesOf(*list), 2);
}

TEST_F(GraphicsGPUTest, BitmapTrianglesWithoutALineAreOneRawShape)
{
    const double vertices[6] = {0, 0, 100, 0, 0, 100};
    const double uvt[6] = {0, 0, 1, 0, 0, 1};
    for (bool withLine : {false, true}) {
        GraphicsData* data = drawing();
        uint32_t image[GraphicsRecord::kMaxWords];
        data->addCommand(GraphicsRecord::make(image, GraphicsRecord::kBitmapFill).words());
        if (withLine)
            data->lineStyle(1, 0, 100, false, 0, 0);
        data->drawTriangles(vertices, 6, nullptr, 0, uvt, 6, 0);
        LoggingShapeBuilder builder;
        auto list = buildGPUShapeList(*data, &builder);
        ASSERT_NE(list, nullptr);
        bool raw = false;
        for (const render::IGPUShape* shape = list->firstShape; shape; shape = shape->next)
            raw = raw || dynamic_cast<const render::RawTrianglesShape*>(shape) != nullptr;
        EXPECT_EQ(raw, !withLine);
        EXPECT_EQ(count(builder.log, "L 2000 0"), withLine ? 1 : 0);
    }
}

TEST_F(GraphicsGPUTest, ListsAreCachedPerMaskStateAndRebuiltAfterEviction)
{
    GraphicsData* data = drawing();
    openSquare(data);
    LoggingShapeBuilder builder;
    render::GPUCache cache;
    render::test::RecordingRenderInterface gpu;
    gpu.shapeBuilder = &builder;
    gpu.gpuCache = &cache;
    MATRIX identity;
    render::matrixIdentity(&identity, render::MatrixForm::kFloat);

    drawGraphicsGPU(*data, &gpu, identity, nullptr);
    drawGraphicsGPU(*data, &gpu, identity, nullptr);
    EXPECT_EQ(count(builder.log, "begin 0 0"), 1);
    gpu.drawingMask = true;
    drawGraphicsGPU(*data, &gpu, identity, nullptr);
    EXPECT_EQ(count(builder.log, "begin 0 0"), 2);
    ASSERT_NE(data->gpuShapeList(0), nullptr);
    ASSERT_NE(data->gpuShapeList(1), nullptr);

    // Evicting one list empties exactly its slot.
    render::GPUShapeList* mask = data->gpuShapeList(1);
    render::GPUCacheItem::evict(data->gpuShapeList(0));
    EXPECT_EQ(data->gpuShapeList(0), nullptr);
    EXPECT_EQ(data->gpuShapeList(1), mask);
    gpu.drawingMask = false;
    drawGraphicsGPU(*data, &gpu, identity, nullptr);
    EXPECT_EQ(count(builder.log, "begin 0 0"), 3);

    // A changed drawing lets its lists go, and they leave the cache.
    data->lineTo(0, 0, false);
    EXPECT_EQ(data->gpuShapeList(0), nullptr);
    EXPECT_EQ(data->gpuShapeList(1), nullptr);
    EXPECT_EQ(cache.head, nullptr);
}

} // namespace
} // namespace vello::test
