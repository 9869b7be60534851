// Cached surfaces frame by frame, each pair side by side in one run:
//
// - a frame of 50 cached, blur-filtered clips that each move by one whole pixel, beside
//   the same frame of the same clips with caching off (drawn directly, unfiltered): the
//   counter `vs_uncached` is our time over the uncached one's. Target: at most 0.3.
// - a blur-filtered 512 x 512 clip rendered again (its content changed), beside
//   `BlurFilter::apply` alone on the same pixels: the counter `vs_blur` is the re-render's
//   time over the filter's. Target: at most 1.2.
#include "player/bitmaps/BlurFilter.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/GraphicsData.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/host/CorePlayer.h"
#include "player/movie/CharacterLife.h"
#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/RRaster.h"
#include "testsupport/BuiltRamps.h"
#include "testsupport/HeapCanvas.h"

#include "DisplayHeap.h"

#include "bench/Loop.h"

#include "memory/SystemAlloc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using vello::SObject;
using vello::coreplayer::Surface;

constexpr int32_t kLevel = 4;

int32_t tw(double pixels)
{
    return int32_t(std::lround(pixels * 20));
}

using vello::test::HeapCanvas;

class CachePlayer final : public vello::CorePlayer {
public:
    using CorePlayer::CorePlayer;
    render::Canvas* createBitmapCanvas(void*, int32_t width, int32_t height, int32_t format, uint32_t flags) override
    {
        return new HeapCanvas(width, height, format, flags);
    }
};

struct StageProvider final : vello::CanvasProvider {
    render::Canvas* canvas() override { return stage; }
    render::IGPURenderInterface* renderInterface() override { return nullptr; }
    render::Canvas* stage = nullptr;
};

// A display list over a `size` x `size` stage at scale level 4 with clips of filled
// rectangles, cached and blurred or drawn directly, in the collector of `heap`.
class Stage {
public:
    Stage(benchsupport::DisplayHeap& heap, int32_t size)
        : m_heap(heap)
        , m_stage(size, size, render::kFormat32Alpha, 0)
    {
        m_player = std::make_unique<CachePlayer>(m_heap.gc.get());
        m_player->version().setCurrentSwfVersion(10);
        m_list = vello::DisplayList::create(nullptr, m_heap.gc.get());
        m_list->player = m_player.get();
        m_list->createRoot(m_heap.gc.get());
        m_list->stageSurface->scaleLevel = kLevel;
        m_list->stageSurface->updateBounds();
        m_provider.stage = &m_stage;
        m_list->setCanvasProvider(&m_provider);
        m_list->stageRaster = m_list->stageSurface->raster();
        m_list->stageRaster->m_rampSource = &m_ramps;
        std::fill(std::begin(m_list->background), std::end(m_list->background), uint8_t(0xff));
        render::matrixIdentity(&m_list->baseTransform.matrix, render::MatrixForm::kFloat);
        render::matrixSetABCD(&m_list->baseTransform.matrix, double(kLevel) / 20, 0, 0, double(kLevel) / 20, 0, 0);
        m_sprite = vello::allocCharacter(1, nullptr);
        m_sprite->type = vello::CharacterType::Sprite;
        m_player->render().m_hasCachedSurfaces = true;
    }
    ~Stage()
    {
        for (SObject* node : m_nodes)
            node->setGraphicsData(nullptr);
        m_list->setCanvasProvider(nullptr);
        delete m_list;
        vello::setNumberToText(nullptr);
        m_player.reset();
        Gelmo::systemFree(m_sprite);
    }

    SObject* addClip(double x, double y, double w, double h, uint32_t rgb, bool cachedAndBlurred)
    {
        auto* node = new (m_heap.gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        node->setCharacter(m_sprite);
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFloat);
        node->matrix.tx = tw(x);
        node->matrix.ty = tw(y);
        node->flags |= vello::kNodeVisible;
        SObject* const up = m_list->root.value();
        node->parent = up;
        node->nextSibling = up->firstChild.value();
        up->firstChild = node;
        node->setSubtreeDisplayList(m_list);
        node->setSurface(m_list->stageSurface);
        auto* data = new vello::GraphicsData(node);
        node->setGraphicsData(data);
        data->beginFill(rgb, 100, false);
        data->moveTo(0, 0, false);
        data->lineTo(tw(w), 0, true);
        data->lineTo(tw(w), tw(h), true);
        data->lineTo(0, tw(h), true);
        data->lineTo(0, 0, true);
        // A second shape inside, so that a render has edges to cross.
        data->beginFill(rgb ^ 0x00ffffff, 100, false);
        data->moveTo(tw(w / 4), tw(h / 4), false);
        data->lineTo(tw(w * 3 / 4), tw(h / 4), true);
        data->lineTo(tw(w / 2), tw(h * 3 / 4), true);
        data->lineTo(tw(w / 4), tw(h / 4), true);
        data->endFill();
        if (cachedAndBlurred) {
            Surface* const cache = vello::DisplayList::ensureCacheSurface(m_player.get(), node);
            cache->settings.flags |= Surface::kCacheAsBitmap;
            cache->newFlag = 1;
            cache->filters.append(new vello::BlurFilter());
            cache->stateFlags |= Surface::kStateFiltersChanged;
        }
        node->setModified(vello::kNodeChanged);
        m_nodes.push_back(node);
        return node;
    }
    void frame() { m_list->updateScreen(); }
    const std::vector<SObject*>& nodes() const { return m_nodes; }
    CachePlayer* player() { return m_player.get(); }

private:
    benchsupport::DisplayHeap& m_heap;
    HeapCanvas m_stage;
    std::unique_ptr<CachePlayer> m_player;
    StageProvider m_provider;
    vello::test::BuiltRamps m_ramps;
    vello::DisplayList* m_list = nullptr;
    vello::SCharacter* m_sprite = nullptr;
    std::vector<SObject*> m_nodes;
};

constexpr int32_t kClips = 50;

void build50(Stage& stage, bool cached)
{
    for (int32_t i = 0; i < kClips; ++i)
        stage.addClip(20 + (i % 10) * 90, 20 + (i / 10) * 90, 60, 60, 0xff000000u | uint32_t(i * 0x050307), cached);
    stage.frame();
}

// Every clip one pixel to the right, then back on the next frame.
void moveAll(Stage& stage, int32_t& step)
{
    const int32_t dx = (step++ & 1) ? -tw(1) : tw(1);
    for (SObject* node : stage.nodes()) {
        node->matrix.tx += dx;
        node->setModified(vello::kNodeChanged);
    }
    stage.frame();
}

void BM_FiftyCachedClipsMovedVersusUncached(benchmark::State& state)
{
    benchsupport::DisplayHeap heap;
    Stage cached(heap, 960);
    Stage direct(heap, 960);
    build50(cached, true);
    build50(direct, false);
    int32_t cachedStep = 0;
    int32_t directStep = 0;
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state, [&] { moveAll(cached, cachedStep); }, [&] { moveAll(direct, directStep); });
    state.counters["vs_uncached"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
}
BENCHMARK(BM_FiftyCachedClipsMovedVersusUncached)->UseManualTime();

void BM_BlurredClipRenderedAgainVersusBlur(benchmark::State& state)
{
    constexpr int32_t kSide = 512;
    benchsupport::DisplayHeap heap;
    Stage stage(heap, kSide + 64);
    SObject* const clip = stage.addClip(16, 16, kSide, kSide, 0xffd02020u, true);
    stage.frame();
    Surface* const cache = clip->attr().cacheSurface;
    // The blur alone over the same cache pixels into a canvas of the filter's size.
    const render::SRECT sourceRect{0, cache->cacheWidth, 0, cache->cacheHeight};
    vello::BlurFilter blur;
    render::SRECT destRect;
    blur.computeBounds(sourceRect, sourceRect, &destRect, 1, vello::FilterScale{});
    HeapCanvas source(cache->cacheWidth, cache->cacheHeight, render::kFormat32Alpha, 0);
    if (cache->canvas)
        source.words.assign(static_cast<HeapCanvas*>(cache->canvas)->words.begin(),
                            static_cast<HeapCanvas*>(cache->canvas)->words.begin()
                                + std::min(source.words.size(), static_cast<HeapCanvas*>(cache->canvas)->words.size()));
    HeapCanvas blurred(destRect.xmax - destRect.xmin, destRect.ymax - destRect.ymin, render::kFormat32Alpha, 0);
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state,
        [&] {
            cache->invalidateWhole();
            clip->setModified(vello::kNodeChanged);
            stage.frame();
        },
        [&] {
            benchmark::DoNotOptimize(blur.apply(stage.player(), &source, sourceRect, &blurred, destRect, sourceRect,
                                                vello::FilterScale{}));
        });
    state.counters["vs_blur"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
    state.counters["renders"] = double(cache->renderCount);
}
BENCHMARK(BM_BlurredClipRenderedAgainVersusBlur)->UseManualTime();

} // namespace
