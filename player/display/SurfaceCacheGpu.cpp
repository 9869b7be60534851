// The GPU branch of cached surfaces: a cached or filtered node's content is rendered into
// a GPU render target of the cache's size, which is then drawn into the frame's target as
// a textured rectangle, through the GPU filters when the node has filters (the filter
// canvas of the software path is not used: the filters draw straight into the target).
#include "player/display/SObject.h"
#include "player/display/Scale9Map.h"

#include "player/bitmaps/GpuFilterRecord.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"

#include "render/gpu/GPUDrawTypes.h"
#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/OpenGLES2Canvas.h"
#include "render/software/RRaster.h"

#include <algorithm>

namespace vello {

using render::SRECT;

namespace {

// The cache canvas on the GPU: an offscreen render target, drawn in the render
// interface's offscreen framebuffer and copied back into its texture by the dirty
// rectangle when the pass leaves it, so that it is sampled as any texture is.
constexpr uint32_t kGpuCacheCanvasFlags =
    render::OpenGLES2Canvas::kGpuOnly | render::OpenGLES2Canvas::kFramebufferTarget;

bool keepsGpuBitmap(const coreplayer::Surface& cache)
{
    return (cache.settings.flags & coreplayer::Surface::kKeepsBitmap) && !cache.transform3D;
}

// The frame's pass goes on in `stage` over `view`. An offscreen target (a cache drawing
// this cache inside it) shares the render interface's offscreen framebuffer, which now
// holds this cache's pixels: its own drawing so far, copied back into its texture when
// the pass left it, is drawn into the framebuffer again.
void resumeTarget(render::IGPURenderInterface& gpu, render::OpenGLES2CompositingCanvas& stage, const SRECT& view,
                  int32_t coordinateScale)
{
    gpu.beginRender(&stage, view.xmin, view.ymin, view.xmax, view.ymax);
    gpu.setCoordinateScale(coordinateScale);
    if (!(stage.flags() & render::OpenGLES2Canvas::kGpuOnly))
        return;
    gpu.clear(0, true, false, false);
    render::GPUDrawParameters parameters;
    if (gpu.prepareCanvasRegion(&stage, view, view, &parameters))
        gpu.drawUnitQuad();
}

} // namespace

bool SObject::drawsCachedOnGpu(const render::IGPURenderInterface& gpu) const
{
    // Drawing into the cache's target leaves the frame's stencil levels behind, so a node
    // under a mask, or with one of its own, draws straight.
    const coreplayer::Surface* const cache = attr().cacheSurface.get();
    return cache && keepsGpuBitmap(*cache) && !has3DMatrix() && gpu.getMaskDepth() == 0 && !attr().mask.value();
}

bool SObject::renderCacheSurfaceGpu(render::IGPURenderInterface& gpu, render::RRaster* targetRaster,
                                    const TransformBlock& record)
{
    using coreplayer::Surface;
    Surface* const cache = attr().cacheSurface.get();
    DisplayHost* const owner = player();
    if (!cache || !owner || !getDisplayList() || !targetRaster)
        return false;
    cache->m_renderAborted = false;
    if (!cache->active || !keepsGpuBitmap(*cache) || cache->cacheWidth <= 0 || cache->cacheHeight <= 0
        || !render::rectTestOverlap(cache->filterRect, targetRaster->m_gridClip))
        return true;
    auto* const stage = dynamic_cast<render::OpenGLES2CompositingCanvas*>(targetRaster->m_canvas);
    if (!stage)
        return false;
    cache->m_busy = true;
    const auto abort = [cache] {
        cache->m_renderAborted = true;
        cache->m_busy = false;
        return false;
    };
    // GPU caches are 32-bit with alpha whatever the background.
    cache->stateFlags |= Surface::kStateGpuWindow;
    if (!cache->allocateCanvases(characterType, true, false, kGpuCacheCanvasFlags, 0))
        return abort();
    auto* const target = dynamic_cast<render::OpenGLES2CompositingCanvas*>(cache->canvas);
    if (!target)
        return abort();
    if (cache->pendingScrollX != 0 || cache->pendingScrollY != 0) {
        // A scroll redraws everything: the texture's pixels are not moved.
        cache->pendingScrollX = cache->pendingScrollY = 0;
        cache->dirtyCount = 0;
        cache->invalidateRect(cache->bounds, true);
    }

    const int32_t s = std::max(cache->scaleLevel, 1);
    render::RRaster* const raster = cache->raster();
    SRECT pixels{0, 0, 0, 0};
    for (int32_t i = 0; i < cache->dirtyCount; ++i) {
        const SRECT& r = cache->dirtyRects[i];
        const SRECT p{std::max(r.xmin / s, 0), std::min((r.xmax + s - 1) / s, cache->cacheWidth),
                      std::max(r.ymin / s, 0), std::min((r.ymax + s - 1) / s, cache->cacheHeight)};
        if (!rectHasArea(p))
            continue;
        pixels = rectHasArea(pixels) ? SRECT{std::min(pixels.xmin, p.xmin), std::max(pixels.xmax, p.xmax),
                                             std::min(pixels.ymin, p.ymin), std::max(pixels.ymax, p.ymax)}
                                     : p;
    }
    if (rectHasArea(pixels) && raster) {
        ScopedTransformBlock state;
        TransformBlock::setIdentity(&state.block(), render::matrixFormFor(owner->useSwf8Features()));
        state->matrix = record.matrix;
        state->matrix.tx += cache->cacheOffsetMatrix.tx;
        state->matrix.ty += cache->cacheOffsetMatrix.ty;
        state->colorTransform = cache->filters.isEmpty() ? cache->bakedColorTransform : render::ColorTransform{};
        cache->alignToPhase(state->matrix);
        const int32_t stageScale = gpu.getCoordinateScale();
        const SRECT view = targetRaster->m_pixelClip;
        if (!gpu.beginRender(target, pixels.xmin, pixels.ymin, pixels.xmax, pixels.ymax)) {
            resumeTarget(gpu, *stage, view, stageScale);
            return abort();
        }
        gpu.setCoordinateScale(s);
        raster->setCanvas(target, &pixels, s, owner->version().currentSwfVersion(), owner->useSwf8Features());
        raster->resetBuckets();
        const bool opaque = cache->settings.flags & Surface::kOpaqueBackground;
        const uint32_t background = 0xff000000u | uint32_t(cache->settings.backgroundRed) << 16
            | uint32_t(cache->settings.backgroundGreen) << 8 | cache->settings.backgroundBlue;
        gpu.clear(opaque ? background : 0u, true, true, true);
        Scale9Map grid;
        ScopedTransformBlock gridState;
        render(raster, state.block(), nullptr, nullptr, cacheScale9For(this, state.block(), &grid, &gridState.block()),
               false);
        raster->resetBuckets();
        ++cache->renderCount;
        resumeTarget(gpu, *stage, view, stageScale);
    }
    render::rectSetEmpty(&cache->dirtyUnion);
    cache->dirtyCount = 0;
    cache->stateFlags &= ~Surface::kStateFiltersChanged;
    cache->m_busy = false;
    return true;
}

bool SObject::drawCachedGpu(render::IGPURenderInterface& gpu, render::RRaster* targetRaster, TransformBlock& record)
{
    using coreplayer::Surface;
    Surface* const cache = attr().cacheSurface.get();
    if (!cache || !cache->active || !targetRaster || !drawsCachedOnGpu(gpu))
        return false;
    if (!renderCacheSurfaceGpu(gpu, targetRaster, record) || cache->m_renderAborted)
        return false;
    if (!(flags & kNodeVisible))
        return true;
    if (!render::rectTestOverlap(cache->filterRect, targetRaster->m_gridClip) || cache->cacheWidth <= 0
        || cache->cacheHeight <= 0 || !cache->canvas)
        return true;
    cache->m_busy = true;
    const int32_t s = std::max(cache->scaleLevel, 1);
    const SRECT source{0, cache->cacheWidth, 0, cache->cacheHeight};
    const SRECT dest{cache->cacheRect.xmin / s, cache->cacheRect.xmin / s + cache->cacheWidth,
                     cache->cacheRect.ymin / s, cache->cacheRect.ymin / s + cache->cacheHeight};
    render::GPUDrawParameters parameters;
    parameters.colorTransform = cache->compositeColorTransform;
    bool drawn = false;
    if (!cache->filters.isEmpty()) {
        // The baked transform comes after the filters, as the software path applies it to
        // the filtered bitmap.
        render::ColorTransform colour = cache->bakedColorTransform;
        combineColorTransform(&colour, cache->compositeColorTransform);
        parameters.colorTransform = colour;
        GpuFilterChain chain(cache->filters);
        if (!chain.empty()) {
            double scaleX = 1;
            double scaleY = 1;
            cache->stageScale(&scaleX, &scaleY);
            const float scale[2] = {float(scaleX), float(scaleY)};
            gpu.applyFilters(cache->canvas, source, dest, &chain.list, &parameters, scale);
            drawn = true;
        }
    }
    if (!drawn && gpu.prepareCanvasRegion(cache->canvas, source, dest, &parameters))
        gpu.drawUnitQuad();
    cache->m_busy = false;
    return true;
}

} // namespace vello
