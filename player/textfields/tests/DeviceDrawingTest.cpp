// What the device draws with embedded fonts, read back from the edge lists: where glyphs
// land (small-text rounding, the raster's pixel grid, kerning, missing glyphs), a font
// cut short, the colour records, the background and border, lines, the overlay clip,
// glyphs cut at the text area, and runs as C strings.
#include "DrawingFixture.h"

#include "player/core/CString.h"
#include "player/display/DisplaySeams.h"
#include "player/display/TextGlyphs.h"
#include "player/glyphs/CSMSettings.h"
#include "player/movie/GlyphShapes.h"
#include "render/gpu/GPUCache.h"
#include "render/gpu/tests/LoggingShapeBuilder.h"
#include "render/gpu/tests/RecordingRenderInterface.h"
#include "render/software/RColor.h"
#include "tools/swfgen/Records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace vello {
namespace {

using render::RColor;
using render::SRECT;

// Squares of 256 x 512 units standing on the baseline, 512 wide apart: 60 x 120 twips
// and 120 apart at 240 twips. "ab" kerns by -256 (60 twips).
swfgen::tags::Font squareFont(const char* name, bool smallText)
{
    swfgen::tags::Font font;
    font.name = name;
    font.ascent = 800;
    font.descent = 200;
    font.smallText = smallText;
    font.kerning = {{'a', 'b', -256}};
    for (uint16_t code : {uint16_t('a'), uint16_t('b')}) {
        swfgen::tags::Glyph glyph;
        glyph.code = code;
        glyph.advance = 512;
        swfgen::StyleChange start;
        start.moveTo = std::make_pair(0, -512);
        start.fill0 = 1;
        glyph.outline = {start, swfgen::StraightEdge{256, 0}, swfgen::StraightEdge{0, 512},
                         swfgen::StraightEdge{-256, 0}, swfgen::StraightEdge{0, -512}};
        glyph.bounds = {0, 256, -512, 0};
        font.glyphs.push_back(glyph);
    }
    return font;
}

// The x of every upright edge of the list, in order.
std::vector<int32_t> uprightXs(const render::REdge* edges)
{
    std::vector<int32_t> xs;
    for (const render::REdge* e = edges; e; e = e->next) {
        if (e->x0 == e->x1 && e->x1 == e->x2)
            xs.push_back(e->x0);
    }
    std::sort(xs.begin(), xs.end());
    return xs;
}

int32_t countEdges(const render::REdge* edges)
{
    int32_t n = 0;
    for (; edges; edges = edges->next)
        ++n;
    return n;
}

// A field's node drawing through a recording render interface, with a shape builder and
// a shape cache for its glyphs, while this lives.
struct GpuOf {
    explicit GpuOf(RichEdit* field)
        : list(field->m_displayNode.value()->getDisplayList())
    {
        gpu.shapeBuilder = &builder;
        gpu.gpuCache = &cache;
        provider.gpu = &gpu;
        list->setCanvasProvider(&provider);
    }
    ~GpuOf() { list->setCanvasProvider(nullptr); }
    GpuOf(const GpuOf&) = delete;
    GpuOf& operator=(const GpuOf&) = delete;

    struct Provider : CanvasProvider {
        render::Canvas* canvas() override { return nullptr; }
        render::IGPURenderInterface* renderInterface() override { return gpu; }
        render::IGPURenderInterface* gpu = nullptr;
    };
    DisplayList* list;
    render::test::LoggingShapeBuilder builder;
    render::GPUCache cache;
    render::test::RecordingRenderInterface gpu;
    Provider provider;
};

class DeviceDrawingTest : public test::DrawingFixture {
protected:
    static MATRIX scaled(float s)
    {
        MATRIX m;
        render::matrixSetScaleFloat(s, s, &m);
        return m;
    }
};

TEST_F(DeviceDrawingTest, GlyphsLandWhereTheRunAndItsFontPlaceThem)
{
    struct Case {
        const char* name;
        int32_t version;
        bool smallText;
        bool kerning;
        float toPixels;
        int32_t rasterScale;
        double x;
        std::u16string text;
        std::vector<int32_t> xs;
    };
    const Case cases[] = {
        {"a small-text run at 29 twips starts at 20", 8, true, false, 1.0f, 1, 29, u"a", {20, 80}},
        {"a small-text run at 30 twips starts at 40", 8, true, false, 1.0f, 1, 30, u"a", {40, 100}},
        {"a plain run starts where it is asked", 8, false, false, 1.0f, 1, 29, u"a", {29, 89}},
        {"small-text glyph origins snap onto the raster's pixels", 8, true, false, 0.15f, 2, 20, u"aa",
         {4, 13, 22, 31}},
        {"kerning moves the second glyph from SWF 8", 8, false, true, 1.0f, 1, 0, u"ab", {0, 60, 60, 120}},
        {"kerning is not used below SWF 8", 7, false, true, 1.0f, 1, 0, u"ab", {0, 60, 120, 180}},
        {"a missing glyph is skipped without advance", 8, false, false, 1.0f, 1, 0, u"aza", {0, 60, 120, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player().version().setRootSwfVersion(c.version);
        ScriptPlayer* const movie = movieWith(uint8_t(c.version), {squareFont("sq", c.smallText)});
        render::testing::Scene& canvas = scene(c.rasterScale);
        RichEdit* const field = fieldOn(movie, canvas, scaled(c.toPixels), SRECT{-2000, 4000, -2000, 2000}, c.version);
        CTECharFormat format = formatOf("sq", 240, 0xff000000, c.version);
        if (c.kerning)
            format.m_styleFlags |= ECharFormat::kKerning;
        draw(field, format, c.x, 0, c.text);
        EXPECT_EQ(uprightXs(field->m_displayNode.value()->edges), c.xs);
        releaseDrawing(field);
    }
}

TEST_F(DeviceDrawingTest, AGlyphOutsideTheFontsDataEndsTheRunAndMarksTheFonts)
{
    player().version().setRootSwfVersion(8);
    ScriptPlayer* const movie = movieWith(8, {squareFont("sq", false)});
    SCharacter* const font = movie->findCharacter(1);
    ASSERT_NE(font, nullptr);
    // The offset of glyph 1 ("b") points past the data.
    std::vector<uint8_t> damaged(font->data, font->data + font->length);
    damaged[2] = 0xff;
    damaged[3] = 0x7f;
    const uint8_t* const kept = font->data;
    font->data = damaged.data();
    RichEdit* const field = fieldOn(movie, scene(1), scaled(1.0f), SRECT{-2000, 4000, -2000, 2000}, 8);
    const int32_t marks = player().render().fontsChangedMarks();
    draw(field, formatOf("sq", 240, 0xff000000, 8), 0, 0, u"aba");
    EXPECT_EQ(uprightXs(field->m_displayNode.value()->edges), (std::vector<int32_t>{0, 60}));
    EXPECT_EQ(player().render().fontsChangedMarks(), marks + 1);
    font->data = kept;
}

TEST_F(DeviceDrawingTest, SolidColoursTakeTheTransformAndAreSharedByColour)
{
    player().version().setRootSwfVersion(8);
    ScriptPlayer* const movie = movieWith(8, {squareFont("sq", false)});
    RichEdit* const field = fieldOn(movie, scene(1), scaled(1.0f), SRECT{0, 2000, 0, 2000}, 8);
    CTEDevice& device = field->device();
    RColor* list = nullptr;

    RColor* const red = device.solidColor(render::SRGB{0x80ff0000}, &list);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->m_colour.r, 128) << "255 x 129 >> 8";
    EXPECT_EQ(red->m_colour.g, 0);
    EXPECT_EQ(red->m_colour.b, 0);
    EXPECT_EQ(red->m_colour.a, 128);
    EXPECT_EQ(red->m_blend, 1) << "transparent";
    EXPECT_EQ(device.solidColor(render::SRGB{0x80ff0000}, &list), red) << "an equal colour is reused";

    RColor* const opaque = device.solidColor(render::SRGB{0xff0000ff}, &list);
    EXPECT_NE(opaque, red);
    EXPECT_EQ(opaque->m_order, red->m_order + 1);
    EXPECT_EQ(opaque->m_blend, 0);
    EXPECT_EQ(list, opaque) << "a new record goes to the head";

    // Red doubled overflows, green loses 300 and blue gains 300: each clamps to a byte.
    render::ColorTransform& cx = field->m_colorTransform;
    cx.flags = render::ColorTransform::kHasMultiply | render::ColorTransform::kHasAdd;
    cx.redMultiplier = 512;
    cx.greenOffset = -300;
    cx.blueOffset = 300;
    RColor* const clamped = device.solidColor(render::SRGB{0xff80ff10}, &list);
    ASSERT_NE(clamped, nullptr);
    EXPECT_EQ(clamped->m_colour.r, 255);
    EXPECT_EQ(clamped->m_colour.g, 0);
    EXPECT_EQ(clamped->m_colour.b, 255);
    EXPECT_EQ(clamped->m_colour.a, 255);
    DisplayList::releaseColours(nullptr, list);
}

TEST_F(DeviceDrawingTest, AMaskingNodeDrawsNothing)
{
    player().version().setRootSwfVersion(8);
    ScriptPlayer* const movie = movieWith(8, {squareFont("sq", false)});
    RichEdit* const field = fieldOn(movie, scene(1), scaled(1.0f), SRECT{-2000, 4000, -2000, 2000}, 8);
    SObject* const node = field->m_displayNode.value();
    node->setClipDepth(5);
    RColor* list = nullptr;
    EXPECT_EQ(field->device().solidColor(render::SRGB{0xff000000}, &list), nullptr);
    draw(field, formatOf("sq", 240, 0xff000000, 8), 0, 0, u"ab");
    EXPECT_EQ(node->edges, nullptr);
    EXPECT_EQ(node->colors, nullptr);
}

TEST_F(DeviceDrawingTest, AGlyphIsCutAtTheTextAreaAndOneWhollyOutsideIsSkipped)
{
    player().version().setRootSwfVersion(8);
    ScriptPlayer* const movie = movieWith(8, {squareFont("sq", false)});
    // One pixel per 20 twips; the text area is 2 to 38 px across and 2 to 18 px down.
    render::testing::Scene& canvas = scene(2, 48, 32);
    RichEdit* const field = fieldOn(movie, canvas, scaled(0.1f), SRECT{0, 800, 0, 400}, 8);
    // Squares 3 px wide and 6 px high on a baseline 1 px below the area's bottom: the
    // first straddles it; the second stands wholly below it, further right.
    draw(field, formatOf("sq", 240, 0xff000000, 8), 100, 380, u"a");
    draw(field, formatOf("sq", 240, 0xff000000, 8), 400, 520, u"a");
    const int32_t edgesBefore = countEdges(field->m_displayNode.value()->edges);
    draw(field, formatOf("sq", 240, 0xff000000, 8), 400, 520, u"a");
    EXPECT_EQ(countEdges(field->m_displayNode.value()->edges), edgesBefore) << "a glyph wholly outside adds nothing";
    paint(field, canvas);
    for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 48; ++x) {
            const uint32_t alpha = canvas.at(x, y) >> 24;
            const bool inGlyph = x >= 5 && x < 8 && y >= 13 && y < 18;
            EXPECT_EQ(alpha, inGlyph ? 255u : 0u) << "(" << x << ", " << y << ")";
        }
    }
}

// On the GPU the glyphs draw their cached outlines at once: one inside the text area draws
// unmasked, the first that reaches across its edge masks the rest of the pass to the text
// area (the field twips through the device matrix, a mask level of its own), one wholly
// outside is left out, and the pass's end takes the mask off. A field drawn into a mask
// pushes none.
TEST_F(DeviceDrawingTest, OnTheGpuAGlyphAcrossTheTextAreaMasksThePassToIt)
{
    player().version().setRootSwfVersion(8);
    ScriptPlayer* const movie = movieWith(8, {squareFont("sq", false)});
    render::testing::Scene& canvas = scene(2, 48, 32);
    const MATRIX toPixels = scaled(0.1f);
    RichEdit* const field = fieldOn(movie, canvas, toPixels, SRECT{0, 800, 0, 400}, 8);
    GpuOf target(field);
    render::test::RecordingRenderInterface& gpu = target.gpu;
    CTEDevice& device = field->device();
    // Blue text: the mask's fill is opaque black.
    const CTECharFormat format = formatOf("sq", 240, 0xff0000ff, 8);
    const std::vector<EChar> run = runOf(u"a");
    // Baselines at 250 (the box, ascent and descent, inside the area's 40 to 360), 380
    // (across its bottom) and 600 (wholly below it).
    const auto pass = [&](std::initializer_list<int32_t> baselines) {
        device.beginDraw(nullptr);
        device.setFormat(format, field->getSwfVersion());
        for (int32_t y : baselines)
            device.drawRun(100, y, run.data(), 1, format.m_color, 0);
        device.endDraw();
    };

    pass({250, 380, 600});
    const size_t drawn = gpu.sequence.find('b');
    ASSERT_NE(drawn, std::string::npos) << gpu.sequence;
    EXPECT_GT(drawn, 0u) << "the glyph inside drew before any mask: " << gpu.sequence;
    EXPECT_EQ(gpu.sequence.substr(drawn, 3), "bre") << "the text area filled into a mask level";
    EXPECT_NE(gpu.sequence.find('d', drawn), std::string::npos) << "the glyph across drew inside it";
    EXPECT_EQ(std::count(gpu.sequence.begin(), gpu.sequence.end(), 'b'), 1) << gpu.sequence;
    ASSERT_EQ(gpu.filledRects.size(), 1u);
    EXPECT_EQ(gpu.filledRects[0], (std::array<float, 4>{40, 40, 760, 360}));
    const auto mask = std::find_if(gpu.prepared.begin(), gpu.prepared.end(),
                                   [](const auto& p) { return p.solidColor == 0xFF000000u && !p.mapping; });
    ASSERT_NE(mask, gpu.prepared.end());
    ASSERT_TRUE(mask->matrix.has_value());
    EXPECT_EQ(mask->matrix->_fp.a, toPixels._fp.a) << "field twips through the device matrix";
    EXPECT_EQ(device.clipMaskCount(), 1);
    const std::string beforePop = gpu.sequence;
    device.popClipMasks();
    EXPECT_EQ(gpu.sequence, beforePop + "p");
    EXPECT_EQ(device.clipMaskCount(), 0);
    device.popClipMasks();
    EXPECT_EQ(gpu.sequence, beforePop + "p") << "nothing left to pop";

    // Wholly outside: nothing drawn, nothing masked.
    gpu.reset();
    pass({600});
    EXPECT_EQ(gpu.sequence, "");

    // Into a mask being drawn, the glyph across fills it whole.
    gpu.reset();
    gpu.drawingMask = true;
    pass({380});
    EXPECT_EQ(gpu.sequence.find('b'), std::string::npos) << gpu.sequence;
    EXPECT_NE(gpu.sequence.find('d'), std::string::npos);
    EXPECT_EQ(device.clipMaskCount(), 0);
    releaseGlyphShapes(movie->findCharacter(1));
}

// A glyph renderer that records the baselines it was asked to draw glyphs on.
struct BaselineRenderer final : StaticTextRenderer {
    std::vector<float> drawnOn;
    float scale() const override { return 1; }
    bool drawGlyph(SCharacter*, uint32_t, uint32_t, int32_t, float, float y) override
    {
        drawnOn.push_back(y);
        return true;
    }
    int32_t gridFitType() const override { return 2; }
    bool placeGlyph(SCharacter*, uint32_t, int32_t, float, float, float*) override { return false; }
    void reserveGlyphs(int32_t) override {}
    void flushGlyphs() override {}
};

// Glyph images on the GPU are cut at the text area as outlines are: the glyph inside is
// drawn unmasked, the one across masks the pass to the text area first, the one wholly
// outside is left out. One whose outline stays inside by less than the pixel its image
// reaches past it masks too.
TEST_F(DeviceDrawingTest, OnTheGpuGlyphImagesAcrossTheTextAreaMaskThePassToIt)
{
    player().version().setRootSwfVersion(8);
    ScriptPlayer* const movie = movieWith(8, {squareFont("sq", false)});
    render::testing::Scene& canvas = scene(2, 48, 32);
    RichEdit* const field = fieldOn(movie, canvas, scaled(0.1f), SRECT{0, 800, 0, 400}, 8);
    GpuOf target(field);
    render::test::RecordingRenderInterface& gpu = target.gpu;
    CTEDevice& device = field->device();
    const CTECharFormat format = formatOf("sq", 240, 0xff0000ff, 8);
    const std::vector<EChar> run = runOf(u"a");
    struct Case {
        const char* name;
        int32_t baseline;
        bool drawn;
        bool masked;
    };
    // The text area runs from 40 to 360 twips down, 20 twips a pixel; the glyph's box
    // from its baseline up by the ascent (187.5) and down by the descent (47).
    for (const Case& c : {Case{"inside", 270, true, false}, Case{"across the bottom", 380, true, true},
                          Case{"wholly below", 600, false, false}, Case{"within its image's pixel", 300, true, true}}) {
        gpu.reset();
        BaselineRenderer renderer;
        device.beginDraw(nullptr);
        device.setGlyphRenderer(&renderer);
        device.setFormat(format, field->getSwfVersion());
        device.drawRun(200, c.baseline, run.data(), 1, format.m_color, 0);
        device.setGlyphRenderer(nullptr);
        device.endDraw();
        EXPECT_EQ(renderer.drawnOn.size(), c.drawn ? 1u : 0u) << c.name;
        EXPECT_EQ(device.clipMaskCount(), c.masked ? 1 : 0) << c.name << ": " << gpu.sequence;
        device.popClipMasks();
    }
    releaseGlyphShapes(movie->findCharacter(1));
}

TEST_F(DeviceDrawingTest, OnTheGpuAFieldsEmbeddedGlyphsGoToTheGlyphRendererForTheDrawingOnly)
{
    player().version().setRootSwfVersion(8);
    ScriptPlayer* const movie = movieWith(8, {squareFont("sq", false)});
    render::testing::Scene& canvas = scene(1, 48, 32);
    RichEdit* const field = fieldOn(movie, canvas, scaled(0.05f), SRECT{0, 800, 0, 400}, 8);
    SObject* const node = field->m_displayNode.value();
    field->m_defaultFormat = formatOf("sq", 240, 0xff0000ff, 8);
    field->setHtmlText("a", false);
    ASSERT_FALSE(saffron::CSMSettings::usesAdvancedRendering(node));
    // In software the field keeps its outlines.
    field->draw(nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(field->m_saffronActive);
    {
        GpuOf target(field);
        field->draw(nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(field->m_saffronActive) << "the drawing's renderer was built asking for advanced text";
    }
    EXPECT_FALSE(node->forcesAdvancedText()) << "the node asks for it during the drawing only";
    EXPECT_FALSE(saffron::CSMSettings::usesAdvancedRendering(node));
    releaseGlyphShapes(movie->findCharacter(1));
}

// On the GPU a field's background, border, lines and clip go to the render interface at
// once, in the field's colour transform: none of them is kept in an edge list, which the
// GPU frame never paints (each frame's drawing would add to it).
TEST_F(DeviceDrawingTest, OnTheGpuFillsLinesAndClipsGoToTheRenderInterfaceAndNoEdgeList)
{
    player().version().setRootSwfVersion(8);
    ScriptPlayer* const movie = movieWith(8, {squareFont("sq", false)});
    const MATRIX toPixels = scaled(0.1f);
    RichEdit* const field = fieldOn(movie, scene(2), toPixels, SRECT{0, 800, 0, 400}, 8);
    field->m_colorTransform.flags = render::ColorTransform::kHasMultiply;
    field->m_colorTransform.redMultiplier = 128;
    GpuOf target(field);
    render::test::RecordingRenderInterface& gpu = target.gpu;
    CTEDevice& device = field->device();
    SObject* const node = field->m_displayNode.value();
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        gpu.reset();
        device.beginDraw(nullptr);
        device.drawBackgroundAndBorder(0, 0, 800, 400, render::SRGB{0xff0000ff}, render::SRGB{0xffffffff}, true, true);
        device.drawLine(0, 200, 400, 200, render::SRGB{0xff00ff00}, false);
        device.clipText(40, 40, 760, 360);
        device.endDraw();
        device.popClipMasks();
        EXPECT_EQ(gpu.sequence, "rbrep") << "background, clip mask, its pop";
        EXPECT_EQ(gpu.filledRects, (std::vector<std::array<float, 4>>{{0, 0, 800, 400}, {40, 40, 760, 360}}));
        EXPECT_EQ(gpu.strokedRects, (std::vector<std::array<float, 4>>{{0, 0, 800, 400}}));
        ASSERT_EQ(gpu.prepared.size(), 4u) << "background, border, line, mask";
        EXPECT_EQ(gpu.prepared[0].solidColor, 0xffffffffu);
        EXPECT_FALSE(gpu.prepared[0].stroke);
        EXPECT_EQ(gpu.prepared[1].solidColor, 0xff0000ffu);
        EXPECT_TRUE(gpu.prepared[1].stroke && gpu.prepared[1].hairline) << "a one-pixel border";
        EXPECT_EQ(gpu.prepared[2].solidColor, 0xff00ff00u);
        EXPECT_TRUE(gpu.prepared[2].stroke);
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(gpu.prepared[i].matrix.has_value());
            EXPECT_EQ(gpu.prepared[i].matrix->_fp.a, toPixels._fp.a) << "field twips through the device matrix";
            EXPECT_EQ(gpu.prepared[i].colorTransform.redMultiplier, 128) << "the field's colour transform";
        }
        EXPECT_EQ(gpu.prepared[3].colorTransform.flags, 0) << "the mask's shape only";
        EXPECT_EQ(field->m_backgroundEdges.edges, nullptr);
        EXPECT_EQ(field->m_backgroundEdges.colors, nullptr);
        EXPECT_EQ(field->m_overlayEdges.edges, nullptr);
        EXPECT_EQ(field->m_overlayEdges.colors, nullptr);
        EXPECT_EQ(node->edges, nullptr);
    }
}

TEST_F(DeviceDrawingTest, LinesAndTheOverlayClipGoToTheirEdgeLists)
{
    player().version().setRootSwfVersion(8);
    ScriptPlayer* const movie = movieWith(8, {squareFont("sq", false)});
    render::testing::Scene& canvas = scene(2);
    RichEdit* const field = fieldOn(movie, canvas, scaled(0.1f), SRECT{0, 2000, 0, 2000}, 8);
    CTEDevice& device = field->device();
    SObject* const node = field->m_displayNode.value();
    device.beginDraw(nullptr);
    device.drawLine(0, 200, 400, 200, render::SRGB{0xff00ff00}, false);
    EXPECT_NE(node->edges, nullptr) << "on the node's edges";
    EXPECT_EQ(field->m_backgroundEdges.edges, nullptr);
    device.drawLine(0, 300, 400, 300, render::SRGB{0xff00ff00}, true);
    EXPECT_NE(field->m_backgroundEdges.edges, nullptr) << "on the field's own edges";
    EXPECT_EQ(device.fieldStroker(), device.fieldStroker()) << "made once";
    EXPECT_NE(device.fieldStroker(), device.nodeStroker());
    // Each line is one pixel of ink across, at 10 and 15 px down.
    paint(field, canvas);
    for (const int32_t x : {5, 10, 15}) {
        int32_t ink = 0;
        int32_t first = -1;
        for (int32_t y = 0; y < 64; ++y) {
            ink += int32_t(canvas.at(x, y) >> 24);
            if (first < 0 && canvas.at(x, y) >> 24)
                first = y;
        }
        EXPECT_NEAR(ink, 2 * 255, 8) << "column " << x;
        EXPECT_NEAR(first, 10, 1) << "column " << x;
    }

    device.clipText(0, 0, 400, 200);
    ASSERT_NE(field->m_overlayEdges.colors, nullptr);
    EXPECT_EQ(field->m_overlayEdges.colors->m_kind, RColor::kClip);
    // The rectangle's upright sides, through the device matrix.
    EXPECT_EQ(uprightXs(field->m_overlayEdges.edges), (std::vector<int32_t>{0, 40}));
    device.endDraw();
}

TEST_F(DeviceDrawingTest, RunsBecomeCStringsByVersion)
{
    ScriptPlayer* const movie = movieWith(8, {squareFont("sq", false)});
    const std::vector<EChar> run = runOf(u"a\u00e9\u8140");
    struct Case {
        int32_t version;
        std::string bytes;
    } const cases[] = {
        {5, std::string("a\xe9\x81\x40")},
        {6, std::string("a\xc3\xa9\xe8\x85\x80")},
    };
    for (const Case& c : cases) {
        RichEdit* const field = fieldOn(movie, scene(1), scaled(1.0f), SRECT{0, 2000, 0, 2000}, c.version);
        char* const text = field->device().runToCString(run.data(), int32_t(run.size()));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.bytes) << "SWF " << c.version;
        freeCString(text);
    }
}

} // namespace
} // namespace vello
