// The exact bytes of each record kind.
#include "tools/swfgen/Records.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace swfgen {
namespace {

struct GoldenCase {
    const char* name;
    std::function<void(BitWriter&)> write;
    std::vector<uint8_t> bytes;
};

void expectGolden(const std::vector<GoldenCase>& cases)
{
    for (const auto& c : cases) {
        BitWriter out;
        c.write(out);
        EXPECT_EQ(out.bytes(), c.bytes) << c.name;
    }
}

TEST(RecordGolden, Rectangles)
{
    expectGolden({
        {"the game's 320 by 480 stage", [](BitWriter& o) { writeRect(o, {0, 6400, 0, 9600}); },
         {0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x12, 0xC0, 0x00}},
        {"the empty rectangle takes one byte", [](BitWriter& o) { writeRect(o, {}); }, {0x00}},
    });
}

TEST(RecordGolden, Matrices)
{
    Matrix scaled;
    scaled.scaleX = 0x20000;
    scaled.rotateSkew0 = 1;
    scaled.rotateSkew1 = -1;
    expectGolden({
        {"identity is one byte", [](BitWriter& o) { writeMatrix(o, Matrix{}); }, {0x00}},
        {"translation only", [](BitWriter& o) { writeMatrix(o, Matrix::translation(20, -20)); }, {0x0C, 0xA5, 0x80}},
        {"scale and rotate without translation", [&](BitWriter& o) { writeMatrix(o, scaled); },
         {0xCD, 0x00, 0x00, 0x10, 0x00, 0x08, 0x9C, 0x00}},
    });
}

TEST(RecordGolden, ColorTransforms)
{
    ColorTransform mult;
    mult.redMult = 128;
    mult.blueMult = 300;
    ColorTransform add;
    add.redAdd = -255;
    add.blueAdd = 255;
    add.alphaAdd = -128;
    ColorTransform both;
    both.alphaMult = 128;
    both.redAdd = 1;
    both.greenAdd = 2;
    both.blueAdd = 3;
    both.alphaAdd = 4;
    expectGolden({
        {"identity", [](BitWriter& o) { writeColorTransform(o, {}, true); }, {0x00}},
        {"multiply terms without alpha", [&](BitWriter& o) { writeColorTransform(o, mult, false); },
         {0x68, 0x80, 0x40, 0x12, 0xC0}},
        {"add terms with alpha", [&](BitWriter& o) { writeColorTransform(o, add, true); },
         {0xA6, 0x02, 0x00, 0x7F, 0xE0, 0x00}},
        {"alpha-only terms vanish without alpha", [&](BitWriter& o) {
             ColorTransform alphaOnly;
             alphaOnly.alphaMult = 0;
             writeColorTransform(o, alphaOnly, false);
         }, {0x00}},
        {"both kinds with alpha", [&](BitWriter& o) { writeColorTransform(o, both, true); },
         {0xE9, 0x00, 0x40, 0x10, 0x02, 0x00, 0x01, 0x00, 0x80, 0x30, 0x10}},
    });
}

TEST(RecordGolden, ColorsAndStyles)
{
    GradientFill gradient;
    gradient.kind = GradientKind::Radial;
    gradient.spreadMode = 1;
    gradient.stops = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 128}}};
    LineStyle miter;
    miter.width = 40;
    miter.join = JoinStyle::Miter;
    miter.miterLimit = 0x0280;
    miter.endCap = CapStyle::Square;
    miter.noClose = true;
    miter.color = {1, 2, 3, 4};
    expectGolden({
        {"RGB", [](BitWriter& o) { writeRgb(o, {1, 2, 3, 4}); }, {1, 2, 3}},
        {"RGBA", [](BitWriter& o) { writeRgba(o, {1, 2, 3, 4}); }, {1, 2, 3, 4}},
        {"solid fill in DefineShape", [](BitWriter& o) { writeFillStyle(o, SolidFill{{9, 8, 7, 6}}, ShapeVersion::Shape1); },
         {0x00, 9, 8, 7}},
        {"solid fill in DefineShape3", [](BitWriter& o) { writeFillStyle(o, SolidFill{{9, 8, 7, 6}}, ShapeVersion::Shape3); },
         {0x00, 9, 8, 7, 6}},
        {"radial gradient with reflect spread", [&](BitWriter& o) { writeFillStyle(o, gradient, ShapeVersion::Shape3); },
         {0x12, 0x00, 0x42, 0, 255, 0, 0, 255, 255, 0, 0, 255, 128}},
        {"clipped bitmap fill", [](BitWriter& o) {
             writeFillStyle(o, BitmapFill{BitmapFillKind::Clipped, 7, Matrix{}}, ShapeVersion::Shape2);
         }, {0x43, 7, 0, 0x00}},
        {"line style", [](BitWriter& o) { writeLineStyle(o, LineStyle{}, ShapeVersion::Shape2); }, {20, 0, 0, 0, 0}},
        {"extended line style with a miter join", [&](BitWriter& o) { writeLineStyle(o, miter, ShapeVersion::Shape4); },
         {40, 0, 0x20, 0x06, 0x80, 0x02, 1, 2, 3, 4}},
        {"style counts escape above 254", [](BitWriter& o) {
             writeFillStyles(o, std::vector<FillStyle>(255, SolidFill{}), ShapeVersion::Shape2);
         }, [] {
             std::vector<uint8_t> bytes = {0xFF, 0xFF, 0x00};
             for (int i = 0; i < 255; ++i)
                 bytes.insert(bytes.end(), {0, 0, 0, 0});
             return bytes;
         }()},
    });
}

TEST(RecordGolden, ShapeRecords)
{
    StyleChange move;
    move.moveTo = {{100, -100}};
    move.fill1 = 1;
    expectGolden({
        {"move with fill 1", [&](BitWriter& o) { writeShapeRecords(o, {move}, 1, 0, ShapeVersion::Shape1); },
         {0x15, 0x0C, 0x93, 0x90, 0x00}},
        {"general straight edge", [](BitWriter& o) {
             writeShapeRecords(o, {StraightEdge{40, -20}}, 0, 0, ShapeVersion::Shape1);
         }, {0xD6, 0xA3, 0x60, 0x00}},
        {"horizontal straight edge", [](BitWriter& o) {
             writeShapeRecords(o, {StraightEdge{-100, 0}}, 0, 0, ShapeVersion::Shape1);
         }, {0xD8, 0x9C, 0x00}},
        {"curved edge", [](BitWriter& o) {
             writeShapeRecords(o, {CurvedEdge{10, 0, -10, 15}}, 0, 0, ShapeVersion::Shape1);
         }, {0x8D, 0x40, 0xB3, 0xC0}},
        {"no records is the end record alone", [](BitWriter& o) { writeShapeRecords(o, {}, 0, 0, ShapeVersion::Shape1); },
         {0x00}},
        {"glyph shape with fill 0", [](BitWriter& o) {
             StyleChange start;
             start.moveTo = {{0, 0}};
             start.fill0 = 1;
             writeGlyphShape(o, {start, StraightEdge{0, 1}});
         }, {0x10, 0x0C, 0x1C, 0x14, 0x00}},
    });
}

TEST(RecordGolden, TextButtonAndSoundRecords)
{
    TextRecord record;
    record.fontId = 2;
    record.textHeight = 240;
    record.color = Rgba{255, 0, 0, 128};
    record.xOffset = 20;
    record.glyphs = {{3, -5}, {7, 12}};
    ButtonRecord button;
    button.states = kButtonUp | kButtonHitTest;
    button.characterId = 5;
    button.depth = 2;
    button.blendMode = 3;
    SoundInfo info;
    info.syncStop = true;
    info.inPoint = 44100;
    info.loopCount = 3;
    info.envelope = std::vector<SoundEnvelopePoint>{{0, 0, 32768}};
    expectGolden({
        {"DefineText2 record", [&](BitWriter& o) { writeTextBody(o, Matrix{}, {record}, true); },
         {0x00, 3, 5, 0x8D, 2, 0, 255, 0, 0, 128, 20, 0, 240, 0, 2, 0x7B, 0xEC, 0x00}},
        {"DefineText record drops alpha", [&](BitWriter& o) { writeTextBody(o, Matrix{}, {record}, false); },
         {0x00, 3, 5, 0x8D, 2, 0, 255, 0, 0, 20, 0, 240, 0, 2, 0x7B, 0xEC, 0x00}},
        {"DefineButton record", [&](BitWriter& o) { writeButtonRecord(o, button, false); },
         {0x09, 5, 0, 2, 0, 0x00}},
        {"DefineButton2 record with blend mode", [&](BitWriter& o) { writeButtonRecord(o, button, true); },
         {0x29, 5, 0, 2, 0, 0x00, 0x00, 3}},
        {"sound info", [&](BitWriter& o) { writeSoundInfo(o, info); },
         {0x2D, 0x44, 0xAC, 0, 0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0x00, 0x80}},
        {"plain sound info", [](BitWriter& o) { writeSoundInfo(o, SoundInfo{}); }, {0x00}},
    });
}

TEST(RecordGolden, ScalarsAndStrings)
{
    expectGolden({
        {"string with terminator", [](BitWriter& o) { o.string("dent"); }, {'d', 'e', 'n', 't', 0}},
        {"empty string", [](BitWriter& o) { o.string(""); }, {0}},
        {"16 and 32 bits little-endian", [](BitWriter& o) { o.u16(0x1234); o.u32(0x89ABCDEF); },
         {0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89}},
        {"bits before a byte are padded", [](BitWriter& o) { o.ubits(1, 1); o.u8(0x55); }, {0x80, 0x55}},
        {"float", [](BitWriter& o) { o.f32(1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
        {"EncodedU32 of 300", [](BitWriter& o) { o.encodedU32(300); }, {0xAC, 0x02}},
    });
}

TEST(RecordGolden, FieldWidths)
{
    struct Case {
        int32_t value;
        int signedBits;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 2}, {-1, 1}, {-2, 2}, {63, 7}, {64, 8}, {-64, 7}, {-65, 8},
                                           {INT32_MAX, 32}, {INT32_MIN, 32}})
        EXPECT_EQ(signedBitsFor(c.value), c.signedBits) << c.value;
    EXPECT_EQ(unsignedBitsFor(0), 0);
    EXPECT_EQ(unsignedBitsFor(1), 1);
    EXPECT_EQ(unsignedBitsFor(0xFFFFFFFF), 32);
}

} // namespace
} // namespace swfgen
