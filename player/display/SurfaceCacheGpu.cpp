// The GPU branch of cached surfaces: a cached or filtered node's content is rendered into
// a GPU render target of the cache's size, which is then drawn into the frame's target as
// a textured rectangle, through the GPU filters when the node has filters (the filter
// canvas of the software path is not used: the filters draw straight into the target).
#include "player/display/SObject.h"
#include "player/display/Scale9Map.h"

#include "player/bitmaps/GpuFilterRecord.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"

#include "render/gpu/GPUDrawTypes.h"
#include "render/gpu/GPUStyles.h"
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

// A flat cache that keeps its bitmap; under a matrix of its own only without filters,
// which the GPU filters do not draw through a matrix.
bool keepsGpuBitmap(const SObject& node, const coreplayer::Surface& cache)
{
    return (cache.settings.flags & coreplayer::Surface::kKeepsBitmap) && !cache.transform3D
        && (!node.cacheMatrixIfCached() || cache.filters.isEmpty());
}

// A target drawn in the render interface's shared offscreen framebuffer, which every
// cache's pass draws in too.
bool sharesOffscreen(const render::Canvas* target)
{
    return target && (target->flags() & render::OpenGLES2Canvas::kGpuOnly);
}

uint32_t backgroundOf(const coreplayer::Surface& cache)
{
    return 0xff000000u | uint32_t(cache.settings.backgroundRed) << 16 | uint32_t(cache.settings.backgroundGreen) << 8
        | cache.settings.backgroundBlue;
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

namespace coreplayer {

void Surface::gpuClearRect(render::IGPURenderInterface& gpu, const SRECT& pixels)
{
    if (rectHasArea(pixels))
        gpu.fillSolidRect(pixels, 0);
}

void Surface::applyBitmapMaskGpu(render::IGPURenderInterface& gpu, const Surface& mask, bool atOrigin,
                                 const SRECT& area)
{
    const SRECT pixels{std::max(area.xmin, 0), std::min(area.xmax, cacheWidth), std::max(area.ymin, 0),
                       std::min(area.ymax, cacheHeight)};
    if (!rectHasArea(pixels))
        return;
    const int32_t s = std::max(scaleLevel, 1);
    // The mask's bitmap in this cache's pixels.
    const int32_t dx = mask.filterOriginX / s - (atOrigin ? 0 : cacheOriginX / s);
    const int32_t dy = mask.filterOriginY / s - (atOrigin ? 0 : cacheOriginY / s);
    SRECT overlap{dx, dx + mask.filterWidth, dy, dy + mask.filterHeight};
    render::rectIntersect(overlap, pixels, &overlap);
    const SRECT inMask{overlap.xmin - dx, overlap.xmax - dx, overlap.ymin - dy, overlap.ymax - dy};
    if (!mask.canvas || !rectHasArea(overlap) || !gpu.maskCanvasRegion(mask.canvas, inMask, overlap)) {
        gpuClearRect(gpu, pixels);
        return;
    }
    // The strips around the overlap: above, below, left and right.
    gpuClearRect(gpu, SRECT{pixels.xmin, pixels.xmax, pixels.ymin, overlap.ymin});
    gpuClearRect(gpu, SRECT{pixels.xmin, pixels.xmax, overlap.ymax, pixels.ymax});
    gpuClearRect(gpu, SRECT{pixels.xmin, overlap.xmin, overlap.ymin, overlap.ymax});
    gpuClearRect(gpu, SRECT{overlap.xmax, pixels.xmax, overlap.ymin, overlap.ymax});
}

} // namespace coreplayer

bool SObject::drawsCachedOnGpu(const render::IGPURenderInterface& gpu, const render::Canvas* target) const
{
    const coreplayer::Surface* const cache = attr().cacheSurface.get();
    if (!cache || !keepsGpuBitmap(*this, *cache) || has3DMatrix())
        return false;
    const bool stencilled = gpu.getMaskDepth() > 0 || (attr().mask.value() && !gpuBitmapMask());
    return !stencilled || !sharesOffscreen(target);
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
    const bool ownMatrix = cacheMatrixIfCached() != nullptr;
    // A mask is rendered for the node it cuts, and a cache under a matrix of its own
    // wherever it is drawn out.
    if (!cache->active || !keepsGpuBitmap(*this, *cache) || cache->cacheWidth <= 0 || cache->cacheHeight <= 0
        || (!(flags & kNodeIsMask) && !ownMatrix && !render::rectTestOverlap(cache->filterRect, targetRaster->m_gridClip)))
        return true;
    auto* const stage = dynamic_cast<render::OpenGLES2CompositingCanvas*>(targetRaster->m_canvas);
    if (!stage)
        return false;
    // A cached mask cuts the cache by its bitmap, in the cache's target.
    Surface* const cut = gpuBitmapMask();
    const bool atOrigin = prepareBitmapMask(cut, targetRaster, &gpu);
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
        if (ownMatrix) {
            state->matrix = cache->renderMatrix;
        } else {
            state->matrix = record.matrix;
            state->matrix.tx += cache->cacheOffsetMatrix.tx;
            state->matrix.ty += cache->cacheOffsetMatrix.ty;
        }
        state->colorTransform = cache->filters.isEmpty() ? cache->bakedColorTransform : render::ColorTransform{};
        cache->alignToPhase(state->matrix);
        const int32_t stageScale = gpu.getCoordinateScale();
        const SRECT view = targetRaster->m_pixelClip;
        // The frame's mask levels stay with its target; the cache's own masks start over.
        gpu.setMasksAside();
        if (!gpu.beginRender(target, pixels.xmin, pixels.ymin, pixels.xmax, pixels.ymax)) {
            resumeTarget(gpu, *stage, view, stageScale);
            gpu.takeMasksUp();
            return abort();
        }
        gpu.setCoordinateScale(s);
        raster->setCanvas(target, &pixels, s, owner->version().currentSwfVersion(), owner->useSwf8Features());
        raster->resetBuckets();
        const bool opaque = cache->settings.flags & Surface::kOpaqueBackground;
        const bool turnedBackground = cache->hasTurnedBackground();
        gpu.clear(opaque && !turnedBackground ? backgroundOf(*cache) : 0u, true, true, true);
        // The turned scroll rectangle in object space, the scroll position undone: the
        // background's shape and the content's clip, a first stencil level of the pass.
        const bool turnedScroll = cache->scrollsTurned();
        render::GPUDrawParameters shape;
        shape.matrix = state->matrix;
        shape.matrix.tx += cache->scrollMatrix.tx;
        shape.matrix.ty += cache->scrollMatrix.ty;
        const auto fillShown = [&](uint32_t argb) {
            render::GPUSolidFillStyle fill;
            fill.setColor(argb);
            if (gpu.prepareFill(&shape, nullptr, &fill, false, 0, 0, 0, nullptr, false))
                gpu.fillRect(0, 0, float(cache->settings.scrollWidth), float(cache->settings.scrollHeight));
        };
        if (turnedBackground)
            fillShown(backgroundOf(*cache));
        if (turnedScroll) {
            gpu.beginMask();
            fillShown(0xff000000u);
            gpu.endMask();
        }
        // Device-font fields draw into the cache's target where the frame would show them,
        // moved by the cache's offset: the cache lies at minus it in the frame, in whole
        // pixels. Under a matrix of its own the cache has no such place: they draw nothing.
        TextTarget text;
        text.canvas = target;
        text.origin = render::SPOINT{-(cache->cacheOffsetMatrix.tx / s) * s, -(cache->cacheOffsetMatrix.ty / s) * s};
        Scale9Map grid;
        ScopedTransformBlock gridState;
        render(raster, state.block(), nullptr, ownMatrix ? nullptr : &text,
               cacheScale9For(this, state.block(), &grid, &gridState.block()), false);
        raster->resetBuckets();
        if (turnedScroll)
            gpu.popMask();
        // Only the pass's rectangle is copied back, over pixels the mask has not cut yet.
        if (cut)
            cache->applyBitmapMaskGpu(gpu, *cut, atOrigin, pixels);
        ++cache->renderCount;
        resumeTarget(gpu, *stage, view, stageScale);
        gpu.takeMasksUp();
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
    if (!cache || !cache->active || !targetRaster || !drawsCachedOnGpu(gpu, targetRaster->m_canvas))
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
    if (cacheMatrixIfCached()) {
        // Through the correction from the cache, rendered under its own matrix, to where
        // the node is drawn: the bitmap's pixels are the cache's raster units / scale.
        render::GPUBitmapFillStyle fill;
        fill.bitmap = dynamic_cast<render::IGPUTextureInterface*>(cache->canvas);
        fill.translucent = true;
        fill.setMatrixFloat({float(s), 0, 0, float(s), 0, 0});
        parameters.matrix = cache->correctionMatrix;
        if (fill.bitmap && gpu.prepareFill(&parameters, nullptr, &fill, false, 0, 0, 0, nullptr, false))
            gpu.fillRect(0, 0, float(cache->cacheWidth * s), float(cache->cacheHeight * s));
        drawn = true;
    } else if (!cache->filters.isEmpty()) {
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
