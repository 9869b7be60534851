// The GPU readers over movies of our own: style segments, pens and pending styles across
// new-styles records, the style arrays (count escape, LINESTYLE2 joins, focal gradients,
// spread codes, missing bitmaps), morph pens and bitmap matrices by SWF version, and the
// reads that fail.
#include "player/movie/tests/GPUShapeReadSupport.h"

#include "render/gpu/triangulation/TriangulationShape.h"
#include "testsupport/ProcessHeapTest.h"
#include "tools/swfgen/BitWriter.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vello {
namespace {

using render::GPUBitmapFillStyle;
using render::GPUFillStyle;
using render::GPUGradientFillStyle;
using render::GPUSolidFillStyle;
using render::GPUStrokeStyle;
using render::IGPUShape;
using render::Triangulation::TriangulationShape;
using test::LoadedShapeMovie;
using test::LoggingMorphBuilder;
using test::LoggingShapeBuilder;

constexpr uint16_t kDefineShape = 2;

swfgen::SolidFill solid(uint8_t r, uint8_t g, uint8_t b) { return swfgen::SolidFill{{r, g, b, 255}}; }

swfgen::StyleChange moveFill1(int32_t x, int32_t y, uint32_t fill)
{
    swfgen::StyleChange change;
    change.moveTo = std::make_pair(x, y);
    change.fill1 = fill;
    return change;
}

// A 400-twip square from the pen, clockwise.
void square(std::vector<swfgen::ShapeRecord>& records)
{
    records.insert(records.end(), {swfgen::StraightEdge{400, 0}, swfgen::StraightEdge{0, 400},
                                   swfgen::StraightEdge{-400, 0}, swfgen::StraightEdge{0, -400}});
}

std::vector<IGPUShape*> shapesOf(const render::GPUShapeList* list)
{
    std::vector<IGPUShape*> shapes;
    for (IGPUShape* shape = list ? list->firstShape : nullptr; shape; shape = shape->next)
        shapes.push_back(shape);
    return shapes;
}

const GPUFillStyle* fillOf(IGPUShape* shape, size_t index)
{
    return static_cast<TriangulationShape*>(shape)->fillStyles()[index].get();
}

const GPUStrokeStyle* lineOf(IGPUShape* shape, size_t index)
{
    return static_cast<TriangulationShape*>(shape)->lineStyles()[index].get();
}

uint32_t colorOf(const GPUFillStyle* fill)
{
    return fill && fill->kind == GPUFillStyle::kSolid ? static_cast<const GPUSolidFillStyle*>(fill)->color : 0;
}

// The commands between one begin and its end, the `n`th shape's.
std::vector<std::string> segment(const std::vector<std::string>& log, int32_t n)
{
    auto it = log.begin();
    for (int32_t i = 0; i <= n; ++i) {
        it = std::find_if(it, log.end(), [](const std::string& line) { return line.rfind("begin", 0) == 0; });
        if (it == log.end())
            return {};
        if (i < n)
            ++it;
    }
    auto end = std::find(it, log.end(), "end");
    return {it, end};
}

class GPUShapeReaderTest : public test::ProcessHeapTest {
protected:
    std::unique_ptr<render::GPUShapeList> readShape(const std::vector<swfgen::Tag>& tags, int32_t version = 10)
    {
        movie = std::make_unique<LoadedShapeMovie>(tags, version);
        GPUShapeReadSettings settings;
        parser = movie->parserFor(1, settings);
        if (!parser)
            return nullptr;
        return buildGPUShapeList(context, &builder, *parser, settings.version2Lines, settings.largeCoordinates);
    }
    std::unique_ptr<render::GPUShapeList> readShape(const swfgen::Shape& shape, swfgen::ShapeVersion version,
                                                    uint8_t shape4Flags = 0, int32_t movieVersion = 10)
    {
        return readShape({swfgen::tags::defineShape(1, shape, version, std::nullopt, shape4Flags)}, movieVersion);
    }
    std::unique_ptr<render::GPUMorphShapeList> readMorph(const std::vector<swfgen::Tag>& tags, int32_t version = 10)
    {
        movie = std::make_unique<LoadedShapeMovie>(tags, version);
        GPUShapeReadSettings settings;
        parser = movie->parserFor(1, settings);
        if (!parser)
            return nullptr;
        return buildGPUMorphShapeList(context, &morphBuilder, *parser, settings.version2Lines,
                                      settings.largeCoordinates);
    }

    std::unique_ptr<LoadedShapeMovie> movie;
    std::unique_ptr<GPUShapeParser> parser;
    GPUShapeBuildContext context;
    LoggingShapeBuilder builder;
    LoggingMorphBuilder morphBuilder;
};

TEST_F(GPUShapeReaderTest, NewStylesSegmentsBecomeShapesWithTheirOwnStylesAndPens)
{
    // Segment 1: red and two more, a line; segment 2 (new styles with a move, fill 1
    // and the line): green, blue and a line; segment 3 (new styles without a move):
    // yellow, from where segment 2 ended. A record's indexes are written in the widths of
    // the segment it ends.
    swfgen::Shape shape;
    shape.fills = {solid(255, 0, 0), solid(9, 9, 9), solid(9, 9, 9)};
    shape.lines = {swfgen::LineStyle{}};
    shape.records.push_back(moveFill1(0, 0, 1));
    square(shape.records);
    swfgen::StyleChange second = moveFill1(1000, 200, 2);
    second.line = 1;
    second.newStyles = std::make_pair(std::vector<swfgen::FillStyle>{solid(0, 255, 0), solid(0, 0, 255)},
                                      std::vector<swfgen::LineStyle>{swfgen::LineStyle{}});
    shape.records.push_back(second);
    shape.records.push_back(swfgen::StraightEdge{300, 0});
    shape.records.push_back(swfgen::StraightEdge{0, 300});
    swfgen::StyleChange third;
    third.fill0 = 1;
    third.newStyles = std::make_pair(std::vector<swfgen::FillStyle>{solid(255, 255, 0)},
                                     std::vector<swfgen::LineStyle>{});
    shape.records.push_back(third);
    shape.records.push_back(swfgen::StraightEdge{-300, -300});

    const auto list = readShape(shape, swfgen::ShapeVersion::Shape3);
    ASSERT_NE(list, nullptr);
    const std::vector<IGPUShape*> shapes = shapesOf(list.get());
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0]->getFillStyleCount(), 4);
    EXPECT_EQ(shapes[0]->getLineStyleCount(), 2);
    EXPECT_EQ(shapes[1]->getFillStyleCount(), 3);
    EXPECT_EQ(shapes[1]->getLineStyleCount(), 2);
    EXPECT_EQ(shapes[2]->getFillStyleCount(), 2);
    EXPECT_EQ(colorOf(fillOf(shapes[0], 1)), 0xFFFF0000u);
    EXPECT_EQ(colorOf(fillOf(shapes[1], 1)), 0xFF00FF00u);
    EXPECT_EQ(colorOf(fillOf(shapes[1], 2)), 0xFF0000FFu);
    EXPECT_NE(lineOf(shapes[1], 1), nullptr);
    EXPECT_EQ(colorOf(fillOf(shapes[2], 1)), 0xFFFFFF00u);
    for (IGPUShape* each : shapes)
        EXPECT_FALSE(each->isEmpty());

    // The second shape starts at the move with its fill 2 and line 1 selected.
    EXPECT_EQ(segment(builder.log, 1),
              (std::vector<std::string>{"begin 2 1", "fill1 2 1", "line 1", "M 1000 200", "L 1300 200", "L 1300 500"}));
    // The third continues the pen.
    EXPECT_EQ(segment(builder.log, 2), (std::vector<std::string>{"begin 1 0", "fill0 1 1", "M 1300 500", "L 1000 200"}));
}

TEST_F(GPUShapeReaderTest, StyleArraysAndEdgeWidthsReadAsTheirRecordsSay)
{
    // No fill and no line bits: the pen moves, no edge is built.
    {
        swfgen::Shape shape;
        swfgen::StyleChange move;
        move.moveTo = std::make_pair(100, 100);
        shape.records.push_back(move);
        square(shape.records);
        const auto list = readShape(shape, swfgen::ShapeVersion::Shape1);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(shapesOf(list.get()).size(), 1u);
        EXPECT_TRUE(list->firstShape->isEmpty());
        EXPECT_EQ(std::count_if(builder.log.begin(), builder.log.end(),
                                [](const std::string& line) { return line[0] == 'L'; }),
                  0);
    }
    // A count byte of 255 takes a 16-bit count in DefineShape as in the later tags.
    {
        swfgen::Shape shape;
        for (int32_t i = 0; i < 255; ++i)
            shape.fills.push_back(solid(uint8_t(i), 1, 2));
        shape.records.push_back(moveFill1(0, 0, 255));
        square(shape.records);
        swfgen::Tag tag = swfgen::tags::defineShape(1, shape, swfgen::ShapeVersion::Shape2);
        tag.code = kDefineShape;
        builder.log.clear();
        const auto list = readShape({tag});
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->firstShape->getFillStyleCount(), 256);
        EXPECT_EQ(colorOf(fillOf(list->firstShape, 255)), 0xFFFE0102u);
        EXPECT_EQ(segment(builder.log, 0)[2], "fill1 255 1");
    }
}

TEST_F(GPUShapeReaderTest, LineStyle2JoinsCapsAndScalingFlags)
{
    swfgen::LineStyle round;
    round.join = swfgen::JoinStyle::Round;
    round.startCap = swfgen::CapStyle::None;
    round.endCap = swfgen::CapStyle::Square;
    round.noHScale = true;
    swfgen::LineStyle miter;
    miter.join = swfgen::JoinStyle::Miter;
    miter.miterLimit = 0x0300;
    miter.fill = swfgen::FillStyle{solid(0, 0, 200)};
    swfgen::Shape shape;
    shape.lines = {round, miter};
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(0, 0);
    start.line = 2;
    shape.records.push_back(start);
    square(shape.records);
    const auto list = readShape(shape, swfgen::ShapeVersion::Shape4);
    ASSERT_NE(list, nullptr);
    const GPUStrokeStyle* first = lineOf(list->firstShape, 1);
    const GPUStrokeStyle* second = lineOf(list->firstShape, 2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->miterLimit, 1.0f);
    EXPECT_EQ(first->startCap, 1);
    EXPECT_EQ(first->endCap, 2);
    EXPECT_EQ(first->noScaleFlags, 4u);
    EXPECT_EQ(first->width, 20.0f);
    EXPECT_EQ(second->join, 2);
    EXPECT_EQ(second->miterLimit, 3.0f);
    EXPECT_EQ(colorOf(second->fill.get()), 0xFF0000C8u);
}

TEST_F(GPUShapeReaderTest, GradientsTakeTheGpuSpreadCodesAndTheFocalRatio)
{
    struct Case {
        swfgen::GradientKind kind;
        uint8_t spread;
        int16_t focal;
        int32_t gpuType;
        int32_t gpuSpread;
        float gpuFocal;
    };
    const Case cases[] = {
        {swfgen::GradientKind::Linear, 0, 0, 0, 0, 0.0f},
        {swfgen::GradientKind::Radial, 1, 0, 1, 2, 0.0f},
        {swfgen::GradientKind::FocalRadial, 2, 0x00C0, 2, 1, float(192 * 256 / 65535.0)},
        {swfgen::GradientKind::FocalRadial, 3, 0x00FF, 2, 0, 0.9765625f},
        {swfgen::GradientKind::FocalRadial, 0, -0x0100, 2, 0, -0.9765625f},
    };
    swfgen::Shape shape;
    for (const Case& c : cases) {
        swfgen::GradientFill fill;
        fill.kind = c.kind;
        fill.spreadMode = c.spread;
        fill.interpolationMode = c.spread == 1 ? 1 : 0;
        fill.focalPoint = c.focal;
        fill.stops = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 128}}};
        shape.fills.push_back(fill);
    }
    shape.records.push_back(moveFill1(0, 0, 1));
    square(shape.records);
    const auto list = readShape(shape, swfgen::ShapeVersion::Shape4);
    ASSERT_NE(list, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const GPUFillStyle* fill = fillOf(list->firstShape, i + 1);
        ASSERT_EQ(fill->kind, GPUFillStyle::kGradient);
        const auto* gradient = static_cast<const GPUGradientFillStyle*>(fill);
        EXPECT_EQ(gradient->gradientType, cases[i].gpuType);
        EXPECT_EQ(gradient->spreadMode, cases[i].gpuSpread);
        EXPECT_EQ(gradient->linearRGB, cases[i].spread == 1);
        EXPECT_FLOAT_EQ(gradient->focalPoint, cases[i].gpuFocal);
        EXPECT_EQ(gradient->stopCount, 2);
        EXPECT_EQ(gradient->colors[1], 0x800000FFu);
        EXPECT_TRUE(gradient->translucent);
    }
}

swfgen::Tag tileBitmap(uint16_t id)
{
    // Four opaque pixels whose red steps by 60 (written out: GCC 12 at -O3 misreads a
    // vector grown by inserts as a write past its end).
    const std::vector<uint8_t> raw = {255, 0, 90, 200, 255, 60, 90, 200, 255, 120, 90, 200, 255, 180, 90, 200};
    return swfgen::tags::defineBitsLossless(id, 5, 2, 2, std::nullopt, swfgen::zlibCompress(raw), true);
}

TEST_F(GPUShapeReaderTest, BitmapFillsFindTheirBitmapOrShowRed)
{
    struct Case {
        swfgen::BitmapFillKind kind;
        uint16_t id;
        bool repeat;
        bool smooth;
    };
    const Case cases[] = {
        {swfgen::BitmapFillKind::RepeatingSmoothed, 2, true, true},
        {swfgen::BitmapFillKind::ClippedSmoothed, 2, false, true},
        {swfgen::BitmapFillKind::Repeating, 2, true, false},
        {swfgen::BitmapFillKind::Clipped, 2, false, false},
        {swfgen::BitmapFillKind::Clipped, 9, false, false},
    };
    swfgen::Shape shape;
    for (const Case& c : cases) {
        swfgen::BitmapFill fill;
        fill.kind = c.kind;
        fill.bitmapId = c.id;
        fill.matrix = swfgen::Matrix::translation(40, 60);
        shape.fills.push_back(fill);
    }
    shape.records.push_back(moveFill1(0, 0, 1));
    square(shape.records);
    const auto list = readShape({tileBitmap(2), swfgen::tags::defineShape(1, shape, swfgen::ShapeVersion::Shape3)});
    ASSERT_NE(list, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const GPUFillStyle* fill = fillOf(list->firstShape, i + 1);
        if (cases[i].id != 2) {
            EXPECT_EQ(colorOf(fill), 0xFFFF0000u);
            continue;
        }
        ASSERT_EQ(fill->kind, GPUFillStyle::kBitmap);
        const auto* bitmap = static_cast<const GPUBitmapFillStyle*>(fill);
        EXPECT_NE(bitmap->bitmap, nullptr);
        EXPECT_EQ(bitmap->repeat, cases[i].repeat);
        EXPECT_EQ(bitmap->smooth, cases[i].smooth);
        EXPECT_FLOAT_EQ(bitmap->matrix.tx, 40.0f);
        EXPECT_FLOAT_EQ(bitmap->matrix.ty, 60.0f);
    }
}

TEST_F(GPUShapeReaderTest, FillRuleFollowsDefineShape4AndTheVersion)
{
    struct Case {
        uint8_t flags;
        int32_t version;
        const char* selection;
    };
    const Case cases[] = {{0x04, 10, "fill1 1 0"}, {0x04, 9, "fill1 1 1"}, {0x00, 10, "fill1 1 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        swfgen::Shape shape;
        shape.fills = {solid(1, 2, 3)};
        shape.records.push_back(moveFill1(0, 0, 1));
        square(shape.records);
        builder.log.clear();
        ASSERT_NE(readShape(shape, swfgen::ShapeVersion::Shape4, c.flags, c.version), nullptr);
        EXPECT_EQ(segment(builder.log, 0)[2], c.selection);
    }
}

TEST_F(GPUShapeReaderTest, DataThatCannotBeReadBuildsNoList)
{
    swfgen::Shape shape;
    shape.fills = {solid(1, 2, 3), solid(4, 5, 6)};
    shape.lines = {swfgen::LineStyle{}};
    shape.records.push_back(moveFill1(0, 0, 1));
    square(shape.records);
    const swfgen::Tag whole = swfgen::tags::defineShape(1, shape, swfgen::ShapeVersion::Shape3);
    // The body: the id, the bounds, then the fill count, two fills of five bytes (RGBA),
    // the line count and a line of six.
    swfgen::BitWriter bounds;
    swfgen::writeRect(bounds, shape.bounds());
    const size_t stylesAt = 2 + bounds.bytes().size();
    struct Case {
        const char* name;
        size_t keep;
        size_t typeByte;
    };
    const Case cases[] = {
        {"cut in the fills", stylesAt + 6, 0},
        {"cut in the line", stylesAt + 14, 0},
        {"a fill type outside the table", whole.body.size(), stylesAt + 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        swfgen::Tag tag = whole;
        tag.body.resize(c.keep);
        if (c.typeByte)
            tag.body[c.typeByte] = 0x20;
        EXPECT_EQ(readShape({tag}), nullptr);
        EXPECT_EQ(c.typeByte == 0, parser->readPastEnd());
    }
    EXPECT_NE(readShape({whole}), nullptr);
}

TEST_F(GPUShapeReaderTest, MorphEndMovesMoveTheEndPenOnly)
{
    swfgen::tags::MorphShape morph;
    morph.fills = {{solid(255, 0, 0), solid(0, 0, 255)}};
    morph.startEdges = {moveFill1(100, 100, 1), swfgen::StraightEdge{200, 0}, swfgen::CurvedEdge{0, 100, 0, 100}};
    swfgen::StyleChange endStart;
    endStart.moveTo = std::make_pair(100, 100);
    swfgen::StyleChange endMove;
    endMove.moveTo = std::make_pair(900, 900);
    morph.endEdges = {endStart, swfgen::StraightEdge{200, 0}, endMove, swfgen::StraightEdge{0, 200}};
    const auto list = readMorph({swfgen::tags::defineMorphShape(1, morph, false)});
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->firstShape->getFillStyleCount(), 2);
    EXPECT_EQ(morphBuilder.log, (std::vector<std::string>{"begin 1 0", "M 0 0 / 0 0", "fill1 1", "M 100 100 / 100 100",
                                                          "L 300 100 / 300 100", "M 300 100 / 900 900",
                                                          "Q 300 200 300 300 / 900 1000 900 1100", "end"}));
}

TEST_F(GPUShapeReaderTest, MorphBitmapsMoveFromSwf8AndMissingOnesShowBlue)
{
    for (int32_t version : {7, 8}) {
        SCOPED_TRACE(version);
        swfgen::BitmapFill start;
        start.bitmapId = 2;
        start.matrix = swfgen::Matrix::translation(0, 0);
        swfgen::BitmapFill end = start;
        end.matrix = swfgen::Matrix::translation(2000, 400);
        swfgen::BitmapFill missing = start;
        missing.bitmapId = 7;
        swfgen::tags::MorphShape morph;
        morph.fills = {{start, end}, {missing, missing}};
        morph.startEdges = {moveFill1(0, 0, 1)};
        square(morph.startEdges);
        morph.endEdges = {moveFill1(0, 0, 0)};
        square(morph.endEdges);
        const auto list =
            readMorph({tileBitmap(2), swfgen::tags::defineMorphShape(1, morph, version >= 8)}, version);
        ASSERT_NE(list, nullptr);
        auto* shape = static_cast<render::Triangulation::TriangulationMorphShape*>(list->firstShape);
        IGPUShape* atEnd = shape->prepare(1.0f);
        ASSERT_NE(atEnd, nullptr);
        const GPUFillStyle* fill = fillOf(atEnd, 1);
        ASSERT_EQ(fill->kind, GPUFillStyle::kBitmap);
        EXPECT_FLOAT_EQ(static_cast<const GPUBitmapFillStyle*>(fill)->matrix.tx, version >= 8 ? 2000.0f : 0.0f);
        EXPECT_FLOAT_EQ(static_cast<const GPUBitmapFillStyle*>(fill)->matrix.ty, version >= 8 ? 400.0f : 0.0f);
        EXPECT_EQ(colorOf(fillOf(atEnd, 2)), 0xFF0000FFu);
    }
}

TEST_F(GPUShapeReaderTest, MorphFillsOutsideTheirTableBuildNoList)
{
    swfgen::GradientFill focal;
    focal.kind = swfgen::GradientKind::FocalRadial;
    focal.stops = {{0, {1, 2, 3, 255}}};
    swfgen::tags::MorphShape morph;
    morph.fills = {{focal, focal}};
    morph.startEdges = {moveFill1(0, 0, 1)};
    square(morph.startEdges);
    morph.endEdges = morph.startEdges;
    EXPECT_EQ(readMorph({swfgen::tags::defineMorphShape(1, morph, true)}), nullptr);
}

TEST_F(GPUShapeReaderTest, AGlyphFillsByTheNonZeroRuleWithOneStyle)
{
    std::vector<swfgen::ShapeRecord> records = {moveFill1(20, 20, 1)};
    square(records);
    swfgen::BitWriter out;
    swfgen::writeGlyphShape(out, records);
    const std::vector<uint8_t> bytes = out.bytes();
    GPUShapeParser glyphParser(nullptr, bytes.data(), 0, int32_t(bytes.size()));
    const auto shape = buildGlyphShape(context, &builder, glyphParser, false);
    ASSERT_NE(shape, nullptr);
    EXPECT_FALSE(shape->isEmpty());
    EXPECT_EQ(shape->getFillStyleCount(), 2);
    EXPECT_EQ(builder.log, (std::vector<std::string>{"begin 1 0", "M 0 0", "fill1 1 0", "M 20 20", "L 420 20",
                                                     "L 420 420", "L 20 420", "L 20 20", "end"}));
}

} // namespace
} // namespace vello
