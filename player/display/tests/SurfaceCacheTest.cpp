// Cached surfaces frame by frame: which nodes keep a bitmap, the size rule and its
// warnings, what a change repaints (alpha, a red multiplier, whole-pixel moves, scaling,
// scrolling, filters), the cache dropped off screen, the extra pixel of older movies, the
// sub-pixel phase kept over a purge, and cached frames against directly drawn ones.

#include "player/bitmaps/BitmapUse.h"
#include "player/bitmaps/BlurFilter.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/GraphicsData.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/tests/RectangleClips.h"
#include "player/display/TransformBlock.h"
#include "player/display/Viewport3D.h"
#include "player/host/CorePlayer.h"
#include "player/movie/CharacterLife.h"
#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "testsupport/BuiltRamps.h"
#include "testsupport/HeapCanvas.h"
#include "testsupport/ProcessHeapTest.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vello {
namespace {

using coreplayer::Surface;
using coreplayer::Surface3D;

constexpr int32_t kSize = 96;

using render::SPOINT;
using testclips::tw;

using test::HeapCanvas;

// A player whose canvases are plain memory and whose debugger warnings are recorded.
class CachePlayer final : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    render::Canvas* createBitmapCanvas(void*, int32_t width, int32_t height, int32_t format, uint32_t flags) override
    {
        return new HeapCanvas(width, height, format, flags);
    }
    void debuggerWarning(int32_t id, const char* a, const char* b) override
    {
        warnings.push_back(std::to_string(id) + " " + a + " " + b);
    }
    std::vector<std::string> warnings;
};

struct StageProvider final : CanvasProvider {
    render::Canvas* canvas() override { return stage; }
    render::IGPURenderInterface* renderInterface() override { return nullptr; }
    render::Canvas* stage = nullptr;
};

class SurfaceCacheTest : public test::ProcessHeapTest {
protected:
    explicit SurfaceCacheTest(int32_t level = 4)
        : m_level(level)
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_player = std::make_unique<CachePlayer>(m_gc.get());
        m_entered = std::make_unique<Gelmo::GCAutoEnter>(m_gc.get());
        m_player->version().setCurrentSwfVersion(10);
        m_list = DisplayList::create(nullptr, m_gc.get());
        m_list->player = m_player.get();
        m_list->createRoot(m_gc.get());
        m_list->stageSurface->scaleLevel = level;
        m_provider.stage = &m_stage;
        m_list->setCanvasProvider(&m_provider);
        m_list->stageRaster = m_list->stageSurface->raster();
        m_list->stageRaster->m_rampSource = &m_ramps;
        // An opaque white background: every repainted rectangle starts clear.
        std::fill(std::begin(m_list->background), std::end(m_list->background), uint8_t(0xff));
        render::matrixIdentity(&m_list->baseTransform.matrix, render::MatrixForm::kFloat);
        render::matrixSetABCD(&m_list->baseTransform.matrix, double(level) / 20, 0, 0, double(level) / 20, 0, 0);
        m_sprite = allocCharacter(1, nullptr);
        m_sprite->type = CharacterType::Sprite;
        m_player->render().m_hasCachedSurfaces = true;
    }
    ~SurfaceCacheTest() override
    {
        for (SObject* node : m_nodes)
            node->setGraphicsData(nullptr);
        m_list->setCanvasProvider(nullptr);
        // Its render caches and cache bitmaps go back to the player with it.
        delete m_list;
        m_entered.reset();
        setNumberToText(nullptr);
        m_player.reset();
        m_gc.reset();
        Gelmo::systemFree(m_sprite);
        for (SCharacter* character : m_characters)
            Gelmo::systemFree(character);
    }

    // A sprite under `parent` (the root when null) at (x, y) pixels with a filled
    // rectangle of its own from (0, 0) to (w, h) pixels in `rgb`.
    SObject* addClip(double x, double y, double w, double h, uint32_t rgb, SObject* parent = nullptr,
                     int32_t alpha = 100)
    {
        SObject* const node = testclips::addRectangleClip(m_gc.get(), m_list, m_sprite, x, y, w, h, rgb, parent, alpha);
        m_nodes.push_back(node);
        return node;
    }
    Surface* cacheOf(SObject* node, uint32_t settings = Surface::kCacheAsBitmap)
    {
        return testclips::cacheSurfaceOf(m_player.get(), node, settings);
    }
    void moveTo(SObject* node, double x, double y)
    {
        node->matrix.tx = tw(x);
        node->matrix.ty = tw(y);
        node->setModified(kNodeChanged);
    }
    // One frame: bounds, update and the dirty rectangles painted.
    const std::vector<uint32_t>& frame()
    {
        m_list->updateScreen();
        return m_stage.words;
    }
    // The whole stage drawn again from a clear canvas.
    std::vector<uint32_t> wholeFrame()
    {
        std::fill(m_stage.words.begin(), m_stage.words.end(), 0u);
        m_list->stageSurface->invalidateWhole();
        return frame();
    }
    uint32_t pixel(int32_t x, int32_t y) const { return m_stage.words[size_t(y * kSize + x)]; }
    // The stage's anti-aliasing scale.
    void setLevel(int32_t level)
    {
        m_level = level;
        m_list->stageSurface->scaleLevel = level;
        m_list->stageSurface->updateBounds();
        render::matrixSetABCD(&m_list->baseTransform.matrix, double(level) / 20, 0, 0, double(level) / 20, 0, 0);
    }
    void setColour(SObject* node, int16_t alpha, int16_t red)
    {
        ColorTransform colour;
        colour.alphaMultiplier = alpha;
        colour.redMultiplier = red;
        colour.flags = ColorTransform::kHasMultiply;
        node->setColorTransform(colour);
        node->setModified(kNodeChanged);
    }
    static std::vector<uint32_t> wordsOf(const render::Canvas* canvas)
    {
        return static_cast<const HeapCanvas*>(canvas)->words;
    }

    int32_t m_level;
    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<CachePlayer> m_player;
    std::unique_ptr<Gelmo::GCAutoEnter> m_entered;
    HeapCanvas m_stage{kSize, kSize, render::kFormat32Alpha, 0};
    StageProvider m_provider;
    test::BuiltRamps m_ramps;
    DisplayList* m_list = nullptr;
    SCharacter* m_sprite = nullptr;
    std::vector<SCharacter*> m_characters;
    std::vector<SObject*> m_nodes;
};

TEST_F(SurfaceCacheTest, ACachedClipDrawsAsItDoesDirectlyAndOnlyCachingSettingsKeepABitmap)
{
    SObject* const clip = addClip(10, 12, 30, 20, 0xd02020);
    addClip(4, 4, 8, 6, 0x2040e0, clip);
    const std::vector<uint32_t> direct = wholeFrame();
    ASSERT_EQ(pixel(35, 28), 0xffd02020u);
    ASSERT_EQ(pixel(20, 20), 0xff2040e0u);

    // A scroll rectangle or an opaque background alone keeps no bitmap.
    Surface* const cache = cacheOf(clip, Surface::kOpaqueBackground);
    wholeFrame();
    EXPECT_FALSE(cache->active);
    EXPECT_EQ(cache->canvas, nullptr);

    cache->settings.flags = Surface::kCacheAsBitmap;
    clip->setModified(kNodeChanged);
    EXPECT_EQ(wholeFrame(), direct);
    EXPECT_TRUE(cache->active);
    ASSERT_NE(cache->canvas, nullptr);
    EXPECT_EQ(cache->cacheWidth, 30);
    EXPECT_EQ(cache->cacheHeight, 20);
    EXPECT_EQ(cache->renderCount, 1u);
    // A frame that changes nothing renders nothing.
    EXPECT_EQ(wholeFrame(), direct);
    EXPECT_EQ(cache->renderCount, 1u);
}

TEST_F(SurfaceCacheTest, AScrollRectangleOrBackgroundAloneDrawsDirectlyClippedOverItsColourAsTheCacheDoes)
{
    // A scrolled clip: red 30 x 20 with a blue child, 20 x 10 of it shown from (2, 3).
    SObject* const scrolled = addClip(10, 12, 30, 20, 0xd02020);
    addClip(4, 4, 8, 6, 0x2040e0, scrolled);
    Surface* const scroll = cacheOf(scrolled, Surface::kScrollRect);
    scroll->settings.scrollX = tw(2);
    scroll->settings.scrollY = tw(3);
    scroll->settings.scrollWidth = tw(20);
    scroll->settings.scrollHeight = tw(10);
    // A red 20 x 10 clip over a green background, 30 x 20 of it shown.
    SObject* const backed = addClip(50, 50, 20, 10, 0xd02020);
    Surface* const back = cacheOf(backed, Surface::kScrollRect | Surface::kOpaqueBackground);
    back->settings.scrollWidth = tw(30);
    back->settings.scrollHeight = tw(20);
    back->settings.backgroundGreen = 0xc0;
    const std::vector<uint32_t> direct = wholeFrame();
    EXPECT_FALSE(scroll->active);
    EXPECT_FALSE(back->active);
    struct Case {
        int32_t x;
        int32_t y;
        uint32_t colour;
    };
    const Case shown[] = {{11, 13, 0xffd02020u}, {15, 15, 0xff2040e0u}, {29, 21, 0xffd02020u}, {30, 15, 0xffffffffu},
                          {15, 22, 0xffffffffu}, {35, 28, 0xffffffffu}, {9, 15, 0xffffffffu},  {55, 55, 0xffd02020u},
                          {75, 65, 0xff00c000u}, {55, 62, 0xff00c000u}, {80, 60, 0xffffffffu}, {60, 70, 0xffffffffu}};
    for (const Case& c : shown)
        EXPECT_EQ(pixel(c.x, c.y), c.colour) << c.x << ", " << c.y;

    // Scrolled by 2 to the left: the child moves right on the stage.
    scroll->settings.scrollX = 0;
    scrolled->setModified(kNodeChanged);
    frame();
    EXPECT_EQ(pixel(21, 15), 0xff2040e0u);
    EXPECT_EQ(pixel(13, 15), 0xffd02020u);
    const std::vector<uint32_t> moved = m_stage.words;
    EXPECT_EQ(wholeFrame(), moved) << "the changed areas hold the whole change";

    // Cached, the same clips draw the same pixels.
    scroll->settings.scrollX = tw(2);
    for (Surface* cache : {scroll, back})
        cache->settings.flags |= Surface::kCacheAsBitmap;
    scrolled->setModified(kNodeChanged);
    backed->setModified(kNodeChanged);
    EXPECT_EQ(wholeFrame(), direct);
    EXPECT_TRUE(scroll->active);
    EXPECT_TRUE(back->active);
}

TEST_F(SurfaceCacheTest, AMaskCutsACachedClipAsItCutsTheDirectDrawing)
{
    SObject* const clip = addClip(10, 10, 40, 30, 0xd02020);
    SObject* const mask = addClip(20, 15, 10, 10, 0x000000);
    ASSERT_TRUE(clip->setMask(mask));
    const std::vector<uint32_t> direct = wholeFrame();
    ASSERT_EQ(pixel(12, 12), 0xffffffffu);
    ASSERT_EQ(pixel(25, 20), 0xffd02020u);
    cacheOf(clip);
    EXPECT_EQ(wholeFrame(), direct);
}

TEST_F(SurfaceCacheTest, ACachedMaskOverACachedClipCutsItByItsAlpha)
{
    SObject* const clip = addClip(10, 10, 40, 30, 0xd02020);
    // Half-transparent on the left, opaque on the right.
    SObject* const mask = addClip(20, 15, 10, 10, 0x000000, nullptr, 50);
    addClip(10, 0, 10, 10, 0x000000, mask);
    ASSERT_TRUE(clip->setMask(mask));
    Surface* const cache = cacheOf(clip);
    cacheOf(mask);
    wholeFrame();
    const auto red = [this](int32_t x, int32_t y) { return (pixel(x, y) >> 16) & 0xff; };
    const auto green = [this](int32_t x, int32_t y) { return (pixel(x, y) >> 8) & 0xff; };
    EXPECT_EQ(pixel(12, 12), 0xffffffffu) << "outside the mask";
    EXPECT_EQ(pixel(35, 20), 0xffd02020u) << "under its opaque part";
    // Half the red over the white stage.
    EXPECT_NEAR(red(25, 20), (0xd0 + 0xff) / 2, 2);
    EXPECT_NEAR(green(25, 20), (0x20 + 0xff) / 2, 2);
    EXPECT_EQ(pixel(45, 20), 0xffffffffu) << "right of the mask";

    // The mask moves: the clip's cache is cut again where it now lies.
    moveTo(mask, 14, 15);
    const std::vector<uint32_t> moved = frame();
    EXPECT_EQ(pixel(35, 20), 0xffffffffu);
    EXPECT_EQ(pixel(29, 20), 0xffd02020u);
    EXPECT_NEAR(green(17, 20), (0x20 + 0xff) / 2, 2);
    EXPECT_EQ(wholeFrame(), moved);
    EXPECT_EQ(cache->renderCount, 2u);

    // Without its cache the mask cuts by its shape again.
    mask->attr().cacheSurface->settings.flags = 0;
    mask->setModified(kNodeChanged);
    wholeFrame();
    EXPECT_EQ(pixel(17, 20), 0xffd02020u);
}

struct BitmapSeams final : DisplayObjectSeams {
    BitmapDisplay bitmapDisplay(SObject*) override { return shown; }
    BitmapDisplay shown;
};

TEST_F(SurfaceCacheTest, BitmapObjectsAt1To1OnWholePixelsAreCopiedStraightIn)
{
    SBitmapCore bitmap;
    bitmap.initEmpty(m_player.get());
    auto pixels = std::make_unique<HeapCanvas>(8, 6, render::kFormat32Alpha, 0);
    for (size_t i = 0; i < pixels->words.size(); ++i)
        pixels->words[i] = 0xff000000u | uint32_t(i * 0x030507);
    const std::vector<uint32_t> source = pixels->words;
    bitmap.m_canvas = std::move(pixels);
    // A bitmap's canvas stays locked for its life.
    bitmap.m_canvas->lock(nullptr);
    BitmapSeams seams;
    seams.shown.bitmap = &bitmap;
    m_player->displayObjectSeams().install(&seams);
    SCharacter* const character = allocCharacter(2, nullptr);
    character->type = CharacterType::ScriptBitmap;
    SObject* const node = addClip(0, 0, 0, 0, 0);
    node->setGraphicsData(nullptr);
    node->setCharacter(character);

    struct Case {
        const char* what;
        int32_t level;
        uint8_t snapping;
        double x;
        double degrees;
        bool colour;
        bool blend;
        bool direct;
        int32_t at;
    };
    const Case cases[] = {
        {"1:1 auto", 4, BitmapDisplay::kSnapAuto, 10, 0, false, false, true, 10},
        {"turned by 1 degree", 4, BitmapDisplay::kSnapAuto, 10, 1, false, false, false, 0},
        {"always at 10.2, scale 2", 2, BitmapDisplay::kSnapAlways, 10.2, 0, false, false, true, 10},
        {"always at 10.2, scale 4", 4, BitmapDisplay::kSnapAlways, 10.2, 0, false, false, true, 10},
        {"never at 10.25", 4, BitmapDisplay::kSnapNever, 10.25, 0, false, false, false, 0},
        {"a colour transform", 4, BitmapDisplay::kSnapAuto, 10, 0, true, false, false, 0},
        {"a blend mode", 4, BitmapDisplay::kSnapAuto, 10, 0, false, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setLevel(c.level);
        std::fill(m_stage.words.begin(), m_stage.words.end(), 0u);
        render::RRaster* const raster = m_list->stageRaster;
        raster->setCanvas(&m_stage, nullptr, c.level, 10, true);
        raster->resetBuckets();
        raster->m_canvasHasContent = true;
        seams.shown.pixelSnapping = c.snapping;
        ScopedTransformBlock state;
        TransformBlock::setIdentity(&state.block(), render::MatrixForm::kFloat);
        const double radians = c.degrees * 3.14159265358979323846 / 180;
        const double unit = double(c.level) / 20;
        render::matrixSetABCD(&state->matrix, unit * std::cos(radians), unit * std::sin(radians),
                              -unit * std::sin(radians), unit * std::cos(radians), int32_t(std::lround(c.x * c.level)),
                              3 * c.level);
        if (c.colour) {
            state->colorTransform.redMultiplier = 128;
            state->colorTransform.flags = ColorTransform::kHasMultiply;
        }
        if (c.blend)
            state->layerCount = 1;
        ASSERT_TRUE(m_stage.lock(nullptr));
        EXPECT_EQ(node->renderBitmapDirect(raster, state.block(), nullptr), c.direct);
        m_stage.unlock(true);
        state->layerCount = 0;
        if (c.direct) {
            EXPECT_EQ(pixel(c.at, 3), source[0]);
            EXPECT_EQ(pixel(c.at + 7, 3 + 5), source.back());
            EXPECT_EQ(pixel(c.at - 1, 3), 0u);
        }
    }
    m_player->displayObjectSeams().install(nullptr);
    node->setCharacter(m_sprite);
    Gelmo::systemFree(character);
    bitmap.destroyContents();
}

TEST_F(SurfaceCacheTest, ACachedClipAndWhatItsBitmapHoldsAreHitWhereTheyShow)
{
    // Cached as a bitmap, blurred, and with a cached child of its own inside.
    SObject* const clip = addClip(20, 20, 30, 20, 0xd02020);
    SObject* const child = addClip(10, 5, 6, 6, 0x2040e0, clip);
    SObject* const inner = addClip(20, 5, 6, 6, 0x20c040, clip);
    const struct {
        const char* name;
        bool blurred;
    } cases[] = {{"cached", false}, {"blurred", true}};
    cacheOf(inner);
    for (const auto& c : cases) {
        Surface* const cache = cacheOf(clip);
        if (c.blurred) {
            cache->filters.append(new BlurFilter());
            cache->stateFlags |= Surface::kStateFiltersChanged;
        }
        wholeFrame();
        ASSERT_TRUE(cache->active) << c.name;
        EXPECT_EQ(m_list->objectUnderPoint({21, 21}), clip) << c.name;
        EXPECT_EQ(m_list->objectUnderPoint({49, 39}), clip) << c.name;
        EXPECT_EQ(m_list->objectUnderPoint({33, 28}), child) << c.name;
        EXPECT_EQ(m_list->objectUnderPoint({43, 28}), inner) << c.name;
        EXPECT_EQ(m_list->objectUnderPoint({52, 30}), nullptr) << c.name;
        EXPECT_EQ(m_list->objectUnderPoint({19, 30}), nullptr) << c.name;
    }
}

TEST_F(SurfaceCacheTest, ATurnedScrollRectangleHoldsItsRightSideAndNotItsLeft)
{
    SObject* const clip = addClip(0, 0, 10, 10, 0x808080);
    Surface* const cache = cacheOf(clip, Surface::kScrollRect);
    cache->settings.scrollWidth = 400;
    cache->settings.scrollHeight = 200;
    // A quarter turn: the rectangle's sides x = 0 (right) and x = -200 (left).
    MATRIX turn;
    render::matrixIdentity(&turn, render::MatrixForm::kFloat);
    render::matrixSetABCD(&turn, 0, 1, -1, 0, 0, 0);
    struct Case {
        int32_t x;
        int32_t y;
        bool inside;
    };
    const Case cases[] = {{0, 200, true}, {-200, 200, false}, {-100, 200, true}, {1, 200, false}, {-100, 400, false}};
    for (const Case& c : cases)
        EXPECT_EQ(clip->hitTestThroughSurface(cache, turn, render::SPOINT{c.x, c.y}, true), c.inside) << c.x << ", " << c.y;
}

TEST_F(SurfaceCacheTest, TheSizeRuleDecidesWhatIsCachedAndWarnsOnce)
{
    struct Row {
        int version;
        int32_t width;
        int32_t height;
        bool cached;
    };
    const Row rows[] = {
        {10, 8191, 2048, true}, {10, 8192, 1, false}, {10, 4096, 4097, false},
        {9, 2880, 2880, true},  {9, 2881, 1, false},  {10, 0, 0, false},
    };
    setLevel(1);
    for (const Row& row : rows) {
        m_player->version().setCurrentSwfVersion(row.version);
        m_player->warnings.clear();
        SObject* const clip = addClip(0, 0, row.width, row.height, 0x808080);
        if (row.width == 0)
            clip->setGraphicsData(nullptr);
        Surface* const cache = cacheOf(clip);
        m_list->prepareSurfaces();
        const std::string name = std::to_string(row.version) + ": " + std::to_string(row.width) + " x " +
            std::to_string(row.height);
        EXPECT_EQ(cache->active, row.cached) << name;
        if (!row.cached && row.width > 0) {
            ASSERT_EQ(m_player->warnings.size(), 1u) << name;
            EXPECT_EQ(m_player->warnings[0],
                      "99 " + std::to_string(row.width) + " " + std::to_string(row.height)) << name;
            clip->setModified(kNodeChanged);
            m_list->prepareSurfaces();
            EXPECT_EQ(m_player->warnings.size(), 1u) << "once per surface: " << name;
        }
        clip->flags &= ~kNodeVisible;
    }
}

TEST_F(SurfaceCacheTest, FadesComposeWithoutRenderingWhileOtherColourChangesRenderAgain)
{
    SObject* const clip = addClip(10, 12, 30, 20, 0xd02020);
    Surface* const cache = cacheOf(clip);
    wholeFrame();
    ASSERT_EQ(cache->renderCount, 1u);
    setColour(clip, 128, 256);
    frame();
    EXPECT_EQ(cache->renderCount, 1u) << "an alpha change repaints nothing in the cache";
    // Half the red over the white background, as the walk's own fade would give it.
    const uint32_t faded = pixel(20, 20);
    EXPECT_NEAR(int32_t(faded >> 16 & 0xff), 0xe7, 1);
    EXPECT_NEAR(int32_t(faded >> 8 & 0xff), 0x90, 1);
    setColour(clip, 256, 128);
    frame();
    EXPECT_EQ(cache->renderCount, 2u) << "a red multiplier is baked into the cache";
    EXPECT_EQ(pixel(20, 20), 0xff682020u);
}

TEST_F(SurfaceCacheTest, WholePixelMovesCompositeAgainAndScalingRendersAgain)
{
    SObject* const clip = addClip(10, 12, 30, 20, 0xd02020);
    addClip(3, 5, 7, 4, 0x20c040, clip);
    Surface* const cache = cacheOf(clip);
    wholeFrame();
    moveTo(clip, 23, 31);
    const std::vector<uint32_t> moved = frame();
    EXPECT_EQ(cache->renderCount, 1u);
    cache->settings.flags = 0;
    clip->setModified(kNodeChanged);
    EXPECT_EQ(wholeFrame(), moved) << "the moved cache shows what direct drawing shows";
    cache->settings.flags = Surface::kCacheAsBitmap;
    clip->setModified(kNodeChanged);
    wholeFrame();
    const uint32_t renders = cache->renderCount;
    render::matrixSetABCD(&clip->matrix, 1.5, 0, 0, 1.5, clip->matrix.tx, clip->matrix.ty);
    clip->setModified(kNodeChanged);
    frame();
    EXPECT_EQ(cache->renderCount, renders + 1);
    EXPECT_EQ(cache->cacheWidth, 45);
}

TEST_F(SurfaceCacheTest, AScrollMovesThePixelsAndPaintsOnlyTheUncoveredStrips)
{
    SObject* const clip = addClip(8, 8, 60, 60, 0x3050a0);
    for (int i = 0; i < 6; ++i)
        addClip(i * 10, i * 9, 6, 5, 0xff0000u >> (i * 3), clip);
    Surface* const cache = cacheOf(clip, Surface::kCacheAsBitmap | Surface::kScrollRect);
    cache->settings.scrollWidth = tw(40);
    cache->settings.scrollHeight = tw(30);
    wholeFrame();
    EXPECT_EQ(cache->cacheWidth, 40);
    cache->settings.scrollX = tw(3);
    cache->settings.scrollY = tw(2);
    clip->setModified(kNodeChanged);
    m_list->prepareSurfaces();
    ASSERT_TRUE(cache->active);
    EXPECT_EQ(cache->pendingScrollX, -3);
    EXPECT_EQ(cache->pendingScrollY, -2);
    // The strips at the right and the bottom, in raster units.
    const int32_t s = m_level;
    render::SRECT expected{40 * s - 3 * s, 40 * s, 0, 30 * s};
    render::SRECT bottom{0, 40 * s, 30 * s - 2 * s, 30 * s};
    render::rectUnion(expected, bottom, &expected);
    EXPECT_TRUE(render::rectContainsRect(expected, cache->dirtyUnion));
    int32_t painted = 0;
    for (int32_t i = 0; i < cache->dirtyCount; ++i)
        painted += cache->dirtyAreas[i];
    EXPECT_LE(painted, (3 * 30 + 2 * 40) * s * s);
    const std::vector<uint32_t> scrolled = frame();
    EXPECT_EQ(cache->renderCount, 2u);
    cache->invalidateWhole();
    clip->setModified(kNodeChanged);
    EXPECT_EQ(wholeFrame(), scrolled) << "the moved pixels and the strips make the whole drawing";
}

TEST_F(SurfaceCacheTest, FiltersRenderAgainAndRemovingThemDropsTheFilterBitmap)
{
    SObject* const clip = addClip(20, 20, 30, 20, 0xd02020);
    Surface* const cache = cacheOf(clip);
    setColour(clip, 256, 200);
    wholeFrame();
    ASSERT_EQ(cache->renderCount, 1u);
    cache->filters.append(new BlurFilter());
    cache->stateFlags |= Surface::kStateFiltersChanged;
    clip->setModified(kNodeChanged);
    frame();
    EXPECT_EQ(cache->renderCount, 2u);
    ASSERT_NE(cache->filterCanvas, nullptr);
    EXPECT_GT(cache->filterWidth, cache->cacheWidth);
    cache->filters.clear();
    cache->stateFlags |= Surface::kStateFiltersChanged;
    clip->setModified(kNodeChanged);
    frame();
    EXPECT_EQ(cache->filterCanvas, nullptr);
}

TEST_F(SurfaceCacheTest, ACacheOffTheCanvasDropsItsBitmapsAndReportsWhereItWas)
{
    SObject* const clip = addClip(20, 20, 30, 20, 0xd02020);
    Surface* const cache = cacheOf(clip);
    wholeFrame();
    const render::SRECT was = cache->filterRect;
    moveTo(clip, -200, 20);
    m_list->prepareSurfaces();
    EXPECT_FALSE(cache->active);
    EXPECT_EQ(cache->canvas, nullptr);
    EXPECT_TRUE(render::rectContainsRect(m_list->stageSurface->dirtyUnion, was));
    frame();
    EXPECT_EQ(pixel(30, 30), 0xffffffffu);
}

TEST_F(SurfaceCacheTest, OlderMoviesGetOneMorePixelAboveTheFirstScale)
{
    for (const int32_t level : {1, 2, 4}) {
        for (const int version : {8, 10}) {
            setLevel(level);
            m_player->version().setCurrentSwfVersion(version);
            SObject* const clip = addClip(2, 2, 30, 20, 0x808080);
            Surface* const cache = cacheOf(clip);
            m_list->prepareSurfaces();
            const int32_t extra = version <= 8 && level > 1 ? 1 : 0;
            EXPECT_EQ(cache->cacheWidth, 30 + extra) << level << " " << version;
            EXPECT_EQ(cache->cacheHeight, 20 + extra) << level << " " << version;
            clip->flags &= ~kNodeVisible;
        }
    }
}

TEST_F(SurfaceCacheTest, ABitmapMadeAgainAfterAPurgeKeepsTheSubPixelPhase)
{
    SObject* const clip = addClip(10.25, 12.5, 30, 20, 0xd02020);
    addClip(2.3, 1.7, 9.4, 5.1, 0x20c040, clip);
    Surface* const cache = cacheOf(clip);
    wholeFrame();
    const std::vector<uint32_t> before = wordsOf(cache->canvas);
    const int32_t phaseX = cache->phaseX;
    const int32_t phaseY = cache->phaseY;
    ASSERT_NE(phaseX, 0);
    auto* const item = dynamic_cast<SurfaceBitmapCacheItem*>(cache->canvas->attachment());
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->canFree());
    item->freeMemory();
    EXPECT_EQ(cache->canvas, nullptr);
    // A quarter pixel further: the move keeps the cache, which is made again.
    moveTo(clip, 10.5, 12.5);
    wholeFrame();
    ASSERT_NE(cache->canvas, nullptr);
    EXPECT_EQ(cache->phaseX, phaseX);
    EXPECT_EQ(cache->phaseY, phaseY);
    EXPECT_EQ(wordsOf(cache->canvas), before);
}

TEST_F(SurfaceCacheTest, ABlurredCacheShowsTheDirectDrawingBlurredByTheFilter)
{
    // Over a transparent stage, which the whole frames clear.
    std::fill(std::begin(m_list->background), std::end(m_list->background), uint8_t(0));
    SObject* const clip = addClip(30, 30, 24, 16, 0xd02020);
    addClip(4, 3, 9, 6, 0x20c040, clip);
    const std::vector<uint32_t> direct = wholeFrame();
    // The direct drawing blurred by the filter alone.
    HeapCanvas source(kSize, kSize, render::kFormat32Alpha, 0);
    source.words = direct;
    BlurFilter blur;
    const render::SRECT sourceRect{30, 54, 30, 46};
    render::SRECT destRect;
    blur.computeBounds(sourceRect, sourceRect, &destRect, 1, FilterScale{});
    // The filter writes its rectangle moved by its growth to the left and above.
    const int32_t gx = sourceRect.xmin - destRect.xmin;
    const int32_t gy = sourceRect.ymin - destRect.ymin;
    HeapCanvas blurred(kSize + gx, kSize + gy, render::kFormat32Alpha, 0);
    ASSERT_TRUE(blur.apply(m_player.get(), &source, sourceRect, &blurred, destRect, sourceRect, FilterScale{}));

    Surface* const cache = cacheOf(clip);
    cache->filters.append(new BlurFilter());
    cache->stateFlags |= Surface::kStateFiltersChanged;
    wholeFrame();
    ASSERT_NE(cache->filterCanvas, nullptr);
    EXPECT_EQ(cache->filterRect.xmin / m_level, destRect.xmin);
    EXPECT_EQ(cache->filterRect.ymin / m_level, destRect.ymin);
    ASSERT_EQ(cache->filterWidth, destRect.xmax - destRect.xmin);
    for (int32_t y = destRect.ymin; y < destRect.ymax; ++y)
        for (int32_t x = destRect.xmin; x < destRect.xmax; ++x)
            ASSERT_EQ(pixel(x, y), blurred.words[size_t((y + gy) * blurred.width() + x + gx)]) << x << ", " << y;
    EXPECT_NE(pixel(destRect.xmin + 1, destRect.ymin + 1), 0u);
}

TEST_F(SurfaceCacheTest, ASmallChangeUnderOneFilterIsFilteredAgainWhereItReachesOnly)
{
    SObject* const clip = addClip(6, 6, 80, 60, 0xd02020);
    SObject* const child = addClip(4, 3, 9, 6, 0x20c040, clip);
    Surface* const cache = cacheOf(clip);
    cache->filters.append(new BlurFilter());
    cache->stateFlags |= Surface::kStateFiltersChanged;
    wholeFrame();
    ASSERT_NE(cache->filterCanvas, nullptr);
    // A mark far from the child, which only a run over the whole cache would paint over.
    auto& words = static_cast<HeapCanvas*>(cache->filterCanvas)->words;
    const size_t mark = size_t(50 * cache->filterCanvas->width() + 60);
    words[mark] = 0x12345678u;
    moveTo(child, 6, 4);
    frame();
    EXPECT_EQ(cache->renderCount, 2u);
    EXPECT_EQ(words[mark], 0x12345678u);
    words[mark] = 0;
    const std::vector<uint32_t> filtered = words;
    // The whole cache rendered and filtered again gives the same filter bitmap.
    cache->stateFlags |= Surface::kStateFiltersChanged;
    cache->invalidateWhole();
    clip->setModified(kNodeChanged);
    wholeFrame();
    ASSERT_EQ(words.size(), filtered.size());
    int32_t differing = 0;
    for (size_t i = 0; i < words.size(); ++i)
        differing += words[i] != filtered[i] && i != mark;
    EXPECT_EQ(differing, 0);
}

TEST_F(SurfaceCacheTest, ACacheWithAMatrixOfItsOwnIsRenderedOnceAndDrawnOutThroughTheNodes)
{
    SObject* const clip = addClip(20, 20, 20, 10, 0xd02020);
    Surface* const cache = cacheOf(clip);
    MATRIX own;
    render::matrixIdentity(&own, render::MatrixForm::kFloat);
    clip->setCacheAsBitmapMatrix(&own);
    wholeFrame();
    ASSERT_TRUE(cache->active);
    // Two pixels to spare on every side.
    EXPECT_EQ(cache->cacheWidth, 24);
    EXPECT_EQ(cache->cacheHeight, 14);
    struct Case {
        int32_t x;
        int32_t y;
        uint32_t colour;
    };
    const auto expectPixels = [this](const std::vector<Case>& cases, const char* what) {
        for (const Case& c : cases)
            EXPECT_EQ(pixel(c.x, c.y), c.colour) << what << " " << c.x << ", " << c.y;
    };
    constexpr uint32_t kRed = 0xffd02020u;
    constexpr uint32_t kWhite = 0xffffffffu;
    expectPixels({{21, 21, kRed}, {38, 28, kRed}, {19, 25, kWhite}, {41, 25, kWhite}, {30, 31, kWhite}}, "as cached");

    // Twice as large on the stage: the same pixels drawn out larger.
    render::matrixSetABCD(&clip->matrix, 2, 0, 0, 2, tw(20), tw(20));
    clip->setModified(kNodeChanged);
    const std::vector<uint32_t> scaled = frame();
    EXPECT_EQ(cache->renderCount, 1u);
    expectPixels({{22, 22, kRed}, {58, 38, kRed}, {61, 30, kWhite}, {45, 41, kWhite}}, "scaled");
    EXPECT_EQ(wholeFrame(), scaled) << "the changed areas hold the whole change";

    // A quarter turn about (60, 20): the clip covers 50 to 60 across and 20 to 40 down.
    render::matrixSetABCD(&clip->matrix, 0, 1, -1, 0, tw(60), tw(20));
    clip->setModified(kNodeChanged);
    frame();
    EXPECT_EQ(cache->renderCount, 1u);
    expectPixels({{51, 21, kRed}, {58, 38, kRed}, {48, 25, kWhite}, {55, 42, kWhite}, {62, 30, kWhite}}, "turned");

    // A matrix of its own twice as large renders again, twice the size.
    render::matrixSetABCD(&own, 2, 0, 0, 2, 0, 0);
    clip->setCacheAsBitmapMatrix(&own);
    frame();
    EXPECT_EQ(cache->renderCount, 2u);
    EXPECT_EQ(cache->cacheWidth, 44);
    EXPECT_EQ(cache->cacheHeight, 24);
    expectPixels({{51, 21, kRed}, {58, 38, kRed}, {48, 25, kWhite}}, "rendered larger");
}

TEST_F(SurfaceCacheTest, APreRenderRendersACacheWithAMatrixOfItsOwnThatIsNotDrawn)
{
    SObject* const clip = addClip(20, 20, 20, 10, 0xd02020);
    Surface* const cache = cacheOf(clip);
    MATRIX own;
    render::matrixIdentity(&own, render::MatrixForm::kFloat);
    clip->setCacheAsBitmapMatrix(&own);
    clip->flags &= ~kNodeVisible;
    wholeFrame();
    ASSERT_TRUE(cache->active);
    EXPECT_EQ(cache->renderCount, 0u) << "hidden, it is not drawn";
    m_list->queuePreRender(clip);
    wholeFrame();
    EXPECT_EQ(cache->renderCount, 1u);
    EXPECT_EQ(pixel(25, 25), 0xffffffffu);
    clip->flags |= kNodeVisible;
    clip->setModified(kNodeChanged);
    wholeFrame();
    EXPECT_EQ(cache->renderCount, 1u) << "shown from the cache made before";
    EXPECT_EQ(pixel(25, 25), 0xffd02020u);
}

TEST_F(SurfaceCacheTest, DrawingACachedFilteredClipIntoBitmapDataLeavesItsCache)
{
    SObject* const clip = addClip(20, 20, 30, 20, 0xd02020);
    Surface* const cache = cacheOf(clip);
    cache->filters.append(new BlurFilter());
    cache->stateFlags |= Surface::kStateFiltersChanged;
    const std::vector<uint32_t> shown = wholeFrame();
    const render::SRECT cacheRect = cache->cacheRect;
    const render::SRECT filterRect = cache->filterRect;
    const std::vector<uint32_t> pixels = wordsOf(cache->canvas);
    const uint32_t renders = cache->renderCount;

    SBitmapCore bitmap;
    bitmap.initEmpty(m_player.get());
    bitmap.m_canvas = std::make_unique<HeapCanvas>(64, 64, render::kFormat32Alpha, 0);
    bitmap.m_canvas->lock(nullptr);
    bitmap.attachCanvas(bitmap.m_canvas.get(), 64, 64);
    BitmapDrawRecord record;
    render::matrixIdentity(&record.matrix, render::MatrixForm::kFloat);
    record.matrix.tx = tw(10);
    record.matrix.ty = tw(10);
    DrawErrorRecord error;
    ASSERT_EQ(SObject::drawIntoBitmap(&bitmap, nullptr, clip, record, render::SRECT{0, 64, 0, 64}, &error), 0);
    const std::vector<uint32_t>& drawn = static_cast<HeapCanvas*>(bitmap.m_canvas.get())->words;
    EXPECT_EQ(drawn[size_t(20 * 64 + 20)], 0xffd02020u);
    // The blur reaches past the clip's sides in the bitmap too.
    EXPECT_NE(drawn[size_t(20 * 64 + 8)] >> 24, 0u);
    EXPECT_NE(drawn[size_t(31 * 64 + 20)] >> 24, 0u);
    EXPECT_LT(drawn[size_t(20 * 64 + 10)] >> 24, 0xffu);
    EXPECT_EQ(drawn[size_t(20 * 64 + 2)], 0u);
    EXPECT_TRUE(cache->active);
    EXPECT_TRUE(rectsEqual(cache->cacheRect, cacheRect));
    EXPECT_TRUE(rectsEqual(cache->filterRect, filterRect));
    EXPECT_EQ(wordsOf(cache->canvas), pixels);
    // The stage shows it as before, from the same cache.
    EXPECT_EQ(wholeFrame(), shown);
    EXPECT_EQ(cache->renderCount, renders);
    bitmap.destroyContents();
}

// The matrix a node's parent gives its children as the frame drew them: through every
// cache surface between it and the stage, with each surface's offset in raster units.
TEST_F(SurfaceCacheTest, TheSurfaceMatrixIsTheMatrixTheFrameDrewTheChildrenWith)
{
    struct Case {
        const char* name;
        double a, b, c, d, x, y; // the holder's matrix (pixels)
        uint32_t holderSettings;
        uint32_t clipSettings;
        bool ownMatrix;
    };
    constexpr uint32_t kCached = Surface::kCacheAsBitmap;
    constexpr uint32_t kScrolled = Surface::kScrollRect;
    const Case cases[] = {
        {"cached", 1, 0, 0, 1, 0, 0, 0, kCached, false},
        {"cached under a scaled parent", 2, 0, 0, 1.5, 20, 0, 0, kCached, false},
        {"cached under a turned parent", 0, 1, -1, 0, 60, 0, 0, kCached, false},
        {"scrolled", 1, 0, 0, 1, 0, 30, 0, kScrolled, false},
        {"cached and scrolled under a scaled parent", 2, 0, 0, 2, 20, 30, 0, kCached | kScrolled, false},
        {"cached in a cached parent", 1, 0, 0, 1, 60, 30, kCached, kCached, false},
        {"through a matrix of its own under a scaled parent", 2, 0, 0, 2, 0, 60, 0, kCached, true},
    };
    struct Built {
        SObject* clip;
        SObject* child;
        SObject* holder;
    };
    std::vector<Built> built;
    for (const Case& c : cases) {
        SObject* const holder = addClip(c.x, c.y, 1, 1, 0x808080);
        render::matrixSetABCD(&holder->matrix, c.a, c.b, c.c, c.d, tw(c.x), tw(c.y));
        SObject* const clip = addClip(2, 3, 8, 6, 0xd02020, holder);
        SObject* const child = addClip(1, 2, 4, 3, 0x2040e0, clip);
        if (c.holderSettings)
            cacheOf(holder, c.holderSettings);
        Surface* const cache = cacheOf(clip, c.clipSettings);
        cache->settings.scrollX = tw(1);
        cache->settings.scrollY = tw(1.5);
        cache->settings.scrollWidth = tw(6);
        cache->settings.scrollHeight = tw(4);
        if (c.ownMatrix) {
            MATRIX own;
            render::matrixIdentity(&own, render::MatrixForm::kFloat);
            render::matrixSetABCD(&own, 1.5, 0, 0, 1.5, 0, 0);
            clip->setCacheAsBitmapMatrix(&own);
        }
        built.push_back({clip, child, holder});
    }
    wholeFrame();

    const auto through = [](const MATRIX& first, const MATRIX& then) {
        MATRIX a = first;
        MATRIX b = then;
        MATRIX out;
        render::matrixConcat(&a, &b, &out);
        return out;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Built& b = built[i];
        const Surface* const cache = b.clip->attr().cacheSurface;
        ASSERT_EQ(cache->active, !(c.clipSettings == kScrolled)) << c.name;
        TransformBlock out;
        b.child->surfaceMatrix(b.child, &out, false, false, true);
        SRECT expected;
        b.child->calcCharacterBounds(through(b.child->matrix, out.matrix), &expected);
        const SRECT& drawn = b.child->devBounds;
        EXPECT_EQ(std::make_tuple(drawn.xmin, drawn.xmax, drawn.ymin, drawn.ymax),
                  std::make_tuple(expected.xmin, expected.xmax, expected.ymin, expected.ymax))
            << c.name;

        if (c.ownMatrix) {
            // Without the origins: the cache's own matrix, not the one into its bitmap.
            b.child->surfaceMatrix(b.child, &out, true, true, true);
            SPOINT got;
            SPOINT want;
            render::matrixTransformPoint(out.matrix, SPOINT{tw(3), tw(2)}, &got);
            render::matrixTransformPoint(*b.clip->cacheMatrix(), SPOINT{tw(3), tw(2)}, &want);
            EXPECT_EQ(std::make_pair(got.x, got.y), std::make_pair(want.x, want.y)) << c.name;
            continue;
        }
        // Without the origins: the plain chain, moved by the scroll translations alone
        // when asked for them.
        const MATRIX chain = through(through(b.clip->matrix, b.holder->matrix), m_list->baseTransform.matrix);
        int32_t scrollX = cache->scrollMatrix.tx;
        int32_t scrollY = cache->scrollMatrix.ty;
        if (const Surface* const outer = b.holder->attr().cacheSurface) {
            scrollX += outer->scrollMatrix.tx;
            scrollY += outer->scrollMatrix.ty;
        }
        EXPECT_NE(scrollX == 0, bool(c.clipSettings & kScrolled)) << c.name;
        for (const bool withScroll : {false, true}) {
            b.child->surfaceMatrix(b.child, &out, true, withScroll, false);
            for (const SPOINT at : {SPOINT{0, 0}, SPOINT{tw(3), tw(-2)}}) {
                SPOINT got;
                SPOINT want;
                render::matrixTransformPoint(out.matrix, at, &got);
                render::matrixTransformPoint(chain, at, &want);
                if (withScroll) {
                    want.x += scrollX;
                    want.y += scrollY;
                }
                EXPECT_EQ(got.x, want.x) << c.name << (withScroll ? " with the scroll" : "");
                EXPECT_EQ(got.y, want.y) << c.name << (withScroll ? " with the scroll" : "");
            }
        }
    }
}

// ---- Nodes placed in 3-D ----------------------------------------------------------------

// Moves a 3-D node along z (twips) and turns it about y (radians) within its placement.
void place3D(SObject* node, float z, double turnY)
{
    Surface3D& record = *node->attr().cacheSurface->transform3D;
    const float tx = record.m_matrix.m[12];
    const float ty = record.m_matrix.m[13];
    record.m_matrix.m[12] = record.m_matrix.m[13] = 0;
    if (turnY != 0)
        render::matrix4x4AxisRotationByIndex(&record.m_matrix, 1, turnY, false);
    render::matrix4x4Translation(&record.m_matrix, tx, ty, z, false);
    node->setModified(kNodeChanged);
}

TEST_F(SurfaceCacheTest, AFlatPlaneInThreeDShowsAsTheFlatDrawingAndOnlyTheRootGetsAProjection)
{
    SObject* const clip = addClip(10, 12, 30, 20, 0xd02020);
    addClip(4, 4, 8, 6, 0x2040e0, clip);
    const std::vector<uint32_t> direct = wholeFrame();

    clip->makeSurface3D();
    ASSERT_TRUE(clip->has3DMatrix());
    EXPECT_TRUE(m_list->threeD);
    EXPECT_EQ(clip->matrix.tx, 0) << "the placement moves into the 4 x 4 matrix";
    EXPECT_EQ(clip->attr().cacheSurface->transform3D->m_matrix.m[12], float(tw(10)));
    // At z = 0 the plane lies on the screen: what shows does not change, but for the
    // smoothing of the bitmap's texels along the colours' edges.
    const std::vector<uint32_t> projected = wholeFrame();
    const auto distance = [](uint32_t a, uint32_t b) {
        int32_t most = 0;
        for (int32_t shift = 0; shift < 32; shift += 8)
            most = std::max(most, std::abs(int32_t((a >> shift) & 0xff) - int32_t((b >> shift) & 0xff)));
        return most;
    };
    int32_t edges = 0;
    for (int32_t y = 1; y + 1 < kSize; ++y) {
        for (int32_t x = 1; x + 1 < kSize; ++x) {
            const size_t i = size_t(y * kSize + x);
            // Inside a colour of the flat drawing the projection shows that colour.
            bool inside = true;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                    inside = inside && direct[size_t((y + dy) * kSize + x + dx)] == direct[i];
            if (inside)
                EXPECT_LE(distance(projected[i], direct[i]), 2) << x << ", " << y;
            else
                edges += distance(projected[i], direct[i]) > 2;
        }
    }
    EXPECT_LE(edges, 4 * (30 + 20 + 8 + 6)) << "only on either side of the edges";
    EXPECT_EQ(pixel(35, 28), 0xffd02020u);
    EXPECT_EQ(pixel(20, 20), 0xff2040e0u);

    // One default projection, on the root, found again on later calls.
    Viewport3D* const viewport = clip->findViewport();
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(m_list->root.value()->attr().perspectiveProjection.get(), viewport);
    EXPECT_EQ(clip->findViewport(), viewport);
    EXPECT_EQ(clip->attr().cacheSurface->transform3D->m_viewport, viewport);

    // A 3-D node without a parent has no 3-D matrix.
    auto* orphan = new (m_gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
    render::matrixIdentity(&orphan->matrix, render::MatrixForm::kFloat);
    orphan->setSubtreeDisplayList(m_list);
    orphan->makeSurface3D();
    render::Matrix4x4 m;
    EXPECT_FALSE(orphan->build3DMatrix(&m, nullptr, viewport));
    EXPECT_TRUE(clip->build3DMatrix(&m, nullptr, nullptr));
}

TEST_F(SurfaceCacheTest, AProjectedPlaneShrinksWithDistanceAndBehindTheEyeDrawsNothing)
{
    SObject* const clip = addClip(20, 20, 40, 40, 0xd02020);
    clip->makeSurface3D();
    wholeFrame();
    const Surface* const cache = clip->attr().cacheSurface;
    const render::SRECT near = cache->transform3D->m_projectedRect;
    // Pushed away by its focal length, it shows at half its size about the centre.
    const float focal = clip->findViewport()->m_focalLength / m_level * 20;
    place3D(clip, focal, 0);
    wholeFrame();
    const render::SRECT far = cache->transform3D->m_projectedRect;
    EXPECT_NEAR(double(far.xmax - far.xmin), double(near.xmax - near.xmin) / 2, 3.0 * m_level);
    EXPECT_EQ(pixel(21, 21), 0xffffffffu) << "no longer at its flat place";

    // Turned and moved behind the near plane: nothing is left to draw.
    place3D(clip, -2 * focal, 0);
    const std::vector<uint32_t> behind = wholeFrame();
    EXPECT_TRUE(render::rectIsEmpty(cache->transform3D->m_projectedRect));
    EXPECT_TRUE(std::all_of(behind.begin(), behind.end(), [](uint32_t p) { return p == 0xffffffffu; }));
}

TEST_F(SurfaceCacheTest, ThreeDChildrenMakeTheirSiblingsThreeDAndAreDrawnAfterTheirParent)
{
    SObject* const box = addClip(10, 10, 20, 20, 0x2040e0);
    SObject* const a = addClip(30, 30, 10, 10, 0xd02020, box);
    SObject* const b = addClip(0, 30, 10, 10, 0x20c040, box);
    const std::vector<uint32_t> direct = wholeFrame();
    box->makeSurface3D();
    a->makeSurface3D();
    a->propagate3D(a->nearest3DAncestor());
    EXPECT_FALSE(b->has3DMatrix()) << "until the next frame";
    const std::vector<uint32_t> shown = wholeFrame();
    EXPECT_TRUE(b->has3DMatrix());
    EXPECT_EQ(b->matrix.tx, 0);
    EXPECT_TRUE(box->attr().cacheSurface->transform3D->m_drawChildrenAfter);
    // The parent's own content through its projection, each child through its own.
    EXPECT_EQ(shown[size_t(15 * kSize + 15)], direct[size_t(15 * kSize + 15)]);
    EXPECT_EQ(shown[size_t(45 * kSize + 45)], direct[size_t(45 * kSize + 45)]);
    EXPECT_EQ(shown[size_t(45 * kSize + 15)], direct[size_t(45 * kSize + 15)]);
    EXPECT_EQ(shown[size_t(35 * kSize + 25)], 0xffffffffu);

    // A flat node between two 3-D ones turns 3-D.
    SObject* const middle = addClip(0, 0, 2, 2, 0x000000, a);
    SObject* const leaf = addClip(1, 1, 1, 1, 0x000000, middle);
    leaf->makeSurface3D();
    leaf->propagate3D(leaf->nearest3DAncestor());
    EXPECT_TRUE(middle->has3DMatrix());
}

TEST_F(SurfaceCacheTest, AThreeDNodeWithoutContentDrawsNothing)
{
    SObject* const empty = addClip(10, 10, 0, 0, 0xd02020);
    empty->makeSurface3D();
    const std::vector<uint32_t> shown = wholeFrame();
    const Surface* const cache = empty->attr().cacheSurface;
    EXPECT_TRUE(rectsEqual(cache->contentBounds, render::SRECT{0, 0, 0, 0}));
    EXPECT_EQ(cache->renderCount, 0u);
    EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](uint32_t p) { return p == 0xffffffffu; }));
}

TEST_F(SurfaceCacheTest, ABlurredThreeDContainerFlattensItsTurnedChildIntoOneBlurredCache)
{
    std::fill(std::begin(m_list->background), std::end(m_list->background), uint8_t(0));
    SObject* const box = addClip(20, 20, 10, 10, 0x2040e0);
    SObject* const child = addClip(20, 10, 30, 30, 0xd02020, box);
    box->makeSurface3D();
    child->makeSurface3D();
    place3D(child, 0, 0.5);
    const std::vector<uint32_t> sharp = wholeFrame();
    EXPECT_EQ(box->attr().cacheSurface->transform3D->m_projectionMode, Surface3D::kProjected);

    Surface* const cache = box->attr().cacheSurface;
    cache->filters.append(new BlurFilter());
    cache->stateFlags |= Surface::kStateFiltersChanged;
    box->setModified(kNodeChanged);
    const std::vector<uint32_t> blurred = wholeFrame();
    EXPECT_EQ(cache->transform3D->m_projectionMode, Surface3D::kFlattened);
    ASSERT_NE(cache->filterCanvas, nullptr);
    // The child's turned square is blurred with the container: its hard edge softens and
    // the blur reaches past where it ended.
    const auto alpha = [](uint32_t p) { return int32_t(p >> 24); };
    int32_t softened = 0;
    int32_t reached = 0;
    for (size_t i = 0; i < sharp.size(); ++i) {
        softened += alpha(sharp[i]) == 255 && alpha(blurred[i]) > 0 && alpha(blurred[i]) < 255;
        reached += alpha(sharp[i]) == 0 && alpha(blurred[i]) > 0;
    }
    EXPECT_GT(softened, 20);
    EXPECT_GT(reached, 20);
    EXPECT_EQ(alpha(blurred[size_t(35 * kSize + 45)]), 255) << "the middle of the child stays";
}

TEST_F(SurfaceCacheTest, ATurnedPlaneIsHitAndMeasuredWhereItShows)
{
    SObject* const clip = addClip(20, 20, 40, 40, 0xd02020);
    SObject* const spot = addClip(30, 10, 6, 6, 0x2040e0, clip);
    clip->makeSurface3D();
    wholeFrame();
    EXPECT_EQ(m_list->objectUnderPoint({58, 40}), clip) << "at z = 0 the plane lies where it did";
    EXPECT_EQ(m_list->objectUnderPoint({52, 32}), spot) << "a flat child through its plane";

    place3D(clip, 0, 1.0);
    const std::vector<uint32_t> shown = wholeFrame();
    // The right edge moved in: find it on the middle row.
    int32_t right = -1;
    for (int32_t x = 0; x < kSize; ++x)
        if ((shown[size_t(40 * kSize + x)] & 0xffffff) == 0xd02020)
            right = x;
    ASSERT_GT(right, 21);
    ASSERT_LT(right + 4, 58);
    EXPECT_EQ(m_list->objectUnderPoint({right - 1, 40}), clip);
    EXPECT_EQ(m_list->objectUnderPoint({right + 3, 40}), nullptr) << "left flat, this would be a hit";
    EXPECT_EQ(m_list->objectUnderPoint({21, 40}), clip);

    // Measured on the stage, the plane's bounds end where it is drawn.
    render::SRECT bounds;
    render::rectSetEmpty(&bounds);
    render::MATRIX identity;
    render::matrixIdentity(&identity, render::MatrixForm::kFloat);
    clip->subtreeBounds3D(identity, &bounds);
    EXPECT_NEAR(bounds.xmax / 20.0, right + 1, 2.0);
    EXPECT_NEAR(bounds.xmin / 20.0, 20, 2.0);

    // A root in 3-D has its own placement to its raster units; a flat root has none.
    render::Matrix4x4 m;
    EXPECT_FALSE(m_list->root.value()->local3DToGlobal(&m, nullptr, nullptr));
    EXPECT_TRUE(clip->local3DToGlobal(&m, nullptr, nullptr));
}

// A bitmap of `size` x `size` clear pixels whose changes a script-made Bitmap gathers.
class WatchedBitmap {
public:
    WatchedBitmap(CorePlayer* player, Gelmo::GC* gc, int32_t size, std::vector<SCharacter*>* characters)
        : m_size(size)
    {
        bitmap.initEmpty(player);
        bitmap.m_canvas = std::make_unique<HeapCanvas>(size, size, render::kFormat32Alpha, 0);
        bitmap.m_canvas->lock(nullptr);
        bitmap.attachCanvas(bitmap.m_canvas.get(), size, size);
        SCharacter* const shown = allocCharacter(2, nullptr);
        shown->type = CharacterType::ScriptBitmap;
        characters->push_back(shown);
        auto* viewer = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        viewer->setCharacter(shown);
        shown->area.scriptBitmap.use = &use;
        use.init(&bitmap, viewer, shown);
        // The test's own hold, as a creator's: the Bitmap letting go leaves it alive.
        ++bitmap.m_userCount;
    }
    ~WatchedBitmap()
    {
        use.release();
        bitmap.destroyContents();
    }
    uint32_t at(int32_t x, int32_t y) const
    {
        return static_cast<const HeapCanvas*>(bitmap.m_canvas.get())->words[size_t(y * m_size + x)];
    }

    SBitmapCore bitmap;
    BitmapUse use;

private:
    int32_t m_size;
};

bool sameMatrix4(const render::Matrix4x4& a, const render::Matrix4x4& b)
{
    return std::equal(std::begin(a.m), std::end(a.m), std::begin(b.m));
}

TEST_F(SurfaceCacheTest, ThreeDContentDrawnIntoBitmapDataFacesTheViewerAboutTheClipsCentreAndLeavesItsPlacement)
{
    SObject* const clip = addClip(10, 10, 16, 16, 0xd02020);
    SObject* const child = addClip(8, 8, 16, 16, 0x2040e0, clip);
    clip->makeSurface3D();
    child->makeSurface3D();
    place3D(clip, 0, 1.0);
    wholeFrame();
    // Pushed back by the focal length of a projection over the 64-pixel clip below: it
    // shows at half its size about the projection's centre.
    const double focalTwips = 32 * 20 / std::tan(kDefaultFieldOfView / 2);
    place3D(child, float(focalTwips), 0);
    const std::vector<uint32_t> shown = wholeFrame();
    Surface* const cache = clip->attr().cacheSurface;
    Surface* const childCache = child->attr().cacheSurface;
    const render::Matrix4x4 placement = cache->transform3D->m_matrix;
    const render::Matrix4x4 childPlacement = childCache->transform3D->m_matrix;
    const render::SRECT cacheRect = cache->cacheRect;
    const render::SRECT childRect = childCache->cacheRect;
    const std::vector<uint32_t> pixels = wordsOf(cache->canvas);
    Viewport3D* const stageProjection = cache->transform3D->m_viewport;
    ASSERT_NE(stageProjection, nullptr);

    WatchedBitmap target(m_player.get(), m_gc.get(), 96, &m_characters);
    BitmapDrawRecord record;
    render::matrixIdentity(&record.matrix, render::MatrixForm::kFloat);
    record.matrix.tx = tw(32);
    record.matrix.ty = tw(32);
    DrawErrorRecord error;
    ASSERT_EQ(SObject::drawIntoBitmap(&target.bitmap, nullptr, clip, record, render::SRECT{32, 96, 32, 96}, &error), 0);

    // The turned clip faces the viewer: all of its width shows, where the draw puts it.
    EXPECT_EQ(target.at(33, 40), 0xffd02020u);
    EXPECT_EQ(target.at(46, 40), 0xffd02020u);
    EXPECT_EQ(target.at(30, 40), 0u) << "outside the clip";
    // The child, flat over 40 to 56, shows at half size about the clip's centre (64, 64).
    EXPECT_EQ(target.at(53, 56), 0xff2040e0u);
    EXPECT_EQ(target.at(59, 53), 0xff2040e0u);
    EXPECT_EQ(target.at(50, 56), 0u);
    EXPECT_EQ(target.at(62, 56), 0u);
    EXPECT_EQ(target.at(44, 44), 0xffd02020u) << "not over 40 to 56 as it would lie flat";
    // The changed area is the projection's, one pixel wider as the Bitmap gathers it.
    const render::SRECT& changed = target.use.m_changedArea;
    EXPECT_LE(changed.xmin, 32);
    EXPECT_GE(changed.xmin, 28);
    EXPECT_GE(changed.xmax, 60);
    EXPECT_LE(changed.xmax, 66);
    EXPECT_LE(changed.ymin, 32);
    EXPECT_GE(changed.ymax, 60);
    EXPECT_LE(changed.ymax, 66);

    // Both placements, their caches and the stage's projection are as they were.
    EXPECT_TRUE(sameMatrix4(cache->transform3D->m_matrix, placement));
    EXPECT_TRUE(sameMatrix4(childCache->transform3D->m_matrix, childPlacement));
    EXPECT_EQ(clip->matrix.tx, 0);
    EXPECT_TRUE(rectsEqual(cache->cacheRect, cacheRect));
    EXPECT_TRUE(rectsEqual(childCache->cacheRect, childRect));
    EXPECT_EQ(cache->transform3D->m_viewport, stageProjection);
    EXPECT_EQ(childCache->transform3D->m_viewport, stageProjection);
    EXPECT_EQ(wordsOf(cache->canvas), pixels);
    EXPECT_EQ(wholeFrame(), shown) << "the stage shows them as before";

    // A projection of the clip's own, centred at (24, 24) in its space, is the one used:
    // the child shrinks towards (56, 56), by the focal length of that projection.
    auto* own = new Viewport3D();
    own->m_centreX = own->m_centreY = 24;
    clip->setPerspectiveProjection(own);
    clip->setModified(kNodeChanged);
    wholeFrame();
    const Viewport3D placed = *own;
    WatchedBitmap second(m_player.get(), m_gc.get(), 96, &m_characters);
    BitmapDrawRecord again;
    render::matrixIdentity(&again.matrix, render::MatrixForm::kFloat);
    again.matrix.tx = tw(32);
    again.matrix.ty = tw(32);
    ASSERT_EQ(SObject::drawIntoBitmap(&second.bitmap, nullptr, clip, again, render::SRECT{32, 96, 32, 96}, &error), 0);
    EXPECT_EQ(second.at(46, 50), 0xff2040e0u);
    EXPECT_EQ(second.at(54, 54), 0xff2040e0u);
    EXPECT_EQ(second.at(58, 57), 0u);
    EXPECT_EQ(own->m_scaledCentreX, placed.m_scaledCentreX) << "put back as the stage placed it";
    EXPECT_EQ(own->m_focalLength, placed.m_focalLength);
    EXPECT_EQ(childCache->transform3D->m_viewport, own);
}

TEST_F(SurfaceCacheTest, AFlattenedThreeDContainerDrawnIntoBitmapDataIsRenderedForTheBitmapAndAgainForTheStage)
{
    SObject* const box = addClip(10, 10, 16, 16, 0xd02020);
    SObject* const child = addClip(8, 8, 16, 16, 0x2040e0, box);
    box->makeSurface3D();
    child->makeSurface3D();
    place3D(child, float(32 * 20 / std::tan(kDefaultFieldOfView / 2)), 0);
    Surface* const cache = box->attr().cacheSurface;
    cache->filters.append(new BlurFilter());
    cache->stateFlags |= Surface::kStateFiltersChanged;
    const std::vector<uint32_t> shown = wholeFrame();
    ASSERT_EQ(cache->transform3D->m_projectionMode, Surface3D::kFlattened);

    WatchedBitmap target(m_player.get(), m_gc.get(), 96, &m_characters);
    BitmapDrawRecord record;
    render::matrixIdentity(&record.matrix, render::MatrixForm::kFloat);
    record.matrix.tx = tw(32);
    record.matrix.ty = tw(32);
    DrawErrorRecord error;
    ASSERT_EQ(SObject::drawIntoBitmap(&target.bitmap, nullptr, box, record, render::SRECT{32, 96, 32, 96}, &error), 0);
    // The container faces the viewer, its pushed-back child at half size about the
    // clip's centre, and both are blurred together.
    const auto alpha = [&target](int32_t x, int32_t y) { return target.at(x, y) >> 24; };
    const auto blue = [&target](int32_t x, int32_t y) {
        const uint32_t p = target.at(x, y);
        return (p >> 24) > 0x80 && (p & 0xff) > ((p >> 16) & 0xff);
    };
    EXPECT_EQ(target.at(40, 40), 0xffd02020u);
    EXPECT_GT(alpha(49, 40), 0u);
    EXPECT_LT(alpha(49, 40), 0xffu) << "the blur softens the edge";
    EXPECT_TRUE(blue(56, 56));
    EXPECT_TRUE(blue(53, 56));
    EXPECT_TRUE(blue(59, 56));
    EXPECT_FALSE(blue(49, 56));
    EXPECT_FALSE(blue(63, 56));
    // The changed area is the flattened picture's, the blur's reach included.
    const render::SRECT& changed = target.use.m_changedArea;
    EXPECT_EQ(changed.xmin, 31) << "the clip, one pixel wider as the Bitmap gathers it";
    EXPECT_GE(changed.xmax, 62);
    EXPECT_LE(changed.xmax, 68);
    EXPECT_GE(changed.ymax, 62);
    EXPECT_EQ(wholeFrame(), shown) << "the stage shows it as before";
}

TEST_F(SurfaceCacheTest, AScaledScaleNineClipKeepsItsCornersDrawnDirectlyCachedAndInThreeDAndIsHitWhereItShows)
{
    // A 30 x 20 red clip whose left margin (5 pixels) is blue, stretched to twice its
    // width: the margin keeps its 5 pixels, only the middle stretches.
    const auto gridClip = [this] {
        SObject* const node = addClip(10, 10, 30, 20, 0xd02020);
        GraphicsData* const data = node->graphics();
        data->beginFill(0x2040e0, 100, false);
        data->moveTo(0, 0, false);
        data->lineTo(tw(5), 0, true);
        data->lineTo(tw(5), tw(20), true);
        data->lineTo(0, tw(20), true);
        data->lineTo(0, 0, true);
        data->endFill();
        node->setScale9Grid(render::SRECT{tw(5), tw(25), tw(5), tw(15)});
        return node;
    };
    enum class Way { Direct, Cached, ThreeD };
    const struct {
        const char* name;
        Way way;
    } cases[] = {{"drawn directly", Way::Direct}, {"cached as a bitmap", Way::Cached}, {"placed in 3-D", Way::ThreeD}};
    for (const auto& c : cases) {
        SObject* const node = gridClip();
        if (c.way == Way::ThreeD) {
            node->makeSurface3D();
            Surface3D& layer = *node->attr().cacheSurface->transform3D;
            layer.m_matrix.m[0] *= 2;
            layer.m_decompositionValid = false;
        } else {
            render::matrixSetABCD(&node->matrix, 2, 0, 0, 1, tw(10), tw(10));
            if (c.way == Way::Cached)
                cacheOf(node);
        }
        wholeFrame();
        EXPECT_EQ(pixel(12, 20), 0xff2040e0u) << c.name;
        EXPECT_EQ(pixel(17, 20), 0xffd02020u) << c.name << ": the margin does not stretch";
        EXPECT_EQ(pixel(68, 20), 0xffd02020u) << c.name;
        EXPECT_EQ(pixel(72, 20), 0xffffffffu) << c.name;
        // It is hit where it shows.
        EXPECT_EQ(m_list->objectUnderPoint({11, 20}), node) << c.name;
        EXPECT_EQ(m_list->objectUnderPoint({69, 20}), node) << c.name;
        EXPECT_EQ(m_list->objectUnderPoint({72, 20}), nullptr) << c.name;
        if (c.way == Way::ThreeD) {
            const Surface3D& layer = *node->attr().cacheSurface->transform3D;
            EXPECT_DOUBLE_EQ(layer.m_inverseScaleX, 0.5);
            EXPECT_DOUBLE_EQ(layer.m_inverseScaleY, 1.0);
        }
        // Out of the way of the next case.
        node->flags &= ~kNodeVisible;
        node->setModified(kNodeChanged);
    }
}

} // namespace
} // namespace vello
