// The render pass of a display list: the stage surface's dirty rectangles painted into
// its canvas, each by one walk of the tree into the stage raster and one banded paint.
#include "player/display/DisplayList.h"

#include "player/bitmaps/RenderSupport.h"
#include "player/display/DeviceTextClip_p.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplaySeams.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"

#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/OpenGLES2Canvas.h"
#include "render/software/Canvas.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include <algorithm>
#include <memory>

namespace vello {

namespace {

bool playbackAborted(const DisplayHost* owner)
{
    return owner && owner->life().m_playbackAborted;
}

int32_t floorDiv(int32_t v, int32_t n)
{
    return v >= 0 ? v / n : -((-v + n - 1) / n);
}

// Device units to whole pixels, rounded outwards so that no touched pixel is left out.
render::SRECT toPixels(const render::SRECT& device, int32_t level)
{
    if (render::rectIsEmpty(device) || level <= 1)
        return device;
    return render::SRECT{floorDiv(device.xmin, level), -floorDiv(-device.xmax, level), floorDiv(device.ymin, level),
                         -floorDiv(-device.ymax, level)};
}

} // namespace

void DisplayList::updateScreen()
{
    gpuStageCache = 1;
    prepareSurfaces();
    SubDisp* const surface = stageSurface;
    if (canvasProvider && !canvasProvider->beginFrame(surface->scaleLevel)) {
        invalidateStage();
        gpuStageCache = 0;
        return;
    }
    if (surface->dirtyCount > 0 && surface->canvas) {
        while (ratedRectMerge(false, &surface->dirtyCount, surface->dirtyRects, surface->dirtyAreas)) {
        }
        const render::SRECT view{0, surface->canvas->width(), 0, surface->canvas->height()};
        // A GPU frame draws the union of the dirty rectangles at once.
        if (surface->dirtyCount > 1 && renderInterface()) {
            for (int32_t i = 1; i < surface->dirtyCount; ++i)
                render::rectUnion(surface->dirtyRects[0], surface->dirtyRects[i], &surface->dirtyRects[0]);
            surface->dirtyCount = 1;
        }
        for (int32_t i = 0; i < surface->dirtyCount; ++i) {
            render::SRECT rect = toPixels(surface->dirtyRects[i], surface->scaleLevel);
            if (!render::rectIsEmpty(rect))
                render::rectIntersect(rect, view, &rect);
            if (!render::rectIsEmpty(rect))
                addScreenRect(rect);
            if (!render::rectIsEmpty(rect) && rect.xmin < rect.xmax && rect.ymin < rect.ymax)
                render(rect);
            if (playbackAborted(player))
                break;
        }
    }
    render::rectSetEmpty(&surface->dirtyUnion);
    surface->dirtyCount = 0;
    if (canvasProvider)
        canvasProvider->endFrame();
    gpuStageCache = 0;
}

void DisplayList::render(const render::SRECT& rect)
{
    if (render::IGPURenderInterface* const gpu = renderInterface()) {
        renderGpu(*gpu, rect);
        return;
    }
    render::Canvas* const canvas = stageSurface->canvas;
    if (!canvas || !player || !canvas->lock(&rect))
        return;
    if (!stageRaster)
        stageRaster = stageSurface->raster();
    render::RRaster* const raster = stageRaster;
    if (!raster) {
        canvas->unlock(false);
        return;
    }
    const int32_t level = std::max(stageSurface->scaleLevel, 1);
    raster->setCanvas(canvas, &rect, level, player->version().currentSwfVersion(), player->useSwf8Features());
    raster->resetBuckets();
    raster->setBackdrop(false);
    edgeSettings.sampleFactor = level;

    ScopedTransformBlock pass;
    TransformBlock::setIdentity(&pass.block(), render::matrixFormFor(player->useSwf8Features()));
    preRender(raster, pass.block());

    const bool clears = background[0] || background[1] || background[2] || background[3];
    if (noClear) {
        canvas->clearRect(&rect);
        raster->m_canvasHasContent = true;
    } else if (!clears) {
        // Nothing is cleared: what the canvas showed stays under transparent areas.
        raster->m_canvasHasContent = true;
    } else {
        raster->setBackground(background[2], background[1], background[0]);
    }

    RenderSupport& support = player->render();
    ++support.m_renderDepth;
    {
        const DeviceTextClip deviceClip(*canvas, rect, deviceText[0] || deviceText[1]);
        // With a context, device-font fields draw their text into the canvas through it.
        TextTarget target;
        target.canvas = canvas;
        target.deviceContext = deviceClip.context();
        root.value()->draw(raster, baseTransform, nullptr, target.deviceContext ? &target : nullptr, nullptr, false);
    }
    --support.m_renderDepth;
    if (playbackAborted(player)) {
        raster->resetBuckets();
        canvas->unlock(false);
        return;
    }

    auto focusColour = std::make_unique<render::RColor>(raster, false);
    auto outlineColour = std::make_unique<render::RColor>(raster, false);
    render::REdge* const focusEdges = drawFocusRect(focusColour.get(), stageSurface);
    render::REdge* outline = nullptr;
    if (player->stage().redrawRegionsShown()) {
        render::SRECT device = rect;
        render::rectScale(&device, level);
        outline = buildRegionOutline(outlineColour.get(), device);
    }
    if (raster->m_hasEdges && !raster->m_nothingToPaint)
        raster->paint();
    raster->resetBuckets();
    if (outline)
        releaseEdges(outlineColour.get(), outline);
    releaseFocusEdges(focusColour.get(), focusEdges);
    if (clears)
        raster->releaseBackgroundCache();
    canvas->unlock(true);
}

void DisplayList::renderGpu(render::IGPURenderInterface& gpu, const render::SRECT& rect)
{
    auto* const target = dynamic_cast<render::OpenGLES2CompositingCanvas*>(stageSurface->canvas);
    if (!target || !player || !root.value())
        return;
    if (!stageRaster)
        stageRaster = stageSurface->raster();
    render::RRaster* const raster = stageRaster;
    if (!raster || !gpu.beginRender(target, rect.xmin, rect.ymin, rect.xmax, rect.ymax))
        return;
    // The raster is never painted: it gives the walk its view of the frame (what lies
    // outside is passed over) and the settings its edges would be built with.
    const int32_t level = std::max(stageSurface->scaleLevel, 1);
    raster->setCanvas(target, &rect, level, player->version().currentSwfVersion(), player->useSwf8Features());
    raster->resetBuckets();
    edgeSettings.sampleFactor = level;
    gpu.setCoordinateScale(level);

    ScopedTransformBlock pass;
    TransformBlock::setIdentity(&pass.block(), render::matrixFormFor(player->useSwf8Features()));
    preRender(raster, pass.block());

    const bool clears = background[0] || background[1] || background[2] || background[3];
    if (noClear || clears) {
        // The stage's background is opaque, as the software pass paints it.
        const uint32_t argb = noClear ? 0u
                                      : 0xFF000000u | uint32_t(background[0]) << 16 | uint32_t(background[1]) << 8 |
                                            uint32_t(background[2]);
        gpu.clear(argb, true, true, true);
    } else {
        // Nothing is cleared: what the target showed stays under transparent areas.
        gpu.clear(0, false, true, true);
    }

    RenderSupport& support = player->render();
    ++support.m_renderDepth;
    {
        // Device-font fields draw into the GPU's target through the player's device-text
        // surface.
        TextTarget text;
        text.canvas = target;
        root.value()->draw(raster, baseTransform, nullptr, &text, nullptr, false);
    }
    --support.m_renderDepth;
    gpu.setNodeBlendMode(0);
    if (!playbackAborted(player)) {
        drawFocusRect(nullptr, stageSurface);
        if (player->stage().redrawRegionsShown()) {
            render::SRECT device = rect;
            render::rectScale(&device, level);
            buildRegionOutline(nullptr, device);
        }
    }
    raster->resetBuckets();
    gpu.endRender();
}

void DisplayList::preRender(render::RRaster* raster, const TransformBlock& state)
{
    RenderSupport& support = player->render();
    ++support.m_renderDepth;
    double scale[2];
    stageScale(&scale[0], &scale[1]);
    scale[0] *= stageSurface->scaleLevel;
    scale[1] *= stageSurface->scaleLevel;
    if (scale[0] != preRenderScale[0] || scale[1] != preRenderScale[1]) {
        for (uint32_t i = 0; i < preRendered.length(); ++i) {
            if (SObject* const node = preRendered.get(i))
                queuePreRender(node);
        }
        preRendered.clear();
        preRenderScale[0] = scale[0];
        preRenderScale[1] = scale[1];
    }
    for (uint32_t i = preRendered.length(); i-- > 0;) {
        if (!preRendered.get(i))
            preRendered.removeAt(i);
    }
    DisplayObjectSeams& seams = player->displayObjectSeams().get();
    for (uint32_t i = 0; i < preRenderQueue.length(); ++i) {
        SObject* const node = preRenderQueue.get(i);
        if (!node)
            continue;
        seams.preRender(node, raster, state);
        preRendered.add(node);
    }
    preRenderQueue.clear();
    --support.m_renderDepth;
}

} // namespace vello
