// Tag headers and the bodies of the tags the player reads field by field.
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <vector>

namespace swfgen {
namespace {

std::vector<uint8_t> encoded(const Tag& tag)
{
    BitWriter out;
    writeTag(out, tag);
    return out.take();
}

TEST(TagGolden, Headers)
{
    struct Case {
        const char* name;
        Tag tag;
        std::vector<uint8_t> header;
    };
    Tag declared = rawTag(76, {1, 2, 3});
    declared.declaredLength = 10;
    Tag declaredLong = rawTag(76, {1, 2, 3});
    declaredLong.declaredLength = 0x80000000u;
    const std::vector<Case> cases = {
        {"End", tags::end(), {0x00, 0x00}},
        {"ShowFrame", tags::showFrame(), {0x40, 0x00}},
        {"62 bytes fit the short header", rawTag(9, std::vector<uint8_t>(62)), {0x7E, 0x02}},
        {"63 bytes need the long header", rawTag(9, std::vector<uint8_t>(63)), {0x7F, 0x02, 63, 0, 0, 0}},
        {"a long header on demand", rawTag(1, {}, true), {0x7F, 0x00, 0, 0, 0, 0}},
        {"the largest code", rawTag(1023, {}), {0xC0, 0xFF}},
        {"a header that claims more than the body", declared, {0x0A, 0x13}},
        {"a long length with its top bit set", declaredLong, {0x3F, 0x13, 0, 0, 0, 0x80}},
    };
    for (const auto& c : cases) {
        const auto bytes = encoded(c.tag);
        ASSERT_GE(bytes.size(), c.header.size()) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(c.header.size())), c.header)
            << c.name;
        EXPECT_EQ(bytes.size(), c.header.size() + c.tag.body.size()) << c.name;
    }
}

TEST(TagGolden, Bodies)
{
    struct Case {
        const char* name;
        Tag tag;
        uint16_t code;
        std::vector<uint8_t> body;
    };
    std::vector<uint8_t> stub(24, 0);
    stub[4] = 0xAB;
    std::vector<uint8_t> stubBody = {1, 0, 0, 0, 0};
    stubBody.insert(stubBody.end(), stub.begin(), stub.end());

    tags::Placement placement;
    placement.depth = 3;
    placement.characterId = 82;
    placement.name = "cara";
    placement.matrix = Matrix::translation(20, -20);
    tags::Placement moved;
    moved.depth = 3;
    moved.move = true;
    moved.className = "S";
    moved.visible = 0;

    tags::SoundFormat mp3{tags::SoundCompression::Mp3, 2, true, true};
    const std::vector<Case> cases = {
        {"FileAttributes of an ActionScript 3 movie with metadata",
         tags::fileAttributes(tags::kActionScript3 | tags::kHasMetadata), 69, {0x18, 0, 0, 0}},
        {"SetBackgroundColor", tags::setBackgroundColor({0x11, 0x22, 0x33, 0x44}), 9, {0x11, 0x22, 0x33}},
        {"FrameLabel", tags::frameLabel("inicio"), 43, {'i', 'n', 'i', 'c', 'i', 'o', 0}},
        {"named anchor", tags::frameLabel("a", true), 43, {'a', 0, 1}},
        {"the game's DoABC stub is 29 bytes", tags::doABC(tags::kDoABCLazyInitialize, "", stub), 82, stubBody},
        {"SymbolClass", tags::symbolClass({{0, "A.B"}, {56, "C"}}), 76,
         {2, 0, 0, 0, 'A', '.', 'B', 0, 56, 0, 'C', 0}},
        {"PlaceObject2 with character, matrix and name", tags::placeObject2(placement), 26,
         {0x26, 3, 0, 82, 0, 0x0C, 0xA5, 0x80, 'c', 'a', 'r', 'a', 0}},
        {"PlaceObject3 move with class name and visibility", tags::placeObject3(moved), 70,
         {0x01, 0x28, 3, 0, 'S', 0, 0}},
        {"PlaceObject with a colour transform", tags::placeObject(5, 1, Matrix{}, ColorTransform{}), 4,
         {5, 0, 1, 0, 0x00, 0x00}},
        {"RemoveObject2", tags::removeObject2(7), 28, {7, 0}},
        {"ScriptLimits", tags::scriptLimits(1000, 61), 65, {0xE8, 0x03, 61, 0}},
        {"DefineSound of MP3 keeps SeekSamples", tags::defineSound(4, mp3, 1152, {0xFF, 0xFB}, -3), 14,
         {4, 0, 0x2B, 0x80, 0x04, 0, 0, 0xFD, 0xFF, 0xFF, 0xFB}},
        {"SoundStreamHead2 of MP3 has LatencySeek", tags::soundStreamHead(mp3, mp3, 576, 0, true), 45,
         {0x0B, 0x2B, 0x40, 0x02, 0, 0}},
        {"DefineSprite closes its stream with End", tags::defineSprite(9, 1, {tags::showFrame()}), 39,
         {9, 0, 1, 0, 0x40, 0x00, 0x00, 0x00}},
        {"DefineBinaryData", tags::defineBinaryData(3, {7}), 87, {3, 0, 0, 0, 0, 0, 7}},
        {"DefineSceneAndFrameLabelData", tags::defineSceneAndFrameLabelData({{0, "S"}}, {{300, "inicio"}}), 86,
         {1, 0, 'S', 0, 1, 0xAC, 0x02, 'i', 'n', 'i', 'c', 'i', 'o', 0}},
        {"DefineVideoStream", tags::defineVideoStream(2, 10, 320, 240, 0x07, 2), 60,
         {2, 0, 10, 0, 0x40, 0x01, 0xF0, 0, 0x07, 2}},
        {"DefineBitsLossless of a colour-mapped image", tags::defineBitsLossless(6, 3, 2, 1, 1, {0x78}, false), 20,
         {6, 0, 3, 2, 0, 1, 0, 1, 0x78}},
        {"DefineButtonCxform", tags::defineButtonCxform(8, ColorTransform{}), 23, {8, 0, 0x00}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.tag.code, c.code) << c.name;
        EXPECT_EQ(c.tag.body, c.body) << c.name;
    }
}

TEST(TagGolden, BitmapAndSoundDataTagsTakeTheLongHeader)
{
    const std::vector<Tag> tagsWithData = {
        tags::jpegTables({0xFF, 0xD8, 0xFF, 0xD9}),
        tags::defineBits(1, {0xFF, 0xD8, 0xFF, 0xD9}),
        tags::defineBitsJPEG2(1, {0xFF, 0xD8, 0xFF, 0xD9}),
        tags::defineBitsJPEG3(1, {0xFF, 0xD8, 0xFF, 0xD9}, {0x78}),
        tags::defineBitsJPEG4(1, {0xFF, 0xD8, 0xFF, 0xD9}, 0x100, {0x78}),
        tags::defineBitsLossless(1, 5, 1, 1, std::nullopt, {0x78}, true),
        tags::defineSound(1, {}, 0, {}),
    };
    for (const auto& tag : tagsWithData) {
        const auto bytes = encoded(tag);
        EXPECT_EQ(bytes[0] & 0x3F, 0x3F) << "tag " << tag.code;
        EXPECT_EQ(bytes.size(), 6 + tag.body.size()) << "tag " << tag.code;
    }
}

TEST(TagGolden, ButtonActionOffsetsPointAtTheConditionRecords)
{
    ButtonRecord record;
    record.characterId = 4;
    const Tag tag = tags::defineButton2(7, true, {record},
                                        {{0x0800, {0x07, 0x00}}, {0x8000, {0x06, 0x00}}});
    const auto& b = tag.body;
    ASSERT_EQ(b[2], 1) << "TrackAsMenu";
    const uint16_t actionOffset = static_cast<uint16_t>(b[3] | b[4] << 8);
    // ActionOffset counts from its own first byte; the record is 7 bytes, then the end flag.
    EXPECT_EQ(actionOffset, 2 + 7 + 1);
    const size_t first = 3 + actionOffset;
    EXPECT_EQ(b[first], 6) << "CondActionSize of the first record";
    EXPECT_EQ(b[first + 2], 0x08);
    EXPECT_EQ(b[first + 3], 0x00);
    const size_t second = first + 6;
    EXPECT_EQ(b[second], 0) << "the last record has size 0";
    EXPECT_EQ(b[second + 2], 0x80);
    EXPECT_EQ(b.size(), second + 6);
}

TEST(TagGolden, Font2OffsetsCountFromTheOffsetTable)
{
    tags::Font font;
    font.name = "F";
    font.ascent = 800;
    StyleChange start;
    start.moveTo = {{0, 0}};
    start.fill0 = 1;
    font.glyphs = {{{start, StraightEdge{0, 1}}, 'a', 500, {0, 10, -10, 0}}, {{}, 'b', 400, {}}};
    const Tag tag = tags::defineFont2(1, font, true);
    const auto& b = tag.body;
    EXPECT_EQ(tag.code, 75);
    EXPECT_EQ(b[2], 0x84) << "HasLayout and WideCodes, narrow offsets";
    EXPECT_EQ(b[3], 1) << "language code";
    EXPECT_EQ(b[4], 1) << "name length";
    EXPECT_EQ(b[5], 'F');
    EXPECT_EQ(b[6] | b[7] << 8, 2) << "glyph count";
    const size_t table = 8;
    auto entry = [&](size_t i) { return static_cast<size_t>(b[table + 2 * i] | b[table + 2 * i + 1] << 8); };
    EXPECT_EQ(entry(0), 6u) << "three 16-bit entries";
    EXPECT_EQ(entry(1), 6u + 5u) << "the first glyph's shape is five bytes";
    EXPECT_EQ(entry(2), 6u + 5u + 2u) << "the empty glyph is its bit widths and end record";
    const size_t codes = table + entry(2);
    EXPECT_EQ(b[codes], 'a');
    EXPECT_EQ(b[codes + 2], 'b');
    EXPECT_EQ(b[codes + 4] | b[codes + 5] << 8, 800) << "ascent follows the code table";
}

TEST(TagGolden, MorphOffsetPointsAtTheEndEdges)
{
    tags::MorphShape morph;
    morph.fills = {{SolidFill{{255, 0, 0, 255}}, SolidFill{{0, 0, 255, 255}}}};
    StyleChange start;
    start.moveTo = {{0, 0}};
    start.fill1 = 1;
    morph.startEdges = {start, StraightEdge{100, 0}, StraightEdge{0, 100}, StraightEdge{-100, 0}};
    morph.endEdges = {start, StraightEdge{200, 0}, StraightEdge{0, 200}, StraightEdge{-200, 0}};
    const Tag tag = tags::defineMorphShape(3, morph, false);
    const auto& b = tag.body;
    BitWriter rects;
    writeRect(rects, {0, 100, 0, 100});
    writeRect(rects, {0, 200, 0, 200});
    const size_t offsetAt = 2 + rects.size();
    const uint32_t offset = b[offsetAt] | b[offsetAt + 1] << 8 | b[offsetAt + 2] << 16 | b[offsetAt + 3] << 24;
    const size_t endEdges = offsetAt + 4 + offset;
    ASSERT_LT(endEdges, b.size());
    EXPECT_EQ(b[endEdges], 0x10) << "end edges start with one fill bit and no line bits";
    EXPECT_EQ(b[offsetAt + 4], 1) << "one morph fill";
    EXPECT_EQ(b[offsetAt + 5], 0x00) << "solid";
}

} // namespace
} // namespace swfgen
