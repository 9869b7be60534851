// The definition tags of shapes, morph shapes, scaling grids and bitmaps: what each
// records on its character, without copying or decoding anything.

#include "player/bitmaps/JpegDecoder.h"
#include "player/bitmaps/SBitmapCore.h"
#include "testsupport/AppUrlStream.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"

#include "testsupport/ProcessHeapTest.h"
#include "tools/swfgen/JpegEncoder.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace vello {
namespace {

using Bytes = std::vector<uint8_t>;

struct LoadedMovie {
    explicit LoadedMovie(std::vector<swfgen::Tag> tags)
    {
        swfgen::Movie description;
        description.version = 10;
        for (swfgen::Tag& tag : tags)
            description.timeline.add(std::move(tag));
        description.timeline.showFrame();
        movie.host = &host;
        AppUrlStream(description.build()).deliver(movie, 1 << 20);
        while (movie.doTag() == 0) {
        }
    }
    IntakeHost host;
    ScriptPlayer movie;
};

swfgen::Shape triangle()
{
    swfgen::Shape shape;
    shape.fills.push_back(swfgen::SolidFill{{1, 2, 3, 255}});
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(10, 10);
    start.fill0 = 1;
    shape.records = {start, swfgen::StraightEdge{100, 0}, swfgen::StraightEdge{-50, 80}, swfgen::StraightEdge{-50, -80}};
    return shape;
}

class CharacterTagsTest : public test::ProcessHeapTest {
protected:
    ScriptPlayer& load(std::vector<swfgen::Tag> tags) { return m_movies.emplace_back(std::move(tags)).movie; }
    std::deque<LoadedMovie> m_movies;
};

TEST_F(CharacterTagsTest, ShapesKeepTheirBoundsAndWhereTheirRecordsLie)
{
    const swfgen::Shape shape = triangle();
    const swfgen::Rect bounds{0, 200, 0, 180};
    ScriptPlayer& movie = load({swfgen::tags::defineShape(1, shape, swfgen::ShapeVersion::Shape1, bounds),
                                swfgen::tags::defineShape(4, shape, swfgen::ShapeVersion::Shape4, bounds, 0x05),
                                swfgen::tags::defineScalingGrid(4, {20, 180, 20, 160}),
                                swfgen::tags::defineScalingGrid(99, {20, 180, 20, 160})});
    EXPECT_EQ(movie.loadState, 0);
    const SCharacter* plain = movie.findCharacter(1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->type, CharacterType::Shape);
    EXPECT_EQ(plain->tagCode, 2);
    EXPECT_EQ(plain->bounds.xmax, 200);
    EXPECT_EQ(plain->bounds.ymax, 180);
    EXPECT_EQ(plain->edgeBounds.xmax, plain->bounds.xmax);
    EXPECT_EQ(plain->edgeBounds.ymin, plain->bounds.ymin);
    EXPECT_EQ(plain->data[0], 1); // the fill count
    EXPECT_EQ(plain->scalingGrid, nullptr);

    const SCharacter* fourth = movie.findCharacter(4);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->tagCode, 83);
    EXPECT_EQ(fourth->area.shape.flags, 0x05);
    const swfgen::Rect edges = shape.edgeBounds();
    EXPECT_EQ(fourth->edgeBounds.xmin, edges.xMin);
    EXPECT_EQ(fourth->edgeBounds.xmax, edges.xMax);
    EXPECT_EQ(fourth->edgeBounds.ymax, edges.yMax);
    EXPECT_EQ(fourth->data[0], 1);
    ASSERT_NE(fourth->scalingGrid, nullptr);
    EXPECT_GT(fourth->scalingGridLength, 0);
    // The records run exactly to the tag end: the next tag's header follows.
    EXPECT_EQ(fourth->data + fourth->length, fourth->scalingGrid - 4);
}

TEST_F(CharacterTagsTest, MorphShapesKeepBothBoundsAndTheirFlags)
{
    swfgen::tags::MorphShape morph;
    morph.fills = {{swfgen::SolidFill{{1, 1, 1, 255}}, swfgen::SolidFill{{2, 2, 2, 255}}}};
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(0, 0);
    start.fill0 = 1;
    morph.startEdges = {start, swfgen::StraightEdge{100, 0}, swfgen::StraightEdge{0, 100}};
    morph.endEdges = {swfgen::StraightEdge{200, 0}, swfgen::StraightEdge{0, 300}};
    ScriptPlayer& movie = load({swfgen::tags::defineMorphShape(1, morph, false),
                                swfgen::tags::defineMorphShape(2, morph, true, 0x03)});
    for (uint16_t id : {1, 2}) {
        const SCharacter* character = movie.findCharacter(id);
        ASSERT_NE(character, nullptr) << id;
        EXPECT_EQ(character->type, CharacterType::MorphShape) << id;
        EXPECT_EQ(character->tagCode, id == 1 ? 46 : 84) << id;
        EXPECT_EQ(character->bounds.xmax, 100) << id;
        EXPECT_EQ(character->area.morph.endBounds.xmax, 200) << id;
        EXPECT_EQ(character->area.morph.endBounds.ymax, 300) << id;
        EXPECT_EQ(character->edgeBounds.ymax, 100) << id;
        EXPECT_EQ(character->area.morph.endEdgeBounds.ymax, 300) << id;
        EXPECT_EQ(character->area.morph.flags, id == 1 ? 0 : 0x03) << id;
        // The Offset field leads the stored rest.
        ASSERT_GE(character->length, 4) << id;
    }
}

TEST_F(CharacterTagsTest, FixedFieldsPastTheTagEndLeaveNoData)
{
    ScriptPlayer& movie = load({swfgen::rawTag(83, {9, 0, 0})});
    const SCharacter* character = movie.findCharacter(9);
    ASSERT_NE(character, nullptr);
    EXPECT_EQ(character->length, 0);
    EXPECT_TRUE(movie.host->invalidData);
}

TEST_F(CharacterTagsTest, BitmapsKeepTheWholeTagForTheBitmapStore)
{
    const int32_t codes[] = {6, 20, 21, 35, 36, 90};
    for (bool longHeader : {false, true}) {
        std::vector<swfgen::Tag> tags;
        for (int32_t code : codes) {
            const uint16_t id = static_cast<uint16_t>(code + (longHeader ? 100 : 0));
            tags.push_back(swfgen::rawTag(static_cast<uint16_t>(code),
                                          {uint8_t(id), uint8_t(id >> 8), 1, 2, 3, 4, 5}, longHeader));
        }
        ScriptPlayer& movie = load(std::move(tags));
        EXPECT_EQ(movie.loadState, 0);
        for (int32_t code : codes) {
            const uint16_t id = static_cast<uint16_t>(code + (longHeader ? 100 : 0));
            const SCharacter* character = movie.findCharacter(id);
            ASSERT_NE(character, nullptr) << code;
            EXPECT_EQ(character->type, CharacterType::Bitmap) << code;
            EXPECT_EQ(character->tagCode, 0) << code;
            EXPECT_EQ(character->bounds.xmin, render::kRectEmpty) << code;
            EXPECT_EQ(character->length, 7 + (longHeader ? 6 : 2)) << code;
            const SBitmapCore* core = character->area.bitmap.core;
            ASSERT_NE(core, nullptr) << code;
            EXPECT_EQ(core->m_character, character) << code;
            EXPECT_EQ(core->tagCode(), code) << code;
            EXPECT_EQ(core->characterId(), id) << code;
            EXPECT_EQ(core->m_tagData, character->data) << code;
            EXPECT_EQ(core->m_tagLength, character->length) << code;
            EXPECT_EQ(core->m_pixels, nullptr) << code;
        }
    }
}

TEST_F(CharacterTagsTest, OnlyTheFirstAcceptedJpegTablesCount)
{
    const swfgen::Image image = swfgen::makePattern("checker", 16, 16, {255, 0, 0, 255}, {0, 0, 255, 255});
    const swfgen::SplitJpeg split = swfgen::splitJpegTables(swfgen::encodeJpeg(image, {}));
    const swfgen::Tag tables = swfgen::tags::jpegTables(split.tables);
    const swfgen::Tag refused = swfgen::rawTag(8, Bytes(10, 1));
    {
        // Tables that open are kept; later ones change nothing.
        ScriptPlayer& movie = load({tables, refused});
        ASSERT_NE(movie.jpegTables, nullptr);
        EXPECT_EQ(movie.jpegTables->m_reader, nullptr);
    }
    {
        // Refused tables leave room for a later tag, and DefineBits decodes through them.
        ScriptPlayer& movie = load({refused, tables, swfgen::tags::defineBits(5, split.image)});
        ASSERT_NE(movie.jpegTables, nullptr);
        SBitmapCore* core = movie.findCharacter(5)->area.bitmap.core;
        core->lockBits(false);
        EXPECT_NE(core->m_bits, nullptr);
        EXPECT_EQ(core->m_width, 16);
        EXPECT_TRUE(core->m_pinned);
        core->unlockBits();
    }
    EXPECT_EQ(load({refused, refused}).jpegTables, nullptr);
}

} // namespace
} // namespace vello
