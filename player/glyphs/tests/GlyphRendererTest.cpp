// The text glyph renderer and the glyph images: placement and snapping by grid fit and
// rotation, the render spec's grid fit by script and version, the cutoffs a colour
// takes, the distance-field and image caches, and glyphs that get no image.
#include "player/glyphs/SSaffronRenderer.h"
#include "player/glyphs/tests/GlyphFrontFixture.h"

#include "player/glyphs/SADFPath.h"
#include "render/software/RRaster.h"

#include <gtest/gtest.h>

#include <cmath>

namespace saffron {
namespace {

using render::MATRIX;

class GlyphRendererTest : public test::GlyphFrontFixture {
protected:
    // The text's matrix for `scale` (twips to grid units at the raster's sub-pixel
    // scale), rotated by `degrees`.
    MATRIX textMatrix(vello::SObject* node, double scale, double degrees)
    {
        const double s = scale * double(node->getRaster()->m_antiAlias) / 20;
        const double r = degrees * M_PI / 180;
        MATRIX m;
        render::matrixSetABCD(&m, s * std::cos(r), s * std::sin(r), -s * std::sin(r), s * std::cos(r), 0, 0);
        return m;
    }

    struct Drawing {
        MATRIX matrix;
        std::unique_ptr<SSaffronRenderer> renderer;
        render::RColor* colour = nullptr;
        render::RDensityInfo* list() const { return colour->densityInfo(); }
    };
    Drawing begin(vello::SObject* node, double degrees = 0, double scale = 1)
    {
        Drawing drawing;
        drawing.matrix = textMatrix(node, scale, degrees);
        drawing.renderer = std::make_unique<SSaffronRenderer>(front(), node, &drawing.matrix, &drawing.matrix);
        drawing.colour = drawing.renderer->prepare(false, false, nullptr, false);
        return drawing;
    }
    // Draws `code` at (x, y) pixels (in text twips at scale 1) in `argb`, 12 px high.
    void draw(Drawing& drawing, vello::SObject* node, vello::SCharacter* font, uint16_t code, float x, float y,
              uint32_t argb = 0xff000000, int32_t height = 240)
    {
        drawing.renderer->drawGlyph(font, node->colors, fontHash(font), code, render::SRGB{argb}, height, x * 20,
                                    y * 20, false);
    }
    vello::SObject* node(int version = 10, uint8_t gridFit = 1)
    {
        m_movie = textMovie(version, gridFit, {});
        return textNode(m_movie);
    }
    vello::SCharacter* font() { return GlyphFrontFixture::font(m_movie); }

    vello::ScriptPlayer* m_movie = nullptr;
};

TEST_F(GlyphRendererTest, UprightGlyphsSnapByGridFitAndRotatedOnesDoNot)
{
    vello::SObject* const text = node();
    ASSERT_NE(text->getRaster(), nullptr);
    struct Case {
        double degrees;
        float x, y;
        float wantX, wantY;
        int32_t wantSpecGridFit;
    };
    const Case cases[] = {
        // Eighth pixels across (with the half-eighth bias), whole pixels down, ties to even.
        {0, 10.3f, 20.5f, 10.75f, 20.0f, 1},
        // Nearly upright counts as upright (y then lies a little below 20.4).
        {0.0005 * 180 / M_PI, 10.3f, 20.4f, 10.75f, 20.0f, 1},
        // Rotated: where the matrix puts it, and no grid fitting in its spec.
        {45, 10.3f, 20.5f, float(10.3 * std::cos(M_PI / 4) - 20.5 * std::sin(M_PI / 4)),
         float(10.3 * std::sin(M_PI / 4) + 20.5 * std::cos(M_PI / 4)), 0},
    };
    for (const Case& c : cases) {
        Drawing drawing = begin(text, c.degrees);
        draw(drawing, text, font(), kLatin, c.x, c.y);
        ASSERT_EQ(drawing.list()->m_glyphCount, 1) << c.degrees;
        const render::GlyphRequestFields& queued = drawing.list()->m_glyphs[0].request;
        EXPECT_NEAR(queued.x, c.wantX, 1e-3) << c.degrees;
        EXPECT_NEAR(-queued.y, c.wantY, 1e-3) << c.degrees;
        GlyphRenderSpec spec;
        SSaffronRenderer::makeRenderSpec(&spec, queued.x, queued.y, 12, 1, 1, queued.angle, 0, queued.gridFit, 0.5f,
                                         -0.5f, 10, 10, kLatin);
        EXPECT_EQ(spec.gridFitType, c.wantSpecGridFit) << c.degrees;
        EXPECT_EQ(queued.size, 48) << "quarter pixels";
        text->releaseRenderCache();
    }
}

TEST_F(GlyphRendererTest, HanAndHiraganaTakeOutlineFittingFromSwf10)
{
    struct Case {
        uint16_t code;
        int movieVersion;
        int32_t want;
    };
    const Case cases[] = {
        {kHan, 10, 3}, {kHiragana, 10, 3}, {kKatakana, 10, 1}, {kLatin, 10, 1},
        {kHan, 9, 1},  {kHiragana, 9, 1},  {kKatakana, 9, 1},  {kLatin, 9, 1},
    };
    for (const Case& c : cases) {
        GlyphRenderSpec spec;
        SSaffronRenderer::makeRenderSpec(&spec, 1, 2, 12, 1, 1, 0, 0, 1, 0.5f, -0.5f, c.movieVersion, c.movieVersion,
                                         c.code);
        EXPECT_EQ(spec.gridFitType, c.want) << std::hex << c.code << " in SWF " << std::dec << c.movieVersion;
    }
    EXPECT_TRUE(isHanOrHiragana(0x9FFF));
    EXPECT_FALSE(isHanOrHiragana(0x30FC)) << "the prolonged sound mark is common to both kana";
    EXPECT_FALSE(isHanOrHiragana(0xAC00)) << "Hangul";
}

TEST_F(GlyphRendererTest, TheFieldScaleAndTheKeys)
{
    // Fitted upright text keys its outline by the pixel size, on its side by the width.
    EXPECT_EQ(SSaffronRenderer::glyphFieldScale(48, 1, 0, 2, 3), 36.0f);
    EXPECT_EQ(SSaffronRenderer::glyphFieldScale(48, 2, float(M_PI / 2), 2, 3), 24.0f);
    EXPECT_EQ(SSaffronRenderer::glyphFieldScale(48, 1, float(M_PI / 4), 2, 3), 1024.0f);
    EXPECT_EQ(SSaffronRenderer::glyphFieldScale(48, 0, 0, 2, 3), 1024.0f);
    uint32_t field[kFieldKeyWords];
    SSaffronRenderer::makeFieldKey(field, 0xabcdef01, 'A', 1.5f);
    EXPECT_EQ(field[0], 0xabcdef01u);
    EXPECT_EQ(field[1], uint32_t('A'));
    EXPECT_EQ(field[2], 0x18000u);
    uint32_t image[kImageKeyWords];
    Vavuviz::makeImageKey(image, 7, 'A', 10.25f, -20.0f, 12, 1, 1, 0, 1, 0.5f, -0.5f, 9, 10);
    EXPECT_EQ(image[0], 1u);
    EXPECT_EQ(image[3], 0x40000000u) << "the fractions of x and y";
    EXPECT_EQ(image[4], 12u << 16);
    EXPECT_EQ(image[8], uint32_t(-0x8000));
    EXPECT_EQ(image[9], 9u | 10u << 16);
}

TEST_F(GlyphRendererTest, LightTextInAFontWithOnlyDarkEntriesUsesThem)
{
    vello::SObject* const text = node();
    // The movie's own table for the font, of dark entries alone.
    CSMTable* const table = m_movie->csmTables()->emptyTableFor(vello::VelloString("Squares"), kStyleNormal);
    CSMEntry dark;
    dark.size = 12;
    dark.colorType = 0;
    dark.insideCutoff = 0.25f;
    dark.outsideCutoff = -0.75f;
    table->append(dark);
    Drawing drawing = begin(text);
    draw(drawing, text, font(), kLatin, 10, 20, 0xffffffff);
    ASSERT_EQ(drawing.list()->m_glyphCount, 1);
    const CSMEntry& used = drawing.list()->m_settings[drawing.list()->m_glyphs[0].settingsIndex];
    EXPECT_EQ(used.colorType, 0);
    EXPECT_FLOAT_EQ(used.inside, 0.25f);
    EXPECT_FLOAT_EQ(used.outside, -0.75f);
}

TEST_F(GlyphRendererTest, AMissingCodeQueuesNothingAndMarksNothing)
{
    vello::SObject* const text = node();
    Drawing drawing = begin(text);
    const int32_t marks = player().render().fontsChangedMarks();
    draw(drawing, text, font(), 'Z', 10, 20);
    EXPECT_EQ(drawing.list()->m_glyphCount, 0);
    EXPECT_EQ(player().render().fontsChangedMarks(), marks);
}

TEST_F(GlyphRendererTest, AFontNamePastItsDataFailsTheGlyphAndMarksTheFontsChanged)
{
    vello::SObject* const text = node();
    // The name's length byte now reaches past the font's data.
    font()->area.font.fontBodyLength = 3;
    Drawing drawing = begin(text);
    const int32_t marks = player().render().fontsChangedMarks();
    draw(drawing, text, font(), kLatin, 10, 20);
    EXPECT_EQ(drawing.list()->m_glyphCount, 0);
    EXPECT_EQ(player().render().fontsChangedMarks(), marks + 1);
    EXPECT_FALSE(player().life().m_playbackAborted) << "no movie stops";
}

TEST_F(GlyphRendererTest, OneGlyphDrawnTwiceBuildsOneField)
{
    vello::SObject* const text = node();
    Drawing drawing = begin(text);
    draw(drawing, text, font(), kLatin, 10, 20);
    draw(drawing, text, font(), kLatin, 40, 20);
    const GlyphCacheTable* const fields = front()->distanceFieldCache();
    EXPECT_EQ(fields->entries, 1u);
    EXPECT_EQ(fields->misses, 1u);
    EXPECT_EQ(fields->hits, 1u);
    EXPECT_EQ(drawing.list()->m_glyphCount, 2);
}

TEST_F(GlyphRendererTest, TheSamePhaseHitsTheImageCacheAndAnotherDoesNot)
{
    vello::SObject* const text = node(10, 2);
    struct Case {
        float secondX;
        bool hit;
    };
    for (const Case c : {Case{11.25f, true}, Case{10.5f, false}}) {
        Vavuviz::destroyForGlobals(*player().glyphGlobals());
        Drawing drawing = begin(text);
        draw(drawing, text, font(), kLatin, 10.25f, 20);
        draw(drawing, text, font(), kLatin, c.secondX, 20);
        render::RDensityInfo* const list = drawing.list();
        ASSERT_EQ(list->m_glyphCount, 2);
        for (int32_t i = 0; i < 2; ++i) {
            front()->renderImage(list->m_glyphs[i], list->m_settings[list->m_glyphs[i].settingsIndex]);
            ASSERT_NE(list->m_glyphs[i].image, nullptr) << c.secondX;
        }
        EXPECT_EQ(list->m_glyphs[0].image == list->m_glyphs[1].image, c.hit) << c.secondX;
        EXPECT_EQ(front()->imageCache()->hits, c.hit ? 1u : 0u) << c.secondX;
        // The glyph's box lies one image width apart for the same phase.
        if (c.hit) {
            EXPECT_EQ(list->m_glyphs[1].left - list->m_glyphs[0].left, 1);
        }
        EXPECT_EQ(static_cast<GlyphImage*>(list->m_glyphs[0].image)->refCount.load(), c.hit ? 3u : 2u)
            << "the cache's and each request's";
        text->releaseRenderCache();
    }
}

TEST_F(GlyphRendererTest, ARotatedGlyphIsRenderedEveryTime)
{
    vello::SObject* const text = node();
    Drawing drawing = begin(text, 45);
    draw(drawing, text, font(), kLatin, 10, 20);
    draw(drawing, text, font(), kLatin, 10, 20);
    render::RDensityInfo* const list = drawing.list();
    ASSERT_EQ(list->m_glyphCount, 2);
    for (int32_t i = 0; i < 2; ++i)
        front()->renderImage(list->m_glyphs[i], list->m_settings[list->m_glyphs[i].settingsIndex]);
    ASSERT_NE(list->m_glyphs[0].image, nullptr);
    EXPECT_NE(list->m_glyphs[0].image, list->m_glyphs[1].image);
    EXPECT_EQ(front()->imageCache()->entries, 0u);
    EXPECT_EQ(static_cast<GlyphImage*>(list->m_glyphs[0].image)->refCount.load(), 1u) << "its request's alone";
}

TEST_F(GlyphRendererTest, AGlyphOverTheImageLimitGetsNoImage)
{
    vello::SObject* const text = node();
    Drawing drawing = begin(text);
    // 1,200 px high: half the em is 600 px of ink, twice the limit with the em.
    draw(drawing, text, font(), kLatin, 10, 1300, 0xff000000, 1200 * 20 * 2);
    render::RDensityInfo* const list = drawing.list();
    ASSERT_EQ(list->m_glyphCount, 1);
    front()->renderImage(list->m_glyphs[0], list->m_settings[0]);
    EXPECT_EQ(list->m_glyphs[0].image, nullptr);
    EXPECT_EQ(list->m_glyphs[0].cached, 1) << "asked for once";
    EXPECT_EQ(front()->imageCache()->entries, 0u);
}

} // namespace
} // namespace saffron
