// The shape readers: style arrays, fills, lines, edges and morph interpolation.

#include "player/bitmaps/SBitmapCore.h"
#include "testsupport/AppUrlStream.h"
#include "player/core/SCharacter.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ShapeParser.h"

#include "testsupport/ProcessHeapTest.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

using Bytes = std::vector<uint8_t>;
using render::RColor;

swfgen::FillStyle solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    return swfgen::SolidFill{{r, g, b, a}};
}

Bytes shapeBytes(const swfgen::Shape& shape, swfgen::ShapeVersion version)
{
    swfgen::BitWriter out;
    swfgen::writeShapeWithStyle(out, shape, version);
    return out.take();
}

MATRIX identity()
{
    MATRIX m;
    render::matrixIdentity(&m, render::MatrixForm::kFixed);
    return m;
}

class ShapeReaderTest : public test::ProcessHeapTest {
protected:
    ShapeReaderTest() { m_movie.host = &m_host; }

    // A parser over `bytes` with the colour form of `code`.
    std::unique_ptr<ShapeParser> parser(const Bytes& bytes, int32_t code, const MATRIX& m = identity())
    {
        auto shape = std::make_unique<ShapeParser>(&m_movie, &m_target, bytes.data(), 0,
                                                   static_cast<int32_t>(bytes.size()), bytes.size(), m);
        shape->setTagCode(code);
        return shape;
    }

    IntakeHost m_host;
    ScriptPlayer m_movie;
    ShapeTarget m_target;
};

TEST_F(ShapeReaderTest, StyleTablesStayInlineUntilTheirCountsNeedMore)
{
    struct Row {
        const char* name;
        size_t fills;
        size_t lines;
        bool fillsInline;
        int32_t fillTable;
        bool linesInline;
        int32_t lineTable;
    };
    const Row rows[] = {
        {"3 fills, 100 lines", 3, 100, true, 256, true, 128},
        {"300 fills by the escape", 300, 1, false, 301, true, 128},
        {"200 lines", 1, 200, true, 256, false, 201},
    };
    for (const Row& row : rows) {
        swfgen::Shape shape;
        shape.fills.assign(row.fills, solid(1, 2, 3));
        shape.lines.assign(row.lines, swfgen::LineStyle{});
        const Bytes bytes = shapeBytes(shape, swfgen::ShapeVersion::Shape3);
        auto reader = parser(bytes, 32);
        ASSERT_TRUE(reader->getStyles()) << row.name;
        EXPECT_EQ(reader->fillCount, static_cast<int32_t>(row.fills)) << row.name;
        EXPECT_EQ(reader->lineCount, static_cast<int32_t>(row.lines)) << row.name;
        EXPECT_EQ(reader->fillsInline(), row.fillsInline) << row.name;
        EXPECT_EQ(reader->fillTableSize, row.fillTable) << row.name;
        EXPECT_EQ(reader->linesInline(), row.linesInline) << row.name;
        EXPECT_EQ(reader->lineTableSize, row.lineTable) << row.name;
        // Lines are numbered after the fills of their group.
        EXPECT_EQ(reader->lines[1].color->m_order, row.fills + 1) << row.name;
        EXPECT_EQ(reader->getEdge(nullptr), ShapeParser::kEndOfShape) << row.name;
        EXPECT_FALSE(reader->readPastEnd()) << row.name;
    }
}

TEST_F(ShapeReaderTest, FillStyles)
{
    // A solid colour with alpha 128 is premultiplied and transparent.
    {
        swfgen::Shape shape;
        shape.fills = {solid(200, 100, 50, 128), solid(10, 20, 30)};
        const Bytes bytes = shapeBytes(shape, swfgen::ShapeVersion::Shape3);
        auto reader = parser(bytes, 32);
        ASSERT_TRUE(reader->getStyles());
        const RColor* half = reader->fills[1].color;
        EXPECT_EQ(half->m_kind, RColor::kSolid);
        EXPECT_EQ(half->m_colour, (render::RPixel{50 * 129 >> 8, 100 * 129 >> 8, 200 * 129 >> 8, 128}));
        EXPECT_EQ(half->m_blend, 1);
        EXPECT_EQ(reader->fills[2].color->m_colour, (render::RPixel{30, 20, 10, 255}));
        EXPECT_EQ(reader->fills[2].color->m_blend, 0);
    }
    // Gradients: a radial ramp that reflects is drawn as a focal one with focus 0.
    {
        swfgen::GradientFill radial;
        radial.kind = swfgen::GradientKind::Radial;
        radial.spreadMode = 1;
        radial.stops = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 100}}};
        swfgen::GradientFill padded = radial;
        padded.spreadMode = 0;
        swfgen::GradientFill focal = radial;
        focal.kind = swfgen::GradientKind::FocalRadial;
        focal.focalPoint = -128;
        swfgen::Shape shape;
        shape.fills = {radial, padded, focal};
        const Bytes bytes = shapeBytes(shape, swfgen::ShapeVersion::Shape4);
        auto reader = parser(bytes, 83);
        ASSERT_TRUE(reader->getStyles());
        const int32_t types[] = {0x13, 0x12, 0x13};
        const int16_t focals[] = {0, 0, -128};
        for (int32_t i = 0; i < 3; ++i) {
            const RColor* colour = reader->fills[i + 1].color;
            ASSERT_EQ(colour->m_kind, RColor::kGradient) << i;
            EXPECT_EQ(colour->gradientRecord()->type, types[i]) << i;
            EXPECT_EQ(colour->gradientRecord()->focal, focals[i]) << i;
            EXPECT_EQ(colour->gradientRecord()->stops.count, 2) << i;
            EXPECT_EQ(colour->gradientRecord()->stops.colours[1], 0x640000ffu) << i;
            EXPECT_EQ(colour->m_blend, 1) << i;
            EXPECT_EQ(colour->m_colour, (render::RPixel{0, 0, 255, 255})) << i;
        }
    }
    // Bitmap fills: a missing id is plain red; a bitmap keeps its fill type, smoothed on request.
    {
        SCharacter* bitmap = m_movie.createCharacter(7);
        bitmap->type = CharacterType::Bitmap;
        const Bytes lossless = {0x3f, 0x05, 4, 0, 0, 0, 7, 0};
        bitmap->data = lossless.data();
        bitmap->length = static_cast<int32_t>(lossless.size());
        bitmap->area.bitmap.core = createBitmapCore(bitmap);
        m_movie.createCharacter(8);
        swfgen::Shape shape;
        shape.fills = {swfgen::BitmapFill{swfgen::BitmapFillKind::Clipped, 999, {}},
                       swfgen::BitmapFill{swfgen::BitmapFillKind::Clipped, 8, {}},
                       swfgen::BitmapFill{swfgen::BitmapFillKind::Repeating, 7, swfgen::Matrix::translation(20, 40)}};
        const Bytes bytes = shapeBytes(shape, swfgen::ShapeVersion::Shape3);
        for (bool forceSmooth : {false, true}) {
            auto reader = parser(bytes, 32);
            reader->forceSmooth = forceSmooth;
            ASSERT_TRUE(reader->getStyles());
            for (int32_t i : {1, 2}) {
                EXPECT_EQ(reader->fills[i].color->m_kind, RColor::kSolid) << i;
                EXPECT_EQ(reader->fills[i].color->m_colour, (render::RPixel{0, 0, 255, 255})) << i;
            }
            const RColor* fill = reader->fills[3].color;
            ASSERT_EQ(fill->m_kind, RColor::kBitmap);
            EXPECT_EQ(fill->bitmapRecord()->fillType, forceSmooth ? 0x40 : 0x42);
            EXPECT_EQ(fill->bitmapRecord()->bitmap, static_cast<render::RBitmapSource*>(bitmap->area.bitmap.core));
            EXPECT_EQ(fill->bitmapRecord()->matrix.tx, 20);
            EXPECT_EQ(fill->bitmapRecord()->matrix.ty, 40);
        }
        // Preparing the fill tried the bitmap's header once (its tag is cut short here).
        EXPECT_NE(bitmap->area.bitmap.core->m_cacheItem, nullptr);
        EXPECT_EQ(bitmap->area.bitmap.core->m_pixels, nullptr);
    }
}

TEST_F(ShapeReaderTest, LineStyles)
{
    swfgen::LineStyle miter;
    miter.join = swfgen::JoinStyle::Miter;
    miter.miterLimit = 100;
    miter.width = 40;
    swfgen::LineStyle noH = miter;
    noH.join = swfgen::JoinStyle::Bevel;
    noH.noHScale = true;
    swfgen::LineStyle noV = noH;
    noV.noHScale = false;
    noV.noVScale = true;
    swfgen::LineStyle neither = noH;
    neither.noHScale = false;
    neither.noVScale = true;
    neither.noHScale = true;
    swfgen::LineStyle filled = noH;
    filled.noHScale = false;
    filled.fill = solid(0, 255, 0);
    swfgen::LineStyle huge;
    huge.width = 60000;
    swfgen::Shape shape;
    shape.lines = {miter, noH, noV, neither, filled, huge};
    const Bytes bytes = shapeBytes(shape, swfgen::ShapeVersion::Shape4);
    MATRIX scaled = identity();
    scaled._fixed.a = 0x20000; // x twice, y three times
    scaled._fixed.d = 0x30000;
    auto reader = parser(bytes, 83, scaled);
    ASSERT_TRUE(reader->getStyles());
    EXPECT_EQ(reader->lines[1].miterLimit, 256);
    EXPECT_EQ(reader->lines[2].miterLimit, 768);
    EXPECT_EQ(reader->lines[2].width, 120); // only vertical scaling: the mapped y
    EXPECT_EQ(reader->lines[3].width, 80);  // only horizontal: the mapped x
    EXPECT_EQ(reader->lines[4].width, 40 * 4 / 20);
    EXPECT_EQ(reader->lines[5].color->m_colour, (render::RPixel{0, 255, 0, 255}));
    EXPECT_EQ(reader->lines[5].flags & ShapeParser::kHasFill, ShapeParser::kHasFill);
    EXPECT_EQ(reader->lines[6].width, 32767);
    EXPECT_EQ(reader->lines[1].width, render::matrixScaleLength(scaled, 40));

    // LINESTYLE scales by the matrix too; a colour with alpha in DefineShape3 only.
    swfgen::Shape old;
    old.lines = {swfgen::LineStyle{}};
    const Bytes oldBytes = shapeBytes(old, swfgen::ShapeVersion::Shape1);
    auto oldReader = parser(oldBytes, 2, scaled);
    ASSERT_TRUE(oldReader->getStyles());
    EXPECT_EQ(oldReader->lines[1].width, render::matrixScaleLength(scaled, 20));
    EXPECT_EQ(oldReader->lines[1].flags, 0);
}

TEST_F(ShapeReaderTest, EdgesAndStyleChanges)
{
    swfgen::Shape shape;
    shape.fills = {solid(1, 1, 1)};
    shape.lines = {swfgen::LineStyle{}};
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(0, 0);
    start.fill0 = 1;
    swfgen::StyleChange regroup;
    regroup.newStyles = std::make_pair(std::vector<swfgen::FillStyle>{solid(2, 2, 2), solid(3, 3, 3)},
                                       std::vector<swfgen::LineStyle>{});
    regroup.fill1 = 1;
    shape.records = {start, swfgen::StraightEdge{40, 20}, swfgen::CurvedEdge{10, 0, 10, 30}, regroup};
    const Bytes bytes = shapeBytes(shape, swfgen::ShapeVersion::Shape2);
    MATRIX shifted = identity();
    shifted.tx = 100;
    auto reader = parser(bytes, 22, shifted);
    ASSERT_TRUE(reader->getStyles());
    ShapeEdge edge;
    EXPECT_EQ(reader->getEdge(&edge), static_cast<int32_t>(ShapeParser::kMoveTo | ShapeParser::kFill0));
    EXPECT_EQ(reader->fill0, 1);
    ASSERT_EQ(reader->getEdge(&edge), ShapeParser::kEdge);
    EXPECT_TRUE(edge.isLine);
    EXPECT_EQ(edge.start.x, 100);
    EXPECT_EQ(edge.control.x, 120);
    EXPECT_EQ(edge.control.y, 10);
    EXPECT_EQ(edge.anchor.x, 140);
    EXPECT_EQ(edge.anchor.y, 20);
    ASSERT_EQ(reader->getEdge(&edge), ShapeParser::kEdge);
    EXPECT_FALSE(edge.isLine);
    EXPECT_EQ(edge.control.x, 150);
    EXPECT_EQ(edge.control.y, 20);
    EXPECT_EQ(edge.anchor.x, 160);
    EXPECT_EQ(edge.anchor.y, 50);
    EXPECT_EQ(reader->getEdge(&edge), static_cast<int32_t>(ShapeParser::kFill1 | ShapeParser::kNewStyles));
    EXPECT_EQ(reader->styleBase, 2);
    EXPECT_EQ(reader->fillCount, 2);
    EXPECT_EQ(reader->fills[2].color->m_order, 4u);
    EXPECT_EQ(reader->fill1, 1);
    EXPECT_EQ(reader->getEdge(&edge), ShapeParser::kEndOfShape);
    EXPECT_FALSE(reader->readPastEnd());
}

// A straight edge far out on the axis: the midpoint of its ends stays exact although
// their sum passes the 32-bit range.
TEST_F(ShapeReaderTest, StraightEdgeMidpointFarOut)
{
    swfgen::Shape shape;
    shape.fills = {solid(1, 1, 1)};
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(0x3fffffff, -0x3fffffff);
    shape.records = {start, swfgen::StraightEdge{0x7fff, -0x7fff}};
    const Bytes bytes = shapeBytes(shape, swfgen::ShapeVersion::Shape2);
    auto reader = parser(bytes, 22);
    ASSERT_TRUE(reader->getStyles());
    ShapeEdge edge;
    EXPECT_EQ(reader->getEdge(&edge), static_cast<int32_t>(ShapeParser::kMoveTo));
    ASSERT_EQ(reader->getEdge(&edge), ShapeParser::kEdge);
    EXPECT_EQ(edge.control.x, 0x3fffffff + 0x3fff);
    EXPECT_EQ(edge.control.y, -0x3fffffff - 0x4000);
    EXPECT_EQ(edge.anchor.x, 0x3fffffff + 0x7fff);
}

// Three solid fills, no lines, 3 fill bits, then a style change naming fill 5.
Bytes outOfRangeIndex()
{
    swfgen::BitWriter out;
    swfgen::writeFillStyles(out, {solid(1, 1, 1), solid(2, 2, 2), solid(3, 3, 3)}, swfgen::ShapeVersion::Shape1);
    out.u8(0);
    out.ubits(3, 4);
    out.ubits(0, 4);
    out.ubits(0, 1);
    out.ubits(ShapeParser::kFill0, 5);
    out.ubits(5, 3);
    out.ubits(0, 6);
    out.align();
    return out.take();
}

TEST_F(ShapeReaderTest, InvalidDataStopsTheReaders)
{
    const Bytes index = outOfRangeIndex();
    for (bool lenient : {false, true}) {
        auto reader = parser(index, 2);
        reader->lenientIndices = lenient;
        ASSERT_TRUE(reader->getStyles());
        ShapeEdge edge;
        EXPECT_EQ(reader->getEdge(&edge), static_cast<int32_t>(ShapeParser::kFill0));
        EXPECT_EQ(reader->fill0, 0);
        EXPECT_EQ(reader->readPastEnd(), !lenient);
    }

    swfgen::Shape many;
    many.fills.assign(300, solid(1, 2, 3));
    const Bytes full = shapeBytes(many, swfgen::ShapeVersion::Shape2);
    swfgen::GradientFill ramp;
    ramp.stops = {{0, {}}};
    swfgen::Shape gradient;
    gradient.fills = {ramp};
    Bytes noStops = shapeBytes(gradient, swfgen::ShapeVersion::Shape2);
    // The gradient header byte: spread, interpolation and a count of 0.
    noStops[1 + 1 + 1] = 0;
    struct Row {
        const char* name;
        Bytes bytes;
    };
    const Row rows[] = {
        {"fills past the tag", Bytes(full.begin(), full.begin() + 100)},
        {"a fill count past the tag", {0xff, 0x10}},
        {"an unknown fill type", {1, 0x20, 0, 0}},
        {"a gradient of no colours", noStops},
    };
    for (const Row& row : rows) {
        auto reader = parser(row.bytes, 22);
        EXPECT_FALSE(reader->getStyles()) << row.name;
        EXPECT_TRUE(reader->readPastEnd()) << row.name;
    }
}

TEST_F(ShapeReaderTest, MorphStylesInterpolateWithHalvesRoundingUp)
{
    swfgen::tags::MorphShape morph;
    swfgen::GradientFill startRamp;
    startRamp.matrix = swfgen::Matrix::translation(0, 0);
    startRamp.stops = {{0, {0, 0, 0, 255}}};
    swfgen::GradientFill endRamp = startRamp;
    endRamp.matrix = swfgen::Matrix::translation(101, -3);
    endRamp.stops = {{255, {255, 1, 0, 255}}};
    morph.fills = {{solid(0, 10, 255, 255), solid(255, 11, 0, 0)}, {startRamp, endRamp}};
    swfgen::LineStyle thin;
    thin.width = 20;
    swfgen::LineStyle thick;
    thick.width = 41;
    thick.color = {100, 100, 100, 255};
    morph.lines = {{thin, thick}};
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(0, 0);
    morph.startEdges = {start, swfgen::StraightEdge{100, 0}};
    morph.endEdges = {swfgen::StraightEdge{200, 0}};
    swfgen::Movie movie;
    movie.timeline.add(swfgen::tags::defineMorphShape(1, morph, false));
    movie.timeline.showFrame();
    IntakeHost host;
    ScriptPlayer loaded;
    loaded.host = &host;
    AppUrlStream(movie.build()).deliver(loaded, 1 << 20);
    while (loaded.doTag() == 0) {
    }
    SCharacter* character = loaded.findCharacter(1);
    ASSERT_NE(character, nullptr);
    ASSERT_EQ(character->type, CharacterType::MorphShape);

    struct Row {
        int32_t ratio;
        render::RPixel colour;
        int32_t width;
        int32_t tx;
        int32_t ty;
        uint32_t stop;
        uint8_t ratioByte;
    };
    // (end - start) x ratio / 65536 with halves rounding up.
    const Row rows[] = {
        {0, {255, 10, 0, 255}, 20, 0, 0, 0xff000000u, 0},
        {32768, {64, 5, 64, 128}, 31, 51, -1, 0xff800100u, 128},
        {65535, {0, 0, 0, 0}, 41, 101, -3, 0xffff0100u, 255},
    };
    for (const Row& row : rows) {
        ShapeParser reader(&loaded, &m_target, character->data, 0, character->length,
                           static_cast<size_t>(character->length), identity());
        reader.setTagCode(46);
        reader.morphRatio = row.ratio;
        const int32_t offset = static_cast<int32_t>(reader.getUInt32());
        ASSERT_TRUE(reader.getMorphStyles(4 + offset)) << row.ratio;
        const RColor* fill = reader.fills[1].color;
        EXPECT_EQ(fill->m_colour, row.colour) << row.ratio;
        EXPECT_EQ(reader.lines[1].width, render::matrixScaleLength(identity(), row.width)) << row.ratio;
        const render::GradientFillRecord* ramp = reader.fills[2].color->gradientRecord();
        ASSERT_NE(ramp, nullptr);
        EXPECT_EQ(ramp->matrix.tx, row.tx) << row.ratio;
        EXPECT_EQ(ramp->matrix.ty, row.ty) << row.ratio;
        EXPECT_EQ(ramp->stops.colours[0], row.stop) << row.ratio;
        EXPECT_EQ(ramp->stops.ratios[0], row.ratioByte) << row.ratio;
    }
    // The styles must end before the end edges.
    ShapeParser reader(&loaded, &m_target, character->data, 0, character->length,
                       static_cast<size_t>(character->length), identity());
    reader.setTagCode(46);
    reader.getUInt32();
    EXPECT_FALSE(reader.getMorphStyles(8));
    EXPECT_TRUE(reader.readPastEnd());
}

} // namespace
} // namespace vello
