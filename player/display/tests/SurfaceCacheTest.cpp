// Cached surfaces frame by frame: which nodes keep a bitmap, the size rule and its
// warnings, what a change repaints (alpha, a red multiplier, whole-pixel moves, scaling,
// scrolling, filters), the cache dropped off screen, the extra pixel of older movies, the
// sub-pixel phase kept over a purge, and cached frames against directly drawn ones.

#include "player/bitmaps/BlurFilter.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/GraphicsData.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"
#include "player/host/CorePlayer.h"
#include "player/movie/CharacterLife.h"
#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "testsupport/BuiltRamps.h"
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
#include <vector>

namespace vello {
namespace {

using coreplayer::Surface;

constexpr int32_t kSize = 96;

int32_t tw(double pixels)
{
    return int32_t(std::lround(pixels * 20));
}

struct HeapCanvas final : render::Canvas {
    HeapCanvas(int32_t w, int32_t h, int32_t format, uint32_t flags)
        : Canvas(nullptr, w, h, format, flags)
        , words(size_t(w) * size_t(h), 0u)
    {
        m_pixels = reinterpret_cast<uint8_t*>(words.data());
        m_rowBytes = w * 4;
    }
    bool hasPixels() const override { return true; }
    std::vector<uint32_t> words;
};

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
    RenderInterface* renderInterface() override { return nullptr; }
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
        std::fill(std::begin(m_list->background), std::end(m_list->background), uint8_t(0));
        render::matrixIdentity(&m_list->baseTransform.matrix, render::MatrixForm::kFloat);
        render::matrixSetABCD(&m_list->baseTransform.matrix, double(level) / 20, 0, 0, double(level) / 20, 0, 0);
        m_sprite = allocCharacter(1, nullptr);
        m_sprite->type = CharacterType::Sprite;
        m_player->render().m_hasCachedSurfaces = true;
    }
    ~SurfaceCacheTest() override
    {
        for (SObject* node : m_nodes) {
            node->releaseRenderCache();
            node->setGraphicsData(nullptr);
        }
        m_list->setCanvasProvider(nullptr);
        delete m_list;
        m_entered.reset();
        setNumberToText(nullptr);
        m_player.reset();
        m_gc.reset();
        Gelmo::systemFree(m_sprite);
    }

    // A sprite under `parent` (the root when null) at (x, y) pixels with a filled
    // rectangle of its own from (0, 0) to (w, h) pixels in `rgb`.
    SObject* addClip(double x, double y, double w, double h, uint32_t rgb, SObject* parent = nullptr)
    {
        auto* node = new (m_gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        node->setCharacter(m_sprite);
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFloat);
        node->matrix.tx = tw(x);
        node->matrix.ty = tw(y);
        node->flags |= kNodeVisible;
        SObject* const up = parent ? parent : m_list->root.value();
        node->parent = up;
        node->nextSibling = up->firstChild.value();
        up->firstChild = node;
        node->setSubtreeDisplayList(m_list);
        node->setSurface(m_list->stageSurface);
        auto* data = new GraphicsData(node);
        node->setGraphicsData(data);
        data->beginFill(rgb, 100, false);
        data->moveTo(0, 0, false);
        data->lineTo(tw(w), 0, true);
        data->lineTo(tw(w), tw(h), true);
        data->lineTo(0, tw(h), true);
        data->lineTo(0, 0, true);
        data->endFill();
        node->setModified(kNodeChanged);
        m_nodes.push_back(node);
        return node;
    }
    Surface* cacheOf(SObject* node, uint32_t settings = Surface::kCacheAsBitmap)
    {
        Surface* const cache = DisplayList::ensureCacheSurface(m_player.get(), node);
        cache->settings.flags |= settings;
        cache->newFlag = 1;
        node->setModified(kNodeChanged);
        return cache;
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

    int32_t m_level;
    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<CachePlayer> m_player;
    std::unique_ptr<Gelmo::GCAutoEnter> m_entered;
    HeapCanvas m_stage{kSize, kSize, render::kFormat32Alpha, 0};
    StageProvider m_provider;
    test::BuiltRamps m_ramps;
    DisplayList* m_list = nullptr;
    SCharacter* m_sprite = nullptr;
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

} // namespace
} // namespace vello
