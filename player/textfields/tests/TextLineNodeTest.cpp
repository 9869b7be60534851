// The display node of a text-engine line over a line record of the test's own: embedded
// runs as outlines of a DefineFont3 font, device runs straight into the target's canvas or
// through the temporary bitmap (in a blend group, under a mask's shape), the clip of a
// scrolling ancestor, batches and quarter turns, the cache item's purge and the node's
// memory size; a DefineFont4 font's runs through the text engine, in software and on the
// GPU.
#include "DrawingFixture.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/core/FontEngine.h"
#include "player/core/TextEngineFontFace.h"
#include "player/core/CString.h"
#include "player/display/DisplaySeams.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"
#include "player/host/DisplayContext.h"
#include "player/host/View.h"
#include "player/host/ViewClient.h"
#include "player/textfields/TextLineNode.h"

#include "platform/Image.h"
#include "player/glyphs/Vavuviz.h"
#include "player/movie/GlyphShapes.h"
#include "render/gpu/GPUCache.h"
#include "render/gpu/GlyphImageCache.h"
#include "render/gpu/Opengles2RenderInterface.h"
#include "render/gpu/tests/LoggingShapeBuilder.h"
#include "render/gpu/tests/RecordingRenderInterface.h"
#include "render/software/RasterPools.h"
#include "render/software/ShapeDrawer.h"
#include "testsupport/FrameGolden.h"
#include "testsupport/GLTestContext.h"
#include "testsupport/GpuFrameCompare.h"
#include "text/layout/CharacterMap.h"
#include "text/layout/CoreServices.h"
#include "tools/swfgen/OpenTypeWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr int32_t kGlyph = 2048;
constexpr int32_t kPixel = 20;

// A square glyph of 5 x 10 pixels at a run size of 20 pixels, standing on the baseline
// (units of DefineFont3's em, 20,480).
swfgen::tags::Font squareFont()
{
    swfgen::tags::Font font;
    font.name = "square";
    font.ascent = 16000;
    font.descent = 4000;
    swfgen::tags::Glyph glyph;
    glyph.code = 'a';
    glyph.advance = 10240;
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(0, -10240);
    start.fill0 = 1;
    glyph.outline = {start, swfgen::StraightEdge{5120, 0}, swfgen::StraightEdge{0, 10240},
                     swfgen::StraightEdge{-5120, 0}, swfgen::StraightEdge{0, -10240}};
    glyph.bounds = {0, 5120, -10240, 0};
    font.glyphs.push_back(glyph);
    return font;
}

std::string text(const render::SRECT& r)
{
    return std::to_string(r.xmin) + ".." + std::to_string(r.xmax) + " x " + std::to_string(r.ymin) + ".." +
           std::to_string(r.ymax);
}

// A line record (over `TextLine`) or a nested element's runs (over `TextLineRuns`).
template <class Runs>
class RunList final : public Runs {
public:
    bool runAt(int32_t index, TextLineRun* out, int32_t*) const override
    {
        if (index < 0 || size_t(index) >= runs.size())
            return false;
        *out = runs[size_t(index)];
        return true;
    }
    std::vector<TextLineRun> runs;
};
using TestLine = RunList<TextLine>;
using Element = RunList<TextLineRuns>;

// Canvases with a graphics context, as the player's view makes them.
struct ContextCanvasClient final : coreplayer::ViewClientEmpty {
    render::Canvas* createCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags) override
    {
        auto* canvas = new SoftwareCanvas(view, width, height, format, flags);
        EXPECT_TRUE(canvas->createContext());
        return canvas;
    }
    void* view = nullptr;
};

// The canvas a pass paints: its raster and device text share its pixels.
struct Target {
    Target(int32_t width, int32_t height)
        : canvas(nullptr, width, height, 8, 0)
        , raster(&pools)
    {
        EXPECT_TRUE(canvas.createContext());
        canvas.lock(nullptr);
        const render::SRECT whole{0, width, 0, height};
        canvas.clearRect(&whole);
        raster.setCanvas(&canvas, nullptr, 1, 10, false);
        raster.resetBuckets();
        raster.m_canvasHasContent = true;
    }
    ~Target() { canvas.unlock(true); }
    uint8_t alpha(int32_t x, int32_t y)
    {
        const platform::BitmapContext& context = *canvas.graphicsContext();
        return context.pixels()[size_t(y) * context.rowBytes() + size_t(x) * 4 + 3];
    }
    // What the canvas shows over white, as a presented frame.
    platform::Ref<const platform::Image> frame()
    {
        const platform::BitmapContext& context = *canvas.graphicsContext();
        const uint32_t width = uint32_t(canvas.width());
        const uint32_t height = uint32_t(canvas.height());
        std::vector<uint8_t> rows(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* const from = context.pixels() + size_t(y) * context.rowBytes() + size_t(x) * 4;
                uint8_t* const to = &rows[(size_t(y) * width + x) * 4];
                for (int i = 0; i < 3; ++i)
                    to[i] = uint8_t(from[i] + 255 - from[3]);
                to[3] = 255;
            }
        }
        return platform::Image::copyOf(rows.data(), width, height, width * 4, platform::PixelLayout::Xrgb32);
    }
    int32_t inked(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        int32_t count = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                count += alpha(x, y) != 0;
        return count;
    }
    render::RasterPools pools;
    SoftwareCanvas canvas;
    render::RRaster raster;
};

class TextLineNodeTest : public test::DrawingFixture {
protected:
    TextLineNodeTest()
    {
        player().m_displayList.make({[](CorePlayer& p) { return DisplayList::create(nullptr, p.gc()); },
                                     [](DisplayList* list) { delete list; }},
                                    player());
        m_list = player().mainDisplayList();
        m_list->player = &player();
        m_view = std::make_unique<coreplayer::View>(&player(), m_list);
        m_client = new ContextCanvasClient;
        m_client->view = m_view.get();
        m_view->setClient(m_client);
        m_list->setView(m_view.get());
        ScriptPlayer* const movie = movieWith(10, {squareFont()}, {true});
        m_embedded.glyphShapes = movie->findCharacter(1);
        cts::CoreServices* const services = player().textEngineServices();
        EXPECT_NE(services, nullptr);
        const std::u16string family = u"DejaVu Sans";
        cts::ErrorCell err = 0;
        m_device.device = services->fontRequest(services->fontRequestContext, &err,
                                                reinterpret_cast<const uint16_t*>(family.data()),
                                                uint32_t(family.size()), false, false);
        EXPECT_NE(m_device.device, nullptr);
    }
    ~TextLineNodeTest() override
    {
        for (TextSObject* node : m_nodes) {
            node->releaseDrawing();
            node->releaseRenderCache();
        }
        m_list->setView(nullptr);
        m_view.reset();
    }

    // The device run's glyph for `code`.
    uint32_t deviceGlyph(uint32_t code)
    {
        cts::ErrorCell err = 0;
        return cts::fontCharToGlyph(&err, m_device.device, code);
    }

    TextSObject* nodeFor(TestLine& line)
    {
        TextSObject* const node = keep(TextSObject::construct(&player(), &line));
        node->setSurface(m_list->stageSurface);
        m_nodes.push_back(node);
        return node;
    }

    // A run of `count` glyphs 8 pixels apart in `font`, 20 pixels high, opaque black.
    TextLineRun runOf(const TextLineFont& font, std::vector<DeviceGlyph>& glyphs, int32_t count, uint16_t index)
    {
        for (int32_t i = 0; i < count; ++i)
            glyphs.push_back({i * 8 * kGlyph, 0, index});
        TextLineRun run;
        run.font = &font;
        run.size = 20 * kGlyph;
        run.glyphs = glyphs.data();
        run.glyphCount = count;
        return run;
    }

    // The stage's state: twips to pixels, the line's origin at (x, y) pixels.
    static void stateAt(TransformBlock* state, int32_t x, int32_t y)
    {
        TransformBlock::setIdentity(state, render::MatrixForm::kFloat);
        render::matrixSetScaleFloat(1.0f / kPixel, 1.0f / kPixel, &state->matrix);
        state->matrix.tx = x;
        state->matrix.ty = y;
    }

    // Draws the node through `state` into `target`, device text into its canvas, and
    // paints what the raster holds.
    static void draw(TextSObject* node, Target& target, TransformBlock& state, render::RColor* clip = nullptr)
    {
        TextTarget pass;
        pass.canvas = &target.canvas;
        pass.deviceContext = target.canvas.graphicsContext();
        node->render(&target.raster, state, clip, &pass, nullptr, false);
        target.raster.paint();
        target.raster.resetBuckets();
    }

    DisplayList* m_list = nullptr;
    std::unique_ptr<coreplayer::View> m_view;
    ContextCanvasClient* m_client = nullptr;
    TextLineFont m_embedded;
    TextLineFont m_device;
    std::vector<TextSObject*> m_nodes;
};

TEST_F(TextLineNodeTest, ConstructionGivesTheLineNodeItsDefaults)
{
    TestLine line;
    line.bounds = {0, 600, -300, 100};
    line.inkBounds = {20, 580, -280, 80};
    TextSObject* const first = nodeFor(line);
    TextSObject* const second = nodeFor(line);
    EXPECT_EQ(first->characterType, TextSObject::kTextLineType);
    EXPECT_TRUE(render::matrixIsIdentity(first->matrix));
    EXPECT_TRUE(first->flags & kNodeVisible);
    EXPECT_EQ(first->xScale, 100.0);
    EXPECT_EQ(first->yScale, 100.0);
    char* const a = first->name.toCString();
    char* const b = second->name.toCString();
    EXPECT_EQ(std::string(a).rfind("instance", 0), 0u) << a;
    EXPECT_NE(std::string(a), std::string(b)) << "each node takes the next instance name";
    freeCString(a);
    freeCString(b);

    render::SRECT out;
    first->updateBounds(0, &out);
    EXPECT_EQ(text(out), text(line.bounds));
    first->getTextLineBounds(&out);
    EXPECT_EQ(text(out), text(line.inkBounds));
    MATRIX half;
    render::matrixSetScaleFixed(0x8000, 0x8000, &half);
    first->calcCharacterBounds(half, &out);
    EXPECT_EQ(text(out), text({0, 300, -150, 50}));
}

TEST_F(TextLineNodeTest, DeviceRunsGoStraightIntoTheCanvasUnlessAGroupOrAMaskShapeAsksForTheBitmap)
{
    enum class Around { kNothing, kBlendGroup, kRotatedMask, kScrollRect };
    struct Case {
        const char* name;
        bool device;
        Around around;
        int32_t x;
        bool tempBitmap;
        render::SRECT area;
    } const cases[] = {
        {"embedded runs only", false, Around::kBlendGroup, 10, false, {}},
        {"device runs", true, Around::kNothing, 10, false, {}},
        {"device runs in a blend group", true, Around::kBlendGroup, 10, true, {9, 41, 4, 26}},
        {"cut at the raster's clip", true, Around::kBlendGroup, 50, true, {49, 64, 4, 26}},
        {"under a rotated mask", true, Around::kRotatedMask, 10, true, {9, 41, 4, 26}},
        {"under a scrolling ancestor", true, Around::kScrollRect, 10, false, {}},
    };
    testsupport::FrameGolden golden(std::string(TARMO_TEXTFIELDS_GOLDEN_DIR) + "/text-lines.txt", "text-lines",
                                    TARMO_TEXTFIELDS_TEST_OUTPUT);
    uint64_t frameNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target target(64, 32);
        TestLine line;
        line.bounds = {0, 600, -300, 100};
        std::vector<DeviceGlyph> glyphs;
        line.runs.push_back(runOf(c.device ? m_device : m_embedded, glyphs, 3,
                                  c.device ? uint16_t(deviceGlyph('L')) : uint16_t(0)));
        (c.device ? line.deviceGlyphCount : line.embeddedGlyphCount) = 3;
        TextSObject* const node = nodeFor(line);
        ScopedTransformBlock state;
        stateAt(&state.block(), c.x, 20);
        render::RColor* clip = nullptr;
        render::RColor* maskColours = nullptr;
        render::REdge* maskEdges = nullptr;
        SObject* scroller = nullptr;
        switch (c.around) {
        case Around::kBlendGroup:
            state->layerCount = 1;
            state->blendMode[0] = 2;
            target.raster.openLayer(&state->layerId[0]);
            break;
        case Around::kRotatedMask: {
            // A square turned by 30 degrees over the whole canvas: not a rectangle of the
            // grid, though it cuts nothing here.
            clip = render::createClipColour(&target.raster, &maskColours);
            MATRIX turn;
            render::matrixSetRotationDegrees(30, &turn);
            turn.tx = 25;
            turn.ty = 15;
            DisplayList::addRectEdges({-100, 100, -100, 100}, turn, clip, m_list, &maskEdges, &player(), nullptr);
            for (render::REdge* e = maskEdges; e; e = e->next)
                e->kind = 2;
            target.raster.addEdges(maskEdges, true);
            target.raster.addShape(nullptr, clip, reinterpret_cast<render::RColor*>(render::kClipChainEnd), nullptr);
            break;
        }
        case Around::kScrollRect: {
            scroller = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
            node->parent = scroller;
            scroller->firstChild = node;
            coreplayer::Surface* const scrolling = DisplayList::ensureCacheSurface(&player(), scroller);
            scrolling->settings.flags = coreplayer::Surface::kScrollRect;
            scrolling->cacheRect = {10, 22, 0, 32};
            break;
        }
        case Around::kNothing:
            break;
        }
        draw(node, target, state.block(), clip);
        const platform::Ref<const platform::Image> frame = target.frame();
        golden.record(++frameNumber, frame.get(), platform::imageChecksum(*frame));

        EXPECT_EQ(node->tempCanvas() != nullptr, c.tempBitmap);
        if (c.tempBitmap) {
            EXPECT_EQ(text(node->tempArea()), text(c.area));
            EXPECT_EQ(node->tempCacheItem()->kind(), BitmapCacheItem::kTextBitmap);
            EXPECT_EQ(node->tempCanvas()->width(), c.area.xmax - c.area.xmin);
        }
        EXPECT_GT(target.inked(0, 0, 64, 32), 20) << "the line shows";
        EXPECT_EQ(target.inked(0, 0, 64, 4) + target.inked(0, 26, 64, 32), 0) << "nothing beyond the line's rows";
        if (c.around == Around::kScrollRect) {
            EXPECT_EQ(target.inked(22, 0, 64, 32), 0) << "the scroll rectangle cuts the text";
        }
        if (maskEdges)
            DisplayList::releaseEdges(nullptr, maskEdges);
        DisplayList::releaseColours(nullptr, maskColours);
        if (scroller) {
            node->parent = nullptr;
            scroller->firstChild = nullptr;
        }
    }
    golden.check();
}

// On the GPU device-font runs always go through the temporary bitmap, which is drawn at
// once through the render interface: a canvas pixel to a pixel of the grid, over the
// line's pixel area grown by a pixel, with nothing left in the raster.
TEST_F(TextLineNodeTest, OnTheGpuDeviceRunsDrawTheirTemporaryBitmapThroughTheRenderInterface)
{
    render::test::RecordingRenderInterface gpu;
    struct Provider : CanvasProvider {
        render::Canvas* canvas() override { return nullptr; }
        render::IGPURenderInterface* renderInterface() override { return gpu; }
        render::IGPURenderInterface* gpu = nullptr;
    } provider;
    provider.gpu = &gpu;
    m_list->setCanvasProvider(&provider);
    Target target(64, 32);
    TestLine line;
    line.bounds = {0, 600, -300, 100};
    std::vector<DeviceGlyph> glyphs;
    line.runs.push_back(runOf(m_device, glyphs, 3, uint16_t(deviceGlyph('L'))));
    line.deviceGlyphCount = 3;
    TextSObject* const node = nodeFor(line);
    ScopedTransformBlock state;
    stateAt(&state.block(), 10, 20);
    draw(node, target, state.block());

    ASSERT_NE(node->tempBitmap(), nullptr);
    EXPECT_EQ(text(node->tempArea()), text({9, 41, 4, 26}));
    ASSERT_EQ(gpu.prepared.size(), 1u);
    EXPECT_EQ(gpu.prepared[0].bitmap, node->tempBitmap());
    ASSERT_TRUE(gpu.prepared[0].matrix.has_value());
    EXPECT_EQ(gpu.prepared[0].matrix->tx, 9);
    EXPECT_EQ(gpu.prepared[0].matrix->ty, 4);
    EXPECT_EQ(gpu.filledRects, (std::vector<std::array<float, 4>>{{0, 0, 32, 22}}));
    EXPECT_EQ(target.inked(0, 0, 64, 32), 0) << "nothing painted by the raster";
    int32_t inkInBitmap = 0;
    const platform::BitmapContext& context = *node->tempCanvas()->graphicsContext();
    for (int32_t y = 0; y < node->tempCanvas()->height(); ++y)
        for (int32_t x = 0; x < node->tempCanvas()->width(); ++x)
            inkInBitmap += context.pixels()[size_t(y) * context.rowBytes() + size_t(x) * 4 + 3] != 0;
    EXPECT_GT(inkInBitmap, 20) << "the runs drawn into the bitmap";
    m_list->setCanvasProvider(nullptr);
}

// On the GPU every upright, unslanted embedded glyph the renderer takes is anti-aliased,
// whatever the run's setting: its image is rendered for the glyph atlas (which, without
// textures here, draws none) and no outline is drawn. A run too large for the renderer
// draws its cached outlines.
TEST_F(TextLineNodeTest, OnTheGpuEmbeddedGlyphsAreRenderedAsImagesForTheAtlasUnlessTooLarge)
{
    render::test::LoggingShapeBuilder builder;
    render::GPUCache cache;
    render::test::RecordingRenderInterface gpu;
    render::GlyphImageCache atlas(&gpu, nullptr);
    gpu.shapeBuilder = &builder;
    gpu.gpuCache = &cache;
    gpu.glyphImageCache = &atlas;
    struct Provider : CanvasProvider {
        render::Canvas* canvas() override { return nullptr; }
        render::IGPURenderInterface* renderInterface() override { return gpu; }
        render::IGPURenderInterface* gpu = nullptr;
    } provider;
    provider.gpu = &gpu;
    m_list->setCanvasProvider(&provider);
    saffron::Vavuviz* const front = saffron::Vavuviz::forPlayer(&player());
    const auto outlinesBegun = [&builder] {
        return std::count_if(builder.log.begin(), builder.log.end(),
                             [](const std::string& line) { return line.rfind("begin ", 0) == 0; });
    };
    struct Case {
        const char* name;
        int32_t pixels;
        bool images;
    } const cases[] = {
        {"20 pixels high: images", 20, true},
        {"6,000 pixels high: outlines", 6000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t imagesBefore = front->imageCache()->entries;
        builder.log.clear();
        gpu.reset();
        Target target(64, 32);
        TestLine line;
        line.bounds = {0, 600, -300, 100};
        std::vector<DeviceGlyph> glyphs;
        TextLineRun run = runOf(m_embedded, glyphs, 3, 0);
        run.size = c.pixels * kGlyph;
        line.runs.push_back(run);
        line.embeddedGlyphCount = 3;
        TextSObject* const node = nodeFor(line);
        // The placeholder character the line factory gives a node names its movie.
        node->character = m_embedded.glyphShapes;
        ScopedTransformBlock state;
        stateAt(&state.block(), 10, 20);
        draw(node, target, state.block());
        EXPECT_EQ(front->imageCache()->entries > imagesBefore, c.images);
        EXPECT_EQ(outlinesBegun() > 0, !c.images);
        EXPECT_EQ(gpu.count(render::test::RecordingRenderInterface::Draw::kTexturedTriangles), 0u)
            << "the atlas has no texture here";
        EXPECT_EQ(node->edges, nullptr);
        EXPECT_EQ(node->colors, nullptr) << "no glyph colour of the node's";
        // A measuring build (a hit test's) draws nothing outside a frame.
        gpu.reset();
        const size_t quadsBefore = gpu.textTextures.size();
        node->buildEdges(state.block(), nullptr, true, false);
        EXPECT_TRUE(gpu.calls.empty() && gpu.prepared.empty() && gpu.textTextures.size() == quadsBefore);
        node->character = nullptr;
    }
    m_list->setCanvasProvider(nullptr);
    releaseGlyphShapes(m_embedded.glyphShapes);
}

TEST_F(TextLineNodeTest, GlyphsOfOneKeyShareABatchAndNestedElementsTurnTheirOffsets)
{
    // 50 glyphs fit the inline batch; 51 need the heap, and either way one key draws one
    // batch: one colour.
    for (int32_t count : {50, 51}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(TextGlyphBatch(TextGlyphBatch::kEmbeddedRuns, count).onHeap(), count > 50);
        TestLine line;
        line.bounds = {0, 600, -300, 100};
        std::vector<DeviceGlyph> first;
        std::vector<DeviceGlyph> second;
        line.runs.push_back(runOf(m_embedded, first, count - 20, 0));
        line.runs.push_back(runOf(m_embedded, second, 20, 0));
        line.embeddedGlyphCount = count;
        TextSObject* const node = nodeFor(line);
        Target target(64, 32);
        ScopedTransformBlock state;
        stateAt(&state.block(), 0, 20);
        draw(node, target, state.block());
        int32_t colours = 0;
        for (render::RColor* colour = node->colors; colour; colour = colour->m_link)
            ++colours;
        EXPECT_EQ(colours, 1);
    }

    // A glyph 20 pixels along an element turned by a quarter lands 20 pixels up, itself
    // turned: it lies left of and above its origin, 10 wide and 5 high.
    TestLine line;
    line.bounds = {-600, 600, -600, 600};
    std::vector<DeviceGlyph> glyphs{{20 * kGlyph, 0, 0}};
    Element element;
    TextLineRun inner;
    inner.font = &m_embedded;
    inner.size = 20 * kGlyph;
    inner.glyphs = glyphs.data();
    inner.glyphCount = 1;
    element.runs.push_back(inner);
    TextLineRun nested;
    nested.element = &element;
    nested.rotation = 1;
    line.runs.push_back(nested);
    line.embeddedGlyphCount = 1;
    TextSObject* const node = nodeFor(line);
    Target target(64, 64);
    ScopedTransformBlock state;
    stateAt(&state.block(), 30, 40);
    draw(node, target, state.block());
    EXPECT_EQ(target.alpha(25, 17), 255);
    EXPECT_EQ(target.inked(0, 0, 64, 64), 10 * 5);
    EXPECT_EQ(target.inked(20, 15, 30, 20), 10 * 5) << "x 20 to 30, y 15 to 20";
}

TEST_F(TextLineNodeTest, TheTemporaryCanvasIsKeptWhileABitmapDrawIsUnderWayAndCountsInTheNodesSize)
{
    // Pixel bounds of 98 x 18 make a canvas of 100 x 20.
    TestLine line;
    line.bounds = {0, 98 * kPixel, -15 * kPixel, 3 * kPixel};
    std::vector<DeviceGlyph> glyphs;
    line.runs.push_back(runOf(m_device, glyphs, 3, uint16_t(deviceGlyph('L'))));
    line.deviceGlyphCount = 3;
    TextSObject* const node = nodeFor(line);
    const size_t bare = node->memorySize();
    EXPECT_EQ(bare, sizeof(TextSObject));
    Target target(128, 64);
    ScopedTransformBlock state;
    stateAt(&state.block(), 10, 20);
    state->layerCount = 1;
    state->blendMode[0] = 2;
    target.raster.openLayer(&state->layerId[0]);
    draw(node, target, state.block());
    ASSERT_NE(node->tempCanvas(), nullptr);
    EXPECT_EQ(node->tempCanvas()->width(), 100);
    EXPECT_EQ(node->tempCanvas()->height(), 20);
    // The canvas's pixels, and the bitmap, its fill and its rectangle's edges.
    EXPECT_EQ(node->memorySize() - bare - sizeof(SBitmapCore) - sizeof(render::RColor),
              size_t(8000) + 2 * sizeof(render::REdge));

    render::Canvas* const canvas = node->tempCanvas();
    stateAt(&state.block(), 10, 20);
    state->layerCount = 1;
    target.raster.openLayer(&state->layerId[0]);
    draw(node, target, state.block());
    EXPECT_EQ(node->tempCanvas(), canvas) << "the same size keeps the canvas";

    BitmapCache& cache = player().render().bitmapStoreCache();
    player().render().m_bitmapDrawDepth = 1;
    cache.purge();
    EXPECT_EQ(node->tempCanvas(), canvas) << "a bitmap draw is under way";
    player().render().m_bitmapDrawDepth = 0;
    cache.purge();
    EXPECT_EQ(node->tempCanvas(), nullptr);
    EXPECT_EQ(node->tempBitmap()->width(), 0);
}

// A DefineFont4 font's runs through the text engine: the software path draws them as the
// engine's outlines, as distance-field glyphs (advanced anti-aliasing) and as the
// engine's own anti-aliased images (normal anti-aliasing), upright and turned by a
// quarter, each where its glyphs stand.
class EngineFontLineTest : public TextLineNodeTest {
protected:
    void SetUp() override
    {
        // The player's globals install the text engine; this fixture has none.
        installTextEngineFonts();
        swfgen::Movie movie;
        movie.version = 10;
        movie.timeline.add(swfgen::tags::defineFont4(
            kFont4, "engine", false, false,
            swfgen::cffOpenTypeFont(TARMO_TEST_FONT_DIR "/DejaVuSans.ttf", "ab", "DejaVuSans", false, false)));
        movie.timeline.showFrame();
        ScriptPlayer* const loaded = load(movie.build());
        ASSERT_EQ(loaded->buildFrame(0), 0);
        m_font4.glyphShapes = loaded->findCharacter(kFont4);
        ASSERT_NE(m_font4.glyphShapes, nullptr);
        m_a = m_font4.glyphShapes->glyphForChar('a');
        m_b = m_font4.glyphShapes->glyphForChar('b');
        ASSERT_NE(m_a, SCharacter::kNoGlyph);
    }
    void TearDown() override
    {
        for (TextSObject* node : m_nodes) {
            node->releaseDrawing();
            node->releaseRenderCache();
        }
        m_nodes.clear();
        if (m_font4.glyphShapes) {
            releaseGlyphShapes(m_font4.glyphShapes);
            m_font4.glyphShapes->releaseFontRuntime();
        }
        installFontEngine(nullptr);
        cts::CoreServices::setGlyphRecordHooks({});
    }

    // "ab" 20 pixels high from the line's origin, in an element turned by `rotation`
    // quarters.
    TextSObject* abLine(TestLine& line, Element& element, std::vector<DeviceGlyph>& glyphs, int32_t antiAliasing,
                        int32_t rotation)
    {
        line.bounds = {-600, 600, -600, 600};
        glyphs = {{0, 0, m_a}, {12 * kGlyph, 0, m_b}};
        TextLineRun run;
        run.font = &m_font4;
        run.size = 20 * kGlyph;
        run.antiAliasing = antiAliasing;
        run.glyphs = glyphs.data();
        run.glyphCount = 2;
        element.runs.push_back(run);
        TextLineRun nested;
        nested.element = &element;
        nested.rotation = rotation;
        line.runs.push_back(nested);
        line.embeddedGlyphCount = 2;
        TextSObject* const node = nodeFor(line);
        // The placeholder character the line factory gives a node names its movie and
        // covers the line: the distance-field renderer's glyph colour spans its bounds.
        node->character = m_font4.glyphShapes;
        node->character->bounds = line.bounds;
        return node;
    }

    static constexpr uint16_t kFont4 = 7;
    TextLineFont m_font4;
    uint16_t m_a = 0;
    uint16_t m_b = 0;
};

TEST_F(EngineFontLineTest, RunsDrawAsOutlinesDistanceFieldGlyphsOrTheEnginesImagesUprightAndTurned)
{
    enum class Way { kOutlines, kDistanceField, kEngineImages };
    struct Case {
        const char* name;
        int32_t antiAliasing;
        int32_t rotation;
        Way way;
    } const cases[] = {
        {"outlines", 256, 0, Way::kOutlines},
        {"outlines turned", 256, 1, Way::kOutlines},
        {"distance-field glyphs", 1, 0, Way::kDistanceField},
        {"distance-field glyphs turned", 1, 1, Way::kDistanceField},
        {"the engine's images", 0, 0, Way::kEngineImages},
        {"the engine's images turned", 0, 1, Way::kEngineImages},
    };
    testsupport::FrameGolden golden(std::string(TARMO_TEXTFIELDS_GOLDEN_DIR) + "/engine-font-lines.txt",
                                    "engine-font-lines", TARMO_TEXTFIELDS_TEST_OUTPUT);
    uint64_t frameNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLine line;
        Element element;
        std::vector<DeviceGlyph> glyphs;
        TextSObject* const node = abLine(line, element, glyphs, c.antiAliasing, c.rotation);
        Target target(64, 64);
        // The glyph colours go on the raster the node draws into.
        render::RRaster* const stage = m_list->stageRaster;
        m_list->stageRaster = &target.raster;
        ScopedTransformBlock state;
        stateAt(&state.block(), 32, 40);
        draw(node, target, state.block());
        // What the node drew with: outline edges of a text colour, or one glyph colour
        // holding the two glyphs, queued by the distance-field renderer or made with the
        // engine's images.
        const render::RDensityInfo* queued = nullptr;
        for (render::RColor* colour = node->colors; colour; colour = colour->m_link) {
            if (colour->m_kind == render::RColor::kGlyphText)
                queued = colour->densityInfo();
        }
        if (c.way == Way::kOutlines) {
            EXPECT_EQ(queued, nullptr);
        } else if (queued) {
            ASSERT_EQ(queued->m_glyphCount, 2);
            const render::DensityGlyph& b = queued->m_glyphs[1];
            EXPECT_EQ(b.request.font, m_font4.glyphShapes);
            EXPECT_EQ(b.request.code, m_b) << "the engine's glyph number";
            EXPECT_EQ(b.request.flags[0], c.way == Way::kEngineImages ? 1 : 0) << "an image made at once";
        } else {
            ADD_FAILURE() << "no glyph colour";
        }
        node->releaseRenderCache();
        m_list->stageRaster = stage;
        const platform::Ref<const platform::Image> frame = target.frame();
        golden.record(++frameNumber, frame.get(), platform::imageChecksum(*frame));

        // Upright the letters stand right of the origin and above the baseline; a quarter
        // turn stands them left of it, reading upwards.
        int32_t left = 64, right = -1, top = 64, bottom = -1;
        for (int32_t y = 0; y < 64; ++y) {
            for (int32_t x = 0; x < 64; ++x) {
                if (target.alpha(x, y) > 64) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GE(right, 0) << "the line shows";
        if (c.rotation == 0) {
            EXPECT_GE(left, 32);
            EXPECT_LE(bottom, 40);
            EXPECT_GE(right - left, 18) << "both letters along the baseline";
            EXPECT_GE(bottom - top, 10) << "'b' stands 15 pixels high";
        } else {
            EXPECT_LE(right, 40);
            EXPECT_LE(bottom, 40);
            EXPECT_GE(bottom - top, 18) << "both letters up the turned baseline";
            EXPECT_GE(right - left, 10);
        }
    }
    golden.check();
}

// On the GPU a slanted run of an engine font draws its outlines through the GPU glyph
// list, from triangulated shapes the font keeps: the frame matches the software one.
TEST_F(EngineFontLineTest, OnTheGpuAnOutlineRunMatchesTheSoftwareFrame)
{
    constexpr int32_t kSide = 64;
    m_font4.syntheticItalic = true;
    TestLine line;
    Element element;
    std::vector<DeviceGlyph> glyphs;
    TextSObject* const node = abLine(line, element, glyphs, 256, 0);
    element.runs[0].size = 30 * kGlyph;
    glyphs[1].x = 18 * kGlyph;
    ScopedTransformBlock state;
    stateAt(&state.block(), 12, 44);

    Target target(kSide, kSide);
    draw(node, target, state.block());
    const platform::Ref<const platform::Image> software = target.frame();
    node->releaseRenderCache();

    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    platform::Ref<platform::GLContext> context = platform::GLContext::create();
    ASSERT_TRUE(context && context->makeCurrent()) << "no OpenGL ES 2 context: " << platform::GLContext::problem();
    platform::Ref<const platform::Image> gpuFrame;
    {
        testsupport::GLCallLog log(context->gl());
        testsupport::TestCanvasOwner owner(*context, log.table());
        render::Opengles2RenderInterface gpu(owner);
        ASSERT_TRUE(gpu.init());
        owner.renderInterface = &gpu;
        // The state maps twips to whole pixels.
        gpu.setCoordinateScale(1);
        render::OpenGLES2CompositingCanvas frame(owner, nullptr, kSide, kSide,
                                                 render::OpenGLES2Canvas::kGpuOnly
                                                     | render::OpenGLES2Canvas::kFramebufferTarget);
        ASSERT_TRUE(frame.createGLObjects());
        struct Provider : CanvasProvider {
            render::Canvas* canvas() override { return nullptr; }
            render::IGPURenderInterface* renderInterface() override { return gpu; }
            render::IGPURenderInterface* gpu = nullptr;
        } provider;
        provider.gpu = &gpu;
        Target unused(kSide, kSide);
        ASSERT_TRUE(gpu.beginRender(&frame, 0, 0, kSide, kSide));
        gpu.clear(0xFFFFFFFF, true, false, false);
        m_list->setCanvasProvider(&provider);
        draw(node, unused, state.block());
        m_list->setCanvasProvider(nullptr);
        gpu.endRender();
        EXPECT_EQ(node->edges, nullptr) << "nothing for the raster";
        EXPECT_EQ(unused.inked(0, 0, kSide, kSide), 0);
        const HashTable* const kept = m_font4.glyphShapes->area.font.glyphShapes.get();
        EXPECT_EQ(kept ? kept->numItems() : 0, 2) << "each glyph's shape kept";

        // The frame's pixels, R, G, B, A from the top row, as the software frame's bytes.
        const platform::GLFunctions& gl = context->gl();
        GLuint framebuffer = 0;
        gl.GenFramebuffers(1, &framebuffer);
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame.texture(), 0);
        std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4);
        gl.ReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &framebuffer);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            std::swap(rgba[i], rgba[i + 2]);
            rgba[i + 3] = 255;
        }
        gpuFrame = platform::Image::copyOf(rgba.data(), kSide, kSide, kSide * 4, platform::PixelLayout::Xrgb32);
        node->releaseRenderCache();
        releaseGlyphShapes(m_font4.glyphShapes);
    }
    platform::GLContext::setCurrentContext(nullptr);
    const auto dark = [](const platform::Image& image) {
        int32_t count = 0;
        for (uint32_t y = 0; y < image.height(); ++y)
            for (uint32_t x = 0; x < image.width(); ++x)
                count += image.rgbaAt(x, y)[1] < 128;
        return count;
    };
    EXPECT_GT(dark(*software), 150) << "the software frame shows the run";
    EXPECT_GT(dark(*gpuFrame), 150) << "and so does the GPU's";
    testsupport::expectGpuFrameMatchesSoftware(*software, *gpuFrame, "a slanted outline run on the GPU",
                                               std::string(TARMO_TEXTFIELDS_TEST_OUTPUT) + "/engine-outlines-gpu");
}

} // namespace
} // namespace vello
