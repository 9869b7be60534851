// The text engine's own images of DefineFont4 glyphs: the quarter-pixel and snapped
// placement, the image cache for upright glyphs, rotated glyphs rendered every time, the
// grey mapping of the GPU path, and the glyph colour they are queued on.
#include "player/glyphs/tests/GlyphFrontFixture.h"

#include "player/core/FontRuntime.h"
#include "player/core/TextEngineFontFace.h"
#include "player/display/DisplaySeams.h"
#include "player/display/LayoutGlyph.h"
#include "player/glyphs/GlyphListGpu.h"
#include "player/glyphs/SADFPath.h"
#include "player/movie/GlyphShapes.h"
#include "render/gpu/GPUCache.h"
#include "render/gpu/tests/LoggingShapeBuilder.h"
#include "render/gpu/tests/RecordingRenderInterface.h"
#include "render/software/GlyphSpans.h"
#include "render/software/RRaster.h"
#include "text/layout/CoreServices.h"
#include "tools/swfgen/OpenTypeWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace saffron {
namespace {

using render::MATRIX;

constexpr uint16_t kFont4Id = 5;

class EngineGlyphsTest : public test::GlyphFrontFixture {
protected:
    void SetUp() override
    {
        swfgen::Movie movie;
        movie.version = 10;
        movie.timeline.add(swfgen::tags::defineFont4(
            kFont4Id, "engine", false, false,
            swfgen::cffOpenTypeFont(TARMO_SWFGEN_FONT_DIR "/DejaVuSans.ttf", "ab", "DejaVuSans", false, false)));
        movie.timeline.showFrame();
        vello::ScriptPlayer* const loaded = load(movie.build());
        ASSERT_EQ(loaded->buildFrame(0), 0);
        m_font4 = loaded->findCharacter(kFont4Id);
        ASSERT_NE(m_font4, nullptr);
        // The player's globals install the text engine; this fixture has none.
        vello::installTextEngineFonts();
        m_text = textNode(textMovie(10, 1, {}));
    }
    void TearDown() override
    {
        for (vello::SObject* node : m_drawn)
            node->releaseRenderCache();
        m_drawn.clear();
        if (m_font4)
            m_font4->releaseFontRuntime();
        vello::installFontEngine(nullptr);
        cts::CoreServices::setGlyphRecordHooks({});
    }

    // 16 pixels an em, turned by `degrees`, at (tx, ty) in 16.16 pixels.
    static MATRIX glyphMatrix(double degrees, int32_t tx, int32_t ty)
    {
        const double r = degrees * M_PI / 180;
        MATRIX m;
        m._fixed = {int32_t(std::lrint(16 * 65536 * std::cos(r))), int32_t(std::lrint(16 * 65536 * std::sin(r))),
                    int32_t(std::lrint(-16 * 65536 * std::sin(r))), int32_t(std::lrint(16 * 65536 * std::cos(r)))};
        m.tx = tx;
        m.ty = ty;
        return m;
    }

    render::RDensityInfo* list()
    {
        for (render::RColor* colour = m_text->colors; colour; colour = colour->m_link) {
            if (colour->m_kind == render::RColor::kGlyphText)
                return colour->densityInfo();
        }
        return nullptr;
    }

    vello::SCharacter* m_font4 = nullptr;
    vello::SObject* m_text = nullptr;
};

TEST_F(EngineGlyphsTest, TheColourIsMadeOnceWithTheFrontAsItsImageOwner)
{
    MATRIX identity;
    EXPECT_EQ(front()->prepareEngineColour(m_text, identity, false), 0) << "grey while the display mode is 0";
    render::RDensityInfo* const made = list();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_renderer, front());
    EXPECT_NE(m_text->edges, nullptr) << "the painters visit the text's bounds";
    EXPECT_EQ(front()->prepareEngineColour(m_text, identity, true), 0);
    EXPECT_EQ(list(), made) << "an existing colour is kept";
}

TEST_F(EngineGlyphsTest, PositionsSnapToQuarterPixelsAndWholePixelsWhenSnapped)
{
    struct Case {
        double degrees;
        bool snapped;
        int32_t tx, ty;
        float wantX, wantY;
        uint8_t wantGridFit;
    };
    const Case cases[] = {
        // 1.1378 px across goes to 1.25; 1.5 px down to the quarter 1.5, or to 1.0 when
        // snapped (ties go down) while x keeps its quarter.
        {0, false, 74565, 98304, 1.25f, 1.5f, 0},
        {0, true, 74565, 98304, 1.25f, 1.0f, 2},
        {0, true, 74565, 98305, 1.25f, 2.0f, 2},
        // A quarter turn snaps x to whole pixels instead (ties go up).
        {90, true, 98304, 98304, 2.0f, 1.5f, 2},
    };
    MATRIX identity;
    front()->prepareEngineColour(m_text, identity, false);
    for (const Case& c : cases) {
        const MATRIX m = glyphMatrix(c.degrees, c.tx, c.ty);
        ASSERT_TRUE(front()->renderEngineGlyph(m_text, m_font4, 1, m, render::SRGB{0xff000000}, c.snapped, false));
        render::RDensityInfo* const queued = list();
        const render::DensityGlyph& g = queued->m_glyphs[queued->m_glyphCount - 1];
        EXPECT_FLOAT_EQ(g.request.x, c.wantX) << c.ty;
        EXPECT_FLOAT_EQ(g.request.y, c.wantY) << c.ty;
        EXPECT_EQ(g.request.gridFit, c.wantGridFit);
        EXPECT_EQ(g.request.flags[0], 1) << "made here";
        EXPECT_EQ(g.request.flags[2], 1) << "software drawing maps no grey";
        EXPECT_EQ(g.cached, 1);
        const auto* image = static_cast<const GlyphImage*>(g.image);
        ASSERT_NE(image, nullptr);
        if (queued->m_glyphCount == 3) {
            // The same phase as the one before a pixel higher: its cached image, moved.
            const render::DensityGlyph& before = queued->m_glyphs[1];
            EXPECT_EQ(g.image, before.image);
            EXPECT_EQ(g.left, before.left);
            EXPECT_EQ(g.top, before.top - 1);
            continue;
        }
        // The box is the engine's bitmap at the snapped origin (y up in the engine).
        const vello::GlyphImage& bitmap = m_font4->fontRuntime->glyphImage;
        EXPECT_EQ(g.left, bitmap.originX) << c.ty;
        EXPECT_EQ(g.right - g.left, bitmap.width);
        EXPECT_EQ(g.top, -bitmap.originY - bitmap.height) << c.ty;
        EXPECT_EQ(g.bottom - g.top, bitmap.height);
    }
}

TEST_F(EngineGlyphsTest, UprightAndQuarterTurnedImagesAreCachedAndOthersRenderedEachTime)
{
    struct Case {
        double degrees;
        bool cached;
    };
    MATRIX identity;
    front()->prepareEngineColour(m_text, identity, false);
    for (const Case c : {Case{0, true}, Case{90, true}, Case{45, false}}) {
        const MATRIX m = glyphMatrix(c.degrees, 3 << 16, 4 << 16);
        const uint32_t hits = front()->imageCache()->hits;
        ASSERT_TRUE(front()->renderEngineGlyph(m_text, m_font4, 2, m, render::SRGB{0xff000000}, false, false));
        ASSERT_TRUE(front()->renderEngineGlyph(m_text, m_font4, 2, m, render::SRGB{0xff000000}, false, false));
        render::RDensityInfo* const queued = list();
        const render::DensityGlyph& first = queued->m_glyphs[queued->m_glyphCount - 2];
        const render::DensityGlyph& second = queued->m_glyphs[queued->m_glyphCount - 1];
        EXPECT_EQ(first.image == second.image, c.cached) << c.degrees;
        EXPECT_EQ(front()->imageCache()->hits - hits, c.cached ? 1u : 0u) << c.degrees;
        EXPECT_EQ(static_cast<const GlyphImage*>(first.image)->refCount.load(), c.cached ? 3u : 1u)
            << c.degrees << ": the cache's and each request's";
    }
}

TEST_F(EngineGlyphsTest, WithoutAColourOrForAnotherFontNothingIsQueued)
{
    const MATRIX m = glyphMatrix(0, 0, 0);
    EXPECT_FALSE(front()->renderEngineGlyph(m_text, m_font4, 1, m, render::SRGB{0xff000000}, false, false));
    EXPECT_EQ(list(), nullptr);
    MATRIX identity;
    front()->prepareEngineColour(m_text, identity, false);
    EXPECT_FALSE(front()->renderEngineGlyph(m_text, nullptr, 1, m,
                                            render::SRGB{0xff000000}, false, false))
        << "no font";
    EXPECT_FALSE(front()->renderEngineGlyph(m_text, m_text->character, 1, m, render::SRGB{0xff000000}, false, false))
        << "not a DefineFont4 font";
    EXPECT_FALSE(front()->renderEngineGlyph(m_text, m_font4, 9, m, render::SRGB{0xff000000}, false, false))
        << "a glyph past the count";
    EXPECT_EQ(list()->m_glyphCount, 0);
}

TEST_F(EngineGlyphsTest, WhiteTextInSoftwareKeepsTheEnginesGreyAndCarriesItsClass)
{
    MATRIX identity;
    front()->prepareEngineColour(m_text, identity, false);
    const MATRIX m = glyphMatrix(0, 3 << 16, 4 << 16);
    ASSERT_TRUE(front()->renderEngineGlyph(m_text, m_font4, 1, m, render::SRGB{0xffffffff}, false, false));
    const render::DensityGlyph& g = list()->m_glyphs[0];
    EXPECT_EQ(g.luminanceClass, 7) << "the painters map it";
    EXPECT_EQ(g.request.flags[3], 7);
    const vello::GlyphImage& bitmap = m_font4->fontRuntime->glyphImage;
    const auto* image = static_cast<const GlyphImage*>(g.image);
    for (int32_t row = 0; row < bitmap.height; ++row) {
        for (int32_t x = 0; x < bitmap.width; ++x)
            ASSERT_EQ(image->pixels[(bitmap.height - 1 - row) * image->width + x], bitmap.pixels[row * bitmap.rowBytes + x])
                << row << ", " << x;
    }
}

TEST_F(EngineGlyphsTest, ALayoutGlyphInSoftwareBecomesOutlineEdgesOfTheTextColour)
{
    uint32_t order = 1;
    render::RColor* const colour =
        render::createTextColour(m_text->getRaster(), &m_text->colors, 0xff000000, nullptr, order);
    MATRIX m;
    render::matrixSetScaleFloat(0.05f, 0.05f, &m);
    m.tx = 400;
    m.ty = 400;
    vello::addLayoutGlyph(m_font4, &player(), m_text->getDisplayList(), &m_text->edges, colour, 1, m);
    int32_t count = 0;
    for (const render::REdge* e = m_text->edges; e; e = e->next) {
        ++count;
        EXPECT_EQ(e->colour0, colour);
        // 'a' at 51.2 twips an em: within a few pixels of (20, 20).
        EXPECT_GE(std::min(e->x0, e->x1), 380);
        EXPECT_LE(std::max(e->y0, e->y1), 440);
    }
    EXPECT_GT(count, 6) << "both contours of 'a'";
    EXPECT_EQ(colour->m_link, nullptr) << "no glyph colour in software";
}

TEST_F(EngineGlyphsTest, OnTheGpuLayoutGlyphsShareOneGlyphColourAndTriangulateOnce)
{
    render::test::LoggingShapeBuilder builder;
    render::GPUCache cache;
    render::test::RecordingRenderInterface gpu;
    gpu.shapeBuilder = &builder;
    gpu.gpuCache = &cache;
    struct Provider : vello::CanvasProvider {
        render::Canvas* canvas() override { return nullptr; }
        render::IGPURenderInterface* renderInterface() override { return gpu; }
        render::IGPURenderInterface* gpu = nullptr;
    } provider;
    provider.gpu = &gpu;
    vello::DisplayList* const displayList = m_text->getDisplayList();
    displayList->setCanvasProvider(&provider);
    uint32_t order = 1;
    render::RColor* const colour =
        render::createTextColour(m_text->getRaster(), &m_text->colors, 0xff102030, nullptr, order);
    MATRIX m;
    for (int i = 0; i < 2; ++i)
        vello::addLayoutGlyph(m_font4, &player(), displayList, &m_text->edges, colour, uint16_t(1 + i), m);
    EXPECT_EQ(m_text->edges, nullptr) << "no software edges";
    render::RColor* const glyphs = colour->m_link;
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(glyphs->m_kind, render::RColor::kGlyphText);
    EXPECT_EQ(glyphs->m_link, nullptr) << "the second glyph reuses the colour";
    render::RDensityInfo* const records = glyphs->densityInfo();
    ASSERT_EQ(records->m_outlineGlyphs.size(), 2u);
    EXPECT_EQ(records->m_outlineGlyphs[1].glyph, 2);
    EXPECT_EQ(records->m_outlineGlyphs[1].colour, 0xff102030u);

    const auto begun = [&builder] {
        return std::count_if(builder.log.begin(), builder.log.end(),
                             [](const std::string& line) { return line.rfind("begin ", 0) == 0; });
    };
    drawGlyphListGpu(*records, &gpu, 1);
    EXPECT_EQ(begun(), 2) << "each glyph triangulated";
    EXPECT_EQ(gpu.calls.size(), 2u) << "and drawn";
    builder.log.clear();
    gpu.reset();
    drawGlyphListGpu(*records, &gpu, 1);
    EXPECT_EQ(begun(), 0) << "the second drawing triangulates nothing";
    EXPECT_EQ(gpu.calls.size(), 2u);
    records->reset();
    EXPECT_TRUE(records->m_outlineGlyphs.empty());

    // A translucent text colour holds its channels premultiplied; the record takes them
    // straight, as the GPU fill premultiplies what it is given.
    render::RColor* own = nullptr;
    render::RColor* const translucent =
        render::createTextColour(m_text->getRaster(), &own, 0x80102030, nullptr, order);
    vello::addLayoutGlyph(m_font4, &player(), displayList, &m_text->edges, translucent, 1, m);
    render::RDensityInfo* const made = translucent->m_link ? translucent->m_link->densityInfo() : nullptr;
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->m_outlineGlyphs.size(), 1u);
    EXPECT_EQ(made->m_outlineGlyphs[0].colour, 0x80102030u);
    vello::DisplayList::releaseColours(displayList, own);
    // The colour goes with the node; the shapes with the cache.
    m_text->releaseRenderCache();
    displayList->setCanvasProvider(nullptr);
}

TEST_F(EngineGlyphsTest, OnTheGpuABudgetBelowOneShapeKeepsOnlyTheNewestGlyph)
{
    render::test::LoggingShapeBuilder builder;
    render::GPUCache cache;
    cache.sizeLimit = 1;
    render::test::RecordingRenderInterface gpu;
    gpu.shapeBuilder = &builder;
    gpu.gpuCache = &cache;
    render::RDensityInfo records;
    for (uint16_t glyph : {1, 2})
        records.addOutlineGlyph({m_font4, &player(), glyph, 0xff000000, MATRIX()});
    drawGlyphListGpu(records, &gpu, 1);
    EXPECT_EQ(gpu.calls.size(), 2u) << "both drawn";
    ASSERT_NE(m_font4->area.font.glyphShapes.get(), nullptr);
    EXPECT_EQ(m_font4->area.font.glyphShapes->numItems(), 1);
    EXPECT_EQ(vello::findCachedGlyphShape(m_font4, 1), nullptr);
    EXPECT_NE(vello::findCachedGlyphShape(m_font4, 2), nullptr);
    cache.clear();
    EXPECT_EQ(m_font4->area.font.glyphShapes->numItems(), 0);
    vello::releaseGlyphShapes(m_font4);
}

TEST(EngineGlyphImages, TheBitmapIsTurnedBottomUpAndMappedByItsClass)
{
    // Two rows from the top, stride 3: the painters' row 0 is the bottom one.
    const uint8_t bitmap[] = {128, 64, 0, 192, 255, 0};
    struct Case {
        int32_t brightness;
        uint8_t want[4];
    };
    const Case cases[] = {
        {0, {192, 255, 128, 64}},
        {7, {212, 255, 162, 103}},
        {1, {138, 255, 82, 38}},
    };
    for (const Case& c : cases) {
        uint8_t pixels[4] = {};
        Vavuviz::copyEngineBitmap(bitmap, 2, 2, 3, c.brightness, pixels);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(pixels[i], c.want[i]) << c.brightness << " at " << i;
    }
}

TEST(EngineGlyphImages, TheKeyKeepsItsOwnFamilyAndTheMatrixInFixedPoint)
{
    MATRIX m;
    m._fixed = {0x100000, 0, 0, 0x100000};
    m.tx = 0x12345;
    m.ty = 0x6789A;
    uint32_t key[kImageKeyWords];
    Vavuviz::makeEngineImageKey(key, 0xABCD, 0x41, m, true, true, 7, 10, 11);
    const uint32_t want[kImageKeyWords] = {0x10101, 0xABCD, 0x41, 0x2345789A, 0x100000, 0, 0, 0x100000, 7,
                                           10 | 11 << 16};
    for (uint32_t i = 0; i < kImageKeyWords; ++i)
        EXPECT_EQ(key[i], want[i]) << i;
    Vavuviz::makeEngineImageKey(key, 0xABCD, 0x41, m, false, false, 0, 10, 11);
    EXPECT_EQ(key[0], 0x10000u) << "above every distance-field key's word 0";
}

} // namespace
} // namespace saffron
