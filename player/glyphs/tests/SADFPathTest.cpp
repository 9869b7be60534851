// Glyph outlines from the shape records of SWF outline fonts: em units with y up, the
// contour closing rule for moves, glyphs without ink, damaged font data, and the hash
// that names a font's outlines.
#include "player/glyphs/SADFPath.h"

#include "player/core/FontRuntime.h"
#include "player/core/TextEngineFontFace.h"
#include "player/movie/tests/TimelineFixture.h"
#include "text/layout/CoreServices.h"

#include "tools/swfgen/Movie.h"
#include "tools/swfgen/OpenTypeWriter.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace saffron {
namespace {

using swfgen::ShapeRecord;
using swfgen::StraightEdge;
using swfgen::CurvedEdge;
using swfgen::StyleChange;

ShapeRecord moveTo(int32_t x, int32_t y)
{
    StyleChange change;
    change.moveTo = std::make_pair(x, y);
    change.fill1 = 1;
    return change;
}

// A closed square contour of side `side` whose first corner is (x, y).
std::vector<ShapeRecord> square(int32_t x, int32_t y, int32_t side)
{
    return {moveTo(x, y), StraightEdge{side, 0}, StraightEdge{0, side}, StraightEdge{-side, 0}, StraightEdge{0, -side}};
}

struct Expected {
    int32_t type;
    float x1, y1, x2, y2;
};

class SADFPathTest : public vello::test::TimelineFixture {
protected:
    // A movie whose font 1 is a DefineFont3 and font 2 a DefineFont2 with the same glyphs:
    // 'A' one contour with a curve, 'B' two squares, ' ' a lone move.
    vello::ScriptPlayer* fontMovie()
    {
        swfgen::tags::Font font;
        font.name = "outlines";
        swfgen::tags::Glyph a;
        a.code = 'A';
        a.outline = {moveTo(2048, -1400), StraightEdge{400, 0}, CurvedEdge{200, 200, -200, 200}, StraightEdge{-400, 0},
                     StraightEdge{0, -400}};
        swfgen::tags::Glyph b;
        b.code = 'B';
        b.outline = square(0, 0, 100);
        const std::vector<ShapeRecord> second = square(200, -300, 60);
        b.outline.insert(b.outline.end(), second.begin(), second.end());
        swfgen::tags::Glyph space;
        space.code = ' ';
        space.outline = {moveTo(300, 0)};
        font.glyphs = {a, b, space};
        swfgen::Movie movie;
        movie.version = 10;
        movie.timeline.add(swfgen::tags::defineFont2(1, font, true));
        movie.timeline.add(swfgen::tags::defineFont2(2, font, false));
        movie.timeline.showFrame();
        vello::ScriptPlayer* const loaded = load(movie.build());
        EXPECT_EQ(loaded->buildFrame(0), 0);
        return loaded;
    }
    vello::SCharacter* font(vello::ScriptPlayer* movie, uint16_t id)
    {
        vello::SCharacter* const found = movie->findCharacter(id);
        EXPECT_TRUE(found && found->type == vello::CharacterType::Font);
        return found;
    }
    int32_t marks() { return player().render().fontsChangedMarks(); }
};

TEST_F(SADFPathTest, GlyphRecordsBecomeElementsInEmUnitsWithYUp)
{
    vello::ScriptPlayer* const movie = fontMovie();
    // DefineFont3 coordinates are twenty times finer: (2048, -1400) becomes (102.4, 70).
    const std::vector<Expected> font3 = {{kMoveTo, 102.4f, 70.0f, 0, 0},
                                         {kLineTo, 122.4f, 70.0f, 0, 0},
                                         {kCurveTo, 122.4f, 50.0f, 132.4f, 60.0f},
                                         {kLineTo, 102.4f, 50.0f, 0, 0},
                                         {kLineTo, 102.4f, 70.0f, 0, 0}};
    const std::vector<Expected> font2 = {{kMoveTo, 2048, 1400, 0, 0},
                                         {kLineTo, 2448, 1400, 0, 0},
                                         {kCurveTo, 2448, 1000, 2648, 1200},
                                         {kLineTo, 2048, 1000, 0, 0},
                                         {kLineTo, 2048, 1400, 0, 0}};
    struct Case {
        const char* name;
        uint16_t fontId;
        const std::vector<Expected>* elements;
        float xmin, ymin, xmax, ymax;
    };
    const Case cases[] = {
        {"DefineFont3", 1, &font3, 102.4f, 50.0f, 132.4f, 70.0f},
        {"DefineFont2", 2, &font2, 2048, 1000, 2648, 1400},
    };
    for (const Case& c : cases) {
        SADFPath path(nullptr, font(movie, c.fontId), 'A');
        ASSERT_TRUE(path.loadSwfGlyph(&player())) << c.name;
        const GlyphOutlineSource* const source = path.source();
        ASSERT_EQ(source->elementCount, int32_t(c.elements->size())) << c.name;
        EXPECT_EQ(source->contourCount, 1) << c.name << ": the end lands on the first move and makes none";
        EXPECT_EQ(source->kind, 0) << c.name;
        EXPECT_EQ(source->emSize, 1024.0f) << c.name;
        EXPECT_EQ(source->characterCode, 'A') << c.name;
        EXPECT_FLOAT_EQ(source->xmin, c.xmin) << c.name;
        EXPECT_FLOAT_EQ(source->ymin, c.ymin) << c.name;
        EXPECT_FLOAT_EQ(source->xmax, c.xmax) << c.name << ": the curve's control point widens the bounds";
        EXPECT_FLOAT_EQ(source->ymax, c.ymax) << c.name;
        for (size_t i = 0; i < c.elements->size(); ++i) {
            const Expected& e = (*c.elements)[i];
            const OutlineElement& got = source->elements[i];
            EXPECT_EQ(got.type, e.type) << c.name << " element " << i;
            EXPECT_FLOAT_EQ(got.x1, e.x1) << c.name << " element " << i;
            EXPECT_FLOAT_EQ(got.y1, e.y1) << c.name << " element " << i;
            if (e.type == kCurveTo) {
                EXPECT_FLOAT_EQ(got.x2, e.x2) << c.name << " element " << i;
                EXPECT_FLOAT_EQ(got.y2, e.y2) << c.name << " element " << i;
            }
        }
    }
    EXPECT_EQ(marks(), 0);
}

TEST_F(SADFPathTest, ASecondContourClosedAtItsOwnStartLeavesATrailingMove)
{
    vello::ScriptPlayer* const movie = fontMovie();
    SADFPath path(nullptr, font(movie, 1), 'B');
    ASSERT_TRUE(path.loadSwfGlyph(&player()));
    const GlyphOutlineSource* const source = path.source();
    // Move P, four edges, move Q, four edges, and the end record's move to Q.
    ASSERT_EQ(source->elementCount, 11);
    EXPECT_EQ(source->contourCount, 3);
    const OutlineElement& last = source->elements[10];
    EXPECT_EQ(last.type, kMoveTo);
    EXPECT_FLOAT_EQ(last.x1, 10.0f);
    EXPECT_FLOAT_EQ(last.y1, 15.0f);
    EXPECT_EQ(source->elements[5].type, kMoveTo);

    // Loading again replaces the source; release leaves none.
    ASSERT_TRUE(path.loadSwfGlyph(&player()));
    EXPECT_EQ(path.source()->elementCount, 11);
    path.release();
    EXPECT_FALSE(path.hasSource());
}

TEST_F(SADFPathTest, AGlyphWithoutInkOrACodeTheFontLacksGivesNoSourceAndMarksNothing)
{
    vello::ScriptPlayer* const movie = fontMovie();
    for (uint16_t code : {uint16_t(' '), uint16_t('Z'), uint16_t(0x4e00)}) {
        SADFPath path(nullptr, font(movie, 1), code);
        EXPECT_FALSE(path.loadSwfGlyph(&player())) << code;
        EXPECT_FALSE(path.hasSource()) << code;
    }
    EXPECT_EQ(marks(), 0);
}

TEST_F(SADFPathTest, DamagedFontDataFailsTheGlyphAndMarksTheFontsChanged)
{
    vello::ScriptPlayer* const movie = fontMovie();
    vello::SCharacter* const original = font(movie, 1);
    const int32_t entries = original->area.font.glyphCount + 1;
    const std::vector<uint8_t> bytes(original->data, original->data + original->length);
    const auto entry = [&](int32_t i) { return int32_t(bytes[size_t(2 * i)] | bytes[size_t(2 * i + 1)] << 8); };
    const int32_t codeTable = entry(entries - 1);
    struct Case {
        const char* name;
        int32_t length;
        int32_t patchedEntry;
        int32_t patchedValue;
    };
    const Case cases[] = {
        {"the code table offset lies past the data", codeTable - 1, -1, 0},
        {"the data ends inside the code table", codeTable + 1, -1, 0},
        {"the glyph's offset lies past the data", int32_t(bytes.size()), 0, int32_t(bytes.size()) + 1},
        {"the glyph's records run past the data", int32_t(bytes.size()), 0, int32_t(bytes.size()) - 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> copy = bytes;
        if (c.patchedEntry >= 0) {
            copy[size_t(2 * c.patchedEntry)] = uint8_t(c.patchedValue);
            copy[size_t(2 * c.patchedEntry + 1)] = uint8_t(c.patchedValue >> 8);
        }
        vello::SCharacter damaged = *original;
        damaged.data = copy.data();
        damaged.length = c.length;
        const int32_t before = marks();
        SADFPath path(nullptr, &damaged, 'A');
        EXPECT_FALSE(path.loadSwfGlyph(nullptr)) << c.name;
        EXPECT_FALSE(path.hasSource()) << c.name;
        EXPECT_EQ(marks(), before + 1) << c.name << ": the font's own player is marked";
    }
}

TEST_F(SADFPathTest, ADefineFont4GlyphComesFromTheTextEnginesOutlineInEmUnitsWithYUp)
{
    swfgen::Movie movie;
    movie.version = 10;
    movie.timeline.add(swfgen::tags::defineFont4(
        3, "engine", false, false,
        swfgen::cffOpenTypeFont(TARMO_SWFGEN_FONT_DIR "/DejaVuSans.ttf", "ab", "DejaVuSans", false, false)));
    movie.timeline.showFrame();
    vello::ScriptPlayer* const loaded = load(movie.build());
    ASSERT_EQ(loaded->buildFrame(0), 0);
    vello::SCharacter* const font4 = font(loaded, 3);
    ASSERT_TRUE(font4->hasData());
    // The player's globals install the text engine; this fixture has none.
    vello::installTextEngineFonts();
    struct Uninstall {
        ~Uninstall()
        {
            vello::installFontEngine(nullptr);
            cts::CoreServices::setGlyphRecordHooks({});
        }
    } uninstall;
    ASSERT_NE(font4->fontFace(), nullptr) << "the text engine opens the embedded font";
    SADFPath wrongKind(nullptr, font4, 1);
    EXPECT_FALSE(wrongKind.loadSwfGlyph(nullptr)) << "no shape records";
    // Glyph 1 is 'a': two contours, its x-height about 0.55 em and its foot on the baseline.
    for (float fieldScale : {20.0f, 64.0f}) {
        SADFPath path(nullptr, font4, 1);
        ASSERT_TRUE(path.loadEngineGlyph(fieldScale)) << fieldScale;
        const GlyphOutlineSource* source = path.source();
        EXPECT_EQ(source->contourCount, 2);
        EXPECT_GT(source->elementCount, 10);
        EXPECT_EQ(source->emSize, 1024.0f);
        EXPECT_NEAR(source->ymax, 1147 / 2.0f, 2) << fieldScale;
        EXPECT_NEAR(source->ymin, -29 / 2.0f, 2) << fieldScale;
        EXPECT_EQ(source->elements[0].type, kMoveTo);
    }
    SADFPath missing(nullptr, font4, 9);
    EXPECT_FALSE(missing.loadEngineGlyph(20.0f)) << "a glyph past the count";
    EXPECT_FALSE(missing.hasSource());
    font4->releaseFontRuntime();
}

TEST(HashBytes, KnownValues)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(hashBytes(abc, 3), 0x1D272C17u);
    EXPECT_EQ(hashBytes(abc, 0), 0u);
    EXPECT_EQ(hashBytes(nullptr, 0), 0u);
}

TEST_F(SADFPathTest, AFontHashCoversItsShapesAndIsCached)
{
    vello::ScriptPlayer* const movie = fontMovie();
    vello::SCharacter* const f3 = font(movie, 1);
    const int32_t entries = f3->area.font.glyphCount + 1;
    const int32_t codeTable = f3->data[2 * (entries - 1)] | f3->data[2 * (entries - 1) + 1] << 8;
    const uint32_t expected = hashBytes(f3->data + 2 * entries, size_t(codeTable - 2 * entries));
    ASSERT_NE(expected, 0u);
    EXPECT_EQ(fontHash(f3), expected);
    EXPECT_EQ(f3->area.font.outlineHash, expected);
    EXPECT_EQ(fontHash(font(movie, 2)), expected) << "the same shapes hash alike whatever the tag";

    // Once computed, the hash is the font's: the data is not read again.
    vello::SCharacter copy = *f3;
    copy.length = 1;
    EXPECT_EQ(fontHash(&copy), expected);

    const int32_t before = marks();
    copy.area.font.outlineHash = 0;
    EXPECT_EQ(fontHash(&copy), 0u) << "an offset table longer than the data";
    copy.length = codeTable - 1;
    EXPECT_EQ(fontHash(&copy), 0u) << "a code table past the data";
    EXPECT_EQ(copy.area.font.outlineHash, 0u);
    EXPECT_EQ(marks(), before + 2);
}

} // namespace
} // namespace saffron
