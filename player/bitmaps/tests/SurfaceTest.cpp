// Cached surfaces: construction values, the surface a node draws into, and the cache
// items of their canvases with their purge refusals.

#include "player/display/Surface.h"
#include "player/bitmaps/tests/BitmapTestSupport.h"

#include "player/core/VelloString.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

using coreplayer::Surface;
using coreplayer::SurfaceSettings;
using test::HeapCanvas;

class SurfaceTest : public test::ProcessHeapTest {
protected:
    SurfaceTest()
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_player = std::make_unique<CorePlayer>(m_gc.get());
        m_entered = std::make_unique<Gelmo::GCAutoEnter>(m_gc.get());
    }
    ~SurfaceTest() override
    {
        m_entered.reset();
        setNumberToText(nullptr);
        m_player.reset();
        m_gc.reset();
    }

    BitmapCache& cache() { return m_player->render().bitmapStoreCache(); }

    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<CorePlayer> m_player;
    std::unique_ptr<Gelmo::GCAutoEnter> m_entered;
};

TEST_F(SurfaceTest, ConstructionValues)
{
    SurfaceSettings initial;
    initial.flags = Surface::kScrollRect;
    initial.scrollWidth = 400;
    Surface* const surface = Surface::construct(nullptr, m_player.get(), &initial);
    EXPECT_EQ(surface->refCount(), 1);
    EXPECT_EQ(surface->cacheWidth, -1);
    EXPECT_EQ(surface->cacheHeight, -1);
    EXPECT_EQ(surface->allocatedWidth, -1);
    EXPECT_EQ(surface->allocatedFilterHeight, -1);
    EXPECT_EQ(surface->pendingScrollX, 0);
    EXPECT_EQ(surface->pixelKind, 9);
    EXPECT_EQ(surface->newFlag, 1) << "settings changed";
    EXPECT_FALSE(surface->active);
    EXPECT_EQ(surface->stateFlags, 0u);
    EXPECT_TRUE(render::rectIsEmpty(surface->cacheRect));
    EXPECT_TRUE(render::rectIsEmpty(surface->filterRect));
    for (const render::MATRIX* matrix : {&surface->renderMatrix, &surface->correctionMatrix, &surface->scrollMatrix}) {
        EXPECT_EQ(matrix->flags, render::MATRIX::kFloatForm) << "the player uses SWF 8 features";
        EXPECT_EQ(matrix->_fp.a, 1.0f);
        EXPECT_EQ(matrix->_fp.d, 1.0f);
        EXPECT_EQ(matrix->tx, 0);
    }
    EXPECT_EQ(surface->bakedColorTransform.flags, 0u);
    EXPECT_EQ(surface->compositeColorTransform.alphaMultiplier, 256);
    EXPECT_EQ(surface->settings.flags, Surface::kScrollRect);
    EXPECT_EQ(surface->appliedSettings.scrollWidth, 400);
    surface->release();

    // A player drawing through the GPU window marks the surface for 32-bit caches; older
    // movies get 16.16 matrices.
    m_player->setRenderMode(Surface::kGpuWindowMode);
    m_player->version().setRootSwfVersion(7);
    m_player->version().setCurrentSwfVersion(7);
    Surface* const gpu = Surface::construct(nullptr, m_player.get(), nullptr);
    EXPECT_EQ(gpu->stateFlags, Surface::kStateGpuWindow);
    EXPECT_EQ(gpu->settings.flags, 0u);
    EXPECT_EQ(gpu->lastRenderMatrix.flags, render::MATRIX::kFixedForm);
    EXPECT_EQ(gpu->lastRenderMatrix._fixed.a, 0x10000);
    gpu->release();
}

TEST_F(SurfaceTest, DestructionUnlocksAndReleasesCanvasesAndTarget)
{
    std::vector<std::string> log;
    Surface* const target = Surface::construct(nullptr, m_player.get(), nullptr);
    Surface* const surface = Surface::construct(nullptr, m_player.get(), nullptr);
    surface->setTargetSurface(target);
    EXPECT_EQ(target->refCount(), 2);
    surface->canvas = new HeapCanvas(4, 4, render::kFormat32Alpha, &log);
    surface->filterCanvas = new HeapCanvas(6, 6, render::kFormat32Alpha, &log);
    ASSERT_TRUE(surface->canvas->lock(nullptr));
    ASSERT_TRUE(surface->filterCanvas->lock(nullptr));
    surface->stateFlags |= Surface::kStateCacheCanvasLocked | Surface::kStateFilterCanvasLocked;
    surface->release();
    EXPECT_EQ(log, (std::vector<std::string>{"deleted", "deleted"}));
    EXPECT_EQ(target->refCount(), 1);

    // A borrowed canvas stays with its owner.
    HeapCanvas borrowed(2, 2, render::kFormat32Alpha, &log);
    target->canvas = &borrowed;
    target->sharedCanvas = true;
    target->release();
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(SurfaceTest, NodesDrawIntoTheirActiveWantedCacheSurface)
{
    SObject* const node = new (m_gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
    node->setCharacter(nullptr);
    Surface* const parentSurface = Surface::construct(nullptr, m_player.get(), nullptr);
    Surface* const cacheSurface = Surface::construct(nullptr, m_player.get(), nullptr);
    node->setSurface(parentSurface);
    EXPECT_EQ(node->drawSurface(), parentSurface) << "no cache surface";
    node->setTransformRecord(cacheSurface);

    struct Case {
        uint32_t settings;
        bool active;
        int32_t suppress;
        bool drawsIntoCache;
    };
    const Case cases[] = {
        {Surface::kCacheAsBitmap, true, 0, true},       {Surface::kOpaqueBackground, true, 0, true},
        {Surface::kScrollRect, true, 0, true},          {Surface::kFiltersPresent, true, 0, true},
        {Surface::kThreeD, true, 0, true},              {Surface::kCacheAsBitmap, false, 0, false},
        {0x01 | 0x40, true, 0, false},                  {0, true, 0, false},
        {Surface::kCacheAsBitmap, true, 1, false},
    };
    for (const Case& c : cases) {
        cacheSurface->settings.flags = c.settings;
        cacheSurface->active = c.active;
        node->setCacheSuppressCount(c.suppress);
        EXPECT_EQ(node->wantsCacheSurface(), c.settings & 0x3e && c.suppress == 0) << c.settings;
        EXPECT_EQ(node->drawSurface(), c.drawsIntoCache ? cacheSurface : parentSurface)
            << "settings " << c.settings << " active " << c.active << " suppress " << c.suppress;
    }
    node->setTransformRecord(nullptr);
    node->setSurface(nullptr);
    cacheSurface->release();
    parentSurface->release();
}

TEST_F(SurfaceTest, CanvasItemsCountTheirKindsAndRefusePurgesWhileNeeded)
{
    Surface* const surface = Surface::construct(nullptr, m_player.get(), nullptr);
    auto* cacheCanvas = new HeapCanvas(10, 5);
    auto* filterCanvas = new HeapCanvas(4, 4);
    surface->canvas = cacheCanvas;
    surface->filterCanvas = filterCanvas;
    SurfaceBitmapCacheItem* const cacheItem =
        SurfaceBitmapCacheItem::attach(m_player.get(), surface, cacheCanvas, 6, BitmapCacheItem::kCacheCanvas);
    SurfaceBitmapCacheItem* const filterItem =
        SurfaceBitmapCacheItem::attach(m_player.get(), surface, filterCanvas, 6, BitmapCacheItem::kFilterCanvas);
    EXPECT_EQ(cache().totalSize[12], 200u);
    EXPECT_EQ(cache().totalSize[5], 64u);
    EXPECT_EQ(cache().totalCount[12], 1u);
    EXPECT_EQ(cache().totalSize[0], 264u);

    struct Refusal {
        const char* what;
        bool busy;
        int32_t characterType;
        uint32_t state;
        bool cacheMayGo;
        bool filterMayGo;
    };
    const Refusal refusals[] = {
        {"free", false, 6, 0, true, true},
        {"busy", true, 6, 0, false, false},
        {"text", false, 4, 0, false, false},
        {"edit text", false, 9, 0, false, false},
        {"text line", false, 14, 0, false, false},
        {"cache canvas held", false, 6, Surface::kStateCacheCanvasLocked, false, true},
        {"hosts 3-D", false, 6, Surface::kStateHosts3D, false, true},
        {"filter canvas held", false, 6, Surface::kStateFilterCanvasLocked, true, false},
    };
    for (const Refusal& r : refusals) {
        surface->m_busy = r.busy;
        surface->stateFlags = r.state;
        cacheItem->m_characterType = filterItem->m_characterType = r.characterType;
        EXPECT_EQ(cacheItem->canFree(), r.cacheMayGo) << r.what;
        EXPECT_EQ(filterItem->canFree(), r.filterMayGo) << r.what;
    }

    // A purge while the filter canvas is held takes only the cache canvas.
    EXPECT_FALSE(surface->m_keepPhase);
    EXPECT_EQ(cache().purge(), 200u);
    EXPECT_EQ(surface->canvas, nullptr);
    EXPECT_EQ(surface->filterCanvas, filterCanvas);
    EXPECT_TRUE(surface->m_keepPhase) << "the next render keeps the sub-pixel phase";
    EXPECT_EQ(cache().totalCount[12], 0u);
    EXPECT_EQ(cache().totalSize[0], 64u);

    // The filter canvas leaves the totals with the surface.
    surface->stateFlags = 0;
    surface->release();
    EXPECT_EQ(cache().totalSize[0], 0u);
    EXPECT_EQ(cache().bmHead, nullptr);
}

TEST_F(SurfaceTest, CounterItemsOnlyCount)
{
    auto* canvas = new HeapCanvas(8, 2);
    BitmapCacheCounterItem* const item = BitmapCacheCounterItem::attachToCanvas(m_player.get(), canvas, 3);
    EXPECT_EQ(item->kind(), 3);
    EXPECT_EQ(cache().totalSize[3], 64u);
    EXPECT_EQ(cache().totalCount[3], 1u);
    EXPECT_FALSE(item->canFree());
    EXPECT_EQ(cache().purge(), 0u);
    EXPECT_EQ(cache().freeBytes(1), 0u);
    EXPECT_EQ(cache().totalSize[3], 64u) << "never purged";
    delete canvas;
    EXPECT_EQ(cache().totalSize[3], 0u);
    EXPECT_EQ(cache().totalCount[3], 0u);
}

} // namespace
} // namespace vello
