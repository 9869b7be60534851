// The glyph walk of static text over swfgen movies of DefineText and DefineText2 records
// in DefineFont2, DefineFont3 and DefineFont4 fonts: what each glyph reports, the glyph
// boxes and the three callbacks (selected-glyph bounds, the nearest glyph, run
// information), and the selection highlight the drawing adds.
#include "player/movie/tests/TimelineFixture.h"
#include "player/display/tests/StaticTextMovie.h"

#include "player/core/CString.h"
#include "player/display/StaticTextGlyphs.h"
#include "player/display/TextSnapshot.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vello {
namespace {

using swfgen::Rgba;
using test::glyphRecord;
using test::placeAt;
using test::squareFont;

// The fonts of every movie: a DefineFont2 (EM 1024), a DefineFont3 (EM 20480) and a
// DefineFont4, each with the glyphs of "ABCD".
constexpr uint16_t kFont2 = 1;
constexpr uint16_t kFont3 = 2;
constexpr uint16_t kFont4 = 3;
// A glyph of the DefineFont2 font at height 1024: its box in its own space.
const SRECT kGlyphBox{0, 512, -768, 256};

std::vector<StaticTextGlyph> g_reports;

bool collect(const StaticTextGlyph& glyph, void*)
{
    g_reports.push_back(glyph);
    return true;
}

class StaticTextGlyphsTest : public test::TimelineFixture {
protected:
    // A movie of the three fonts and the texts given in a sprite on the root.
    SObject* sprite(const std::vector<std::vector<swfgen::TextRecord>>& texts, bool version2 = true)
    {
        swfgen::Movie movie;
        movie.version = 10;
        movie.timeline.add(swfgen::tags::defineFont2(kFont2, squareFont("sans", u"ABCD", 1024), false));
        movie.timeline.add(swfgen::tags::defineFont2(kFont3, squareFont("fine", u"ABCD", 20480), true));
        movie.timeline.add(swfgen::tags::defineFont4(kFont4, "four", false, false, {1, 2, 3, 4}));
        test::addTextSprite(movie, texts, version2);
        ScriptPlayer* const loaded = load(movie.build());
        EXPECT_EQ(loaded->buildFrame(0), 0);
        m_root = rootOf(loaded);
        SObject* const box = m_root ? m_root->firstChild.value() : nullptr;
        EXPECT_NE(box, nullptr);
        return box;
    }
    static SObject* text(SObject* box, int32_t depth) { return test::childAtDepth(box, depth); }
    std::vector<StaticTextGlyph> walk(SObject* node)
    {
        g_reports.clear();
        MATRIX identity;
        EXPECT_TRUE(node->walkStaticTextGlyphs(&identity, collect, nullptr));
        return g_reports;
    }
    TextSnapshot* snapshot(SObject* box) { return keep(TextSnapshot::create(&player(), box, true, m_root)); }

    // A member of a run object: a number, else NaN; `found` tells whether it is there.
    double number(ScriptObject* run, const char* name, bool* found = nullptr)
    {
        ScriptProperty* const member = run->findMemberByName(name);
        if (found)
            *found = member != nullptr;
        if (!member)
            return NAN;
        return member->m_value.tag() == ScriptAtom::kInteger ? member->m_value.intValue() : player().toNumber(member->m_value);
    }
    std::string string(ScriptObject* run, const char* name)
    {
        ScriptProperty* const member = run->findMemberByName(name);
        char* const text = member ? member->m_value.toUTF8CString() : nullptr;
        std::string out = text ? text : "<none>";
        freeCString(text);
        return out;
    }

    SObject* m_root = nullptr;
};

TEST_F(StaticTextGlyphsTest, GlyphsReportTheirColourScaleAndPosition)
{
    struct Case {
        const char* what;
        bool version2;
        bool swf8;
        uint16_t font;
        uint16_t height;
        Rgba colour;
        uint32_t reported;
        double scale;
    };
    const Case cases[] = {
        {"a DefineText2 glyph reports RGBA", true, true, kFont2, 512, {0x11, 0x22, 0x33, 0x80}, 0x80112233, 0.5},
        {"a DefineText glyph reports RGB", false, true, kFont2, 512, {0x11, 0x22, 0x33, 0xFF}, 0x112233, 0.5},
        {"height 0 gives a zero scale", true, true, kFont2, 0, {0, 0, 0, 0xFF}, 0xFF000000, 0},
        {"a DefineFont3 font scales by 20480", true, true, kFont3, 1024, {0, 0, 0, 0xFF}, 0xFF000000, 0.05},
        {"16.16 scales take 65536 / 20480 first", true, false, kFont3, 1024, {0, 0, 0, 0xFF}, 0xFF000000,
         3.0 * 1024 / 65536},
    };
    for (const Case& c : cases) {
        player().version().setRootSwfVersion(c.swf8 ? 10 : 7);
        SObject* const box = sprite({{glyphRecord(c.font, c.height, 100, 200, {0, 1}, 300, c.colour),
                                      glyphRecord(std::nullopt, 0, std::nullopt, 900, {2}, 300)}},
                                    c.version2);
        const std::vector<StaticTextGlyph> glyphs = walk(text(box, 1));
        ASSERT_EQ(glyphs.size(), 3u) << c.what;
        EXPECT_EQ(glyphs[0].colour, c.reported) << c.what;
        EXPECT_EQ(render::matrixIsFloat(glyphs[0].matrix), c.swf8) << c.what;
        EXPECT_FLOAT_EQ(float(render::matrixGetA(glyphs[0].matrix)), float(c.scale)) << c.what;
        EXPECT_FLOAT_EQ(float(render::matrixGetD(glyphs[0].matrix)), float(c.scale)) << c.what;
        // The pen: the record's position, grown by each advance; a record without a
        // position keeps the pen's x.
        const int32_t expectedX[] = {100, 400, 700};
        const int32_t expectedY[] = {200, 200, 900};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(glyphs[size_t(i)].matrix.tx, expectedX[i]) << c.what << " glyph " << i;
            EXPECT_EQ(glyphs[size_t(i)].matrix.ty, expectedY[i]) << c.what << " glyph " << i;
            EXPECT_EQ(glyphs[size_t(i)].index, i) << c.what;
            EXPECT_EQ(glyphs[size_t(i)].glyph, uint32_t(i)) << c.what;
        }
        EXPECT_EQ(glyphs[1].indexInRecord, 1) << c.what;
        EXPECT_EQ(glyphs[2].indexInRecord, 0) << c.what;
        EXPECT_EQ(glyphs[2].colour, c.reported) << c.what << ": the colour carries over";
    }
    player().version().setRootSwfVersion(10);
}

TEST_F(StaticTextGlyphsTest, TheWalkEndsFalseAtAFontIdOfNoFontAndGlyphsBeforeAnyFontHaveNone)
{
    SObject* const box = sprite({{glyphRecord(std::nullopt, 0, 0, 0, {0}, 100), glyphRecord(kFont2, 1024, 0, 0, {1}, 100)},
                                 {glyphRecord(test::kTextSprite, 1024, 0, 0, {0}, 100)}});
    const std::vector<StaticTextGlyph> glyphs = walk(text(box, 1));
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].font, nullptr);
    EXPECT_NE(glyphs[1].font, nullptr);
    MATRIX identity;
    EXPECT_FALSE(text(box, 2)->walkStaticTextGlyphs(&identity, collect, nullptr)) << "a sprite's id names no font";
    EXPECT_FALSE(box->walkStaticTextGlyphs(&identity, collect, nullptr)) << "only static text is walked";
}

TEST_F(StaticTextGlyphsTest, GlyphBoxesComeFromTheLayoutOfDefineFont2And3Only)
{
    SObject* const box = sprite({{glyphRecord(kFont2, 1024, 0, 0, {0}, 100)}});
    DisplayMovie* const movie = text(box, 1)->character->movie;
    SRECT glyph;
    ASSERT_TRUE(SObject::glyphBox(movie->findCharacter(kFont2), 1, &glyph));
    EXPECT_TRUE(render::rectNearlyEqual(glyph, kGlyphBox, 0));
    ASSERT_TRUE(SObject::glyphBox(movie->findCharacter(kFont3), 0, &glyph));
    EXPECT_TRUE(render::rectNearlyEqual(glyph, SRECT{0, 10240, -15360, 5120}, 0));
    EXPECT_FALSE(SObject::glyphBox(movie->findCharacter(kFont2), 4, &glyph)) << "past the glyph count";
    EXPECT_FALSE(SObject::glyphBox(movie->findCharacter(kFont4), 0, &glyph)) << "a DefineFont4 glyph has no box";
}

TEST_F(StaticTextGlyphsTest, SelectedGlyphBoundsGrowBy32TwipsAndTheDrawingHighlightsThemFirst)
{
    SObject* const box = sprite({{glyphRecord(kFont2, 1024, 0, 1000, {0, 1, 2}, 512)}});
    SObject* const node = text(box, 1);
    node->setTextSelectionRange(3, 1, 1, true);
    SRECT bounds;
    render::rectSetEmpty(&bounds);
    MATRIX identity;
    node->addSelectedGlyphBounds(identity, &bounds);
    EXPECT_TRUE(render::rectNearlyEqual(bounds, SRECT{512 - 32, 1024 + 32, 1000 - 768 - 32, 1000 + 256 + 32}, 0))
        << bounds.xmin << " " << bounds.xmax << " " << bounds.ymin << " " << bounds.ymax;

    // The drawing's first colour is the highlight, in the selection colour whatever the
    // node's colour transform.
    ColorTransform faded;
    faded.alphaMultiplier = 128;
    faded.flags = ColorTransform::kHasMultiply;
    node->setColorTransform(faded);
    ScopedTransformBlock state;
    TransformBlock::setIdentity(&state.block(), render::MatrixForm::kFloat);
    node->buildEdges(state.block(), nullptr, true, false);
    render::RColor* highlight = nullptr;
    for (render::RColor* colour = node->colors; colour; colour = colour->m_link)
        highlight = colour;
    ASSERT_NE(highlight, nullptr);
    EXPECT_EQ(highlight->m_order, 1u);
    int32_t highlighted = 0;
    for (const render::REdge* edge = node->edges; edge; edge = edge->next)
        highlighted += edge->colour0 == highlight;
    EXPECT_EQ(highlighted, 2) << "one rectangle of two upright edges";
    // The edges come from the player's items, which go before the node.
    node->releaseRenderCache();
}

TEST_F(StaticTextGlyphsTest, TheNearestGlyphOfASnapshot)
{
    // Two texts: glyphs 0 and 1 on x 0-512 and 512-1024 (y 232-1256), and a small glyph 2
    // on x 1030-1062 (y 1212-1276), whose centre lies nearer the corner of glyph 1 than
    // glyph 1's own.
    SObject* const box = sprite({{glyphRecord(kFont2, 1024, 0, 1000, {0, 1}, 512)},
                                 {glyphRecord(kFont2, 64, 1030, 1260, {2}, 32)}});
    TextSnapshot* const shot = snapshot(box);
    ASSERT_NE(shot, nullptr);
    struct Case {
        const char* what;
        double x;
        double y;
        double maxDistance;
        int32_t nearest;
    };
    const Case cases[] = {
        {"a point on a glyph is an exact hit", 30, 40, 0, 1},
        {"an exact hit returns at once, before a nearer centre", 51, 62.5, 0, 1},
        {"a point on the second text's glyph", 52, 62, 0, 2},
        {"beyond the limit no glyph is near", 150, 40, 10, -1},
        {"within it the nearest centre", 150, 40, 150, 2},
        {"a limit below the distance", 1500, 40, 1000, -1},
        {"32767 pixels allow any glyph", 1500, 40, 32767, 2},
        {"a negative limit of that size too", 1500, 40, -40000, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shot->nearestGlyph(&player(), c.x, c.y, c.maxDistance), c.nearest) << c.what;
}

TEST_F(StaticTextGlyphsTest, RunInfoOfTheRangeWithCornersOnlyForGlyphsWithABox)
{
    SObject* const box = sprite({{glyphRecord(kFont2, 1024, 0, 1000, {0, 1}, 512, Rgba{1, 2, 3, 4})},
                                 {glyphRecord(kFont4, 400, 0, 0, {0}, 100)}});
    TextSnapshot* const shot = snapshot(box);
    ASSERT_NE(shot, nullptr);
    text(box, 1)->setTextSelectionRange(2, 1, 1, true);

    ScriptAtom result;
    ASSERT_TRUE(shot->runInfo(&player(), 1, 0, &result)) << "last below first";
    ScriptObject* runs = result.object();
    ASSERT_NE(runs, nullptr);
    ASSERT_EQ(runs->getLength(), 1u) << "the run of the first character alone";
    ScriptAtom element;
    runs->getElementAt(0, element);
    ScriptObject* const run = element.object();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(string(run, "font"), "sans");
    EXPECT_EQ(number(run, "color"), double(0x04010203));
    EXPECT_EQ(number(run, "indexInRun"), 1);
    EXPECT_EQ(number(run, "height"), 1024 / 20.0);
    EXPECT_EQ(number(run, "matrix_a"), 1024.0 / 1024);
    EXPECT_EQ(number(run, "matrix_b"), 0);
    EXPECT_EQ(number(run, "matrix_tx"), 512 / 20.0);
    EXPECT_EQ(number(run, "matrix_ty"), 1000 / 20.0);
    EXPECT_EQ(run->findMemberByName("selected")->m_value.word(), ScriptAtom::kTrue);
    // Corners of the box through the glyph's matrix, in pixels: 0 at (xmin, ymax), 2 at
    // (xmax, ymin).
    EXPECT_EQ(number(run, "corner0x"), 512 / 20.0);
    EXPECT_EQ(number(run, "corner0y"), (1000 + 256) / 20.0);
    EXPECT_EQ(number(run, "corner2x"), 1024 / 20.0);
    EXPECT_EQ(number(run, "corner2y"), (1000 - 768) / 20.0);

    result.release();
    ASSERT_TRUE(shot->runInfo(&player(), 2, 2, &result));
    runs = result.object();
    ASSERT_EQ(runs->getLength(), 1u);
    runs->getElementAt(0, element);
    bool found = true;
    EXPECT_EQ(string(element.object(), "font"), "four");
    number(element.object(), "corner0x", &found);
    EXPECT_FALSE(found) << "a DefineFont4 glyph has no corners";
    result.release();
    int32_t nearest = -1;
    int64_t best = INT64_MAX;
    EXPECT_EQ(text(box, 2)->nearestGlyph(20, -20, 0, &nearest, &best), -1);
    EXPECT_EQ(nearest, -1) << "nor is it ever nearest";
}

} // namespace
} // namespace vello
