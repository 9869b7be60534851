// Drawing an edit text: the choice between the device's own text and outline edges, and
// the hand-over of the field's edges and its text engine's lists to the rasteriser. The
// engine's device-text drawing is the classic text fields' (`ClassicTextSeams`).
#include "player/display/SObject.h"

#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/EditTextEngine.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"

#include "render/software/Canvas.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include <cstdint>

namespace vello {

namespace {

// From this version on a translucent field draws its text as outlines.
constexpr int kFirstTranslucentOutlineVersion = 10;

// The clip value that stands for "no clip shape" where a shape must be clipped by
// something: the end of the clip chain.
render::RColor* clipChainEnd()
{
    return reinterpret_cast<render::RColor*>(render::kClipChainEnd);
}

// A clip colour of a mask shape, which device text cannot follow.
bool isClipShape(const render::RColor* clip)
{
    return reinterpret_cast<uintptr_t>(clip) > render::kClipChainEnd;
}

// Rounds `rect` outward to whole pixels of `factor` device units each.
void roundOutToPixels(int32_t factor, render::SRECT* rect)
{
    if (factor <= 1 || render::rectIsEmpty(*rect))
        return;
    const auto down = [factor](int32_t v) { return v >= 0 ? v / factor * factor : -((-v + factor - 1) / factor) * factor; };
    const auto up = [&down, factor](int32_t v) { return down(v) == v ? v : down(v) + factor; };
    *rect = render::SRECT{down(rect->xmin), up(rect->xmax), down(rect->ymin), up(rect->ymax)};
}

// The canvas of `target` in device units.
render::SRECT canvasArea(const render::Canvas& canvas, int32_t factor)
{
    const int32_t s = factor > 0 ? factor : 1;
    return render::SRECT{0, canvas.width() * s, 0, canvas.height() * s};
}

} // namespace

render::IGPURenderInterface* SObject::renderInterface() const
{
    const DisplayList* const list = getDisplayList();
    return list ? list->renderInterface() : nullptr;
}

void SObject::drawEditTextIntoRaster(render::RRaster* raster, const TransformBlock& state, render::GroupStack* groups,
                                     render::RColor* clip, const TextTarget* target, const Scale9Map* scale9)
{
    DisplayHost* const owner = player();
    const DisplayList* const list = getDisplayList();
    render::IGPURenderInterface* const gpu = renderInterface();
    const bool hasEditor = attr().textEditor.value() != nullptr;

    // 1. The device's own text, for a list that draws edit text so and a field that does
    // not use embedded fonts.
    if (owner && list && list->deviceText[0] && hasEditor
        && !(attr().textEditor.value()->m_editFlags & EditTextEngine::kUseOutlines)) {
        const TextTarget* through = target;
        TextTarget ownCanvas;
        render::Canvas* const canvas = raster ? raster->m_canvas : nullptr;
        if (!gpu && canvas && !clip && owner->classicTextSeams()->acceptsDirectText(canvas)) {
            // Unclipped, the text can go straight into the canvas being painted.
            ownCanvas.canvas = canvas;
            ownCanvas.deviceContext = target ? target->deviceContext : nullptr;
            through = &ownCanvas;
        }
        if (drawTextField(raster, state, groups, through, clip))
            return;
    }

    // 2. The field's own drawing: its border and background.
    buildEdges(state, scale9, false, false);

    // 3. With the rasteriser, the engine's lists and the field's own go to it in order:
    // the background and border first, then the clip of the text area (when the text
    // overflows it) that the node's own edges, the text, are painted through.
    if (gpu || !hasEditor || !raster || !owner)
        return;
    const EditTextEngine& engine = *attr().textEditor.value();
    raster->addShape(engine.m_backgroundEdges.edges, engine.m_backgroundEdges.colors, clip, groups);
    if (render::RColor* const textClip = engine.m_overlayEdges.colors) {
        raster->addShape(engine.m_overlayEdges.edges, textClip, clip ? clip : clipChainEnd(), groups);
        raster->addShape(edges, colors, textClip, groups);
    } else {
        raster->addShape(edges, colors, clip, groups);
    }
}

bool SObject::drawTextField(render::RRaster* raster, const TransformBlock& state, render::GroupStack* groups,
                            const TextTarget* target, render::RColor* clip)
{
    DisplayHost* const owner = player();
    if (!owner)
        return false;
    ClassicTextSeams& text = owner->classicTextSeams().get();
    const bool directCanvas = target && target->canvas && text.acceptsDirectText(target->canvas);
    const int32_t factor = raster ? raster->m_antiAlias : 1;

    if (renderInterface()) {
        // The GPU draws device text only into a canvas that takes it.
        if (!directCanvas)
            return false;
        render::SRECT visible;
        if (!text.visibleRect(this, &visible))
            return false;
        roundOutToPixels(factor, &visible);
        // The field lies in the frame; the target (a cache's) may lie anywhere in it.
        render::SRECT area = canvasArea(*target->canvas, factor);
        render::rectOffset(target->origin.x, target->origin.y, &area);
        render::SRECT shown;
        render::rectIntersect(visible, area, &shown);
        // The field's fills and its text images take the node's colour transform.
        if (EditTextEngine* const engine = attr().textEditor.value())
            engine->m_colorTransform = state.colorTransform;
        return text.drawIntoDeviceSurface(this, shown, target->origin);
    }

    // Device text can neither fade by itself nor follow a mask's shape.
    const ColorTransform& colour = state.colorTransform;
    const bool translucent = swfVersion() >= kFirstTranslucentOutlineVersion && colour.flags
                             && colour.alphaMultiplier != 256;
    const bool forcedOutlines = translucent || isClipShape(clip);
    if (directCanvas)
        return text.drawOutlines(this, raster, state, clip, groups);
    const bool inGroups = groups && groups->count > 0;
    if (inGroups || forcedOutlines)
        return text.drawOutlines(this, raster, state, clip, groups);
    // Without a canvas there is nothing to draw device text into.
    if (!target || !target->canvas)
        return false;

    // The text goes into the canvas inside the clips of the ancestors: the rectangles of
    // their scrolling cache surfaces, up to one whose bitmap is drawn as a whole.
    // The canvas, the raster's clip and the scroll rectangles inside a cache lie in the
    // target's units; the target lies at its origin in the frame.
    render::SRECT area = canvasArea(*target->canvas, factor);
    if (raster && !render::rectIsEmpty(raster->m_gridClip))
        render::rectIntersect(area, raster->m_gridClip, &area);
    clipToAncestorScrollRects(&area);
    render::rectOffset(target->origin.x, target->origin.y, &area);
    return text.drawIntoCanvas(this, raster, *target, area);
}

void SObject::clipToAncestorScrollRects(render::SRECT* area) const
{
    for (const SObject* up = parent.value(); up; up = up->parent.value()) {
        const coreplayer::Surface* const cache = up->attr().cacheSurface;
        if (!cache || !up->wantsCacheSurface())
            continue;
        if (cache->active && (cache->settings.flags & coreplayer::Surface::kKeepsBitmap))
            break;
        if ((cache->settings.flags & coreplayer::Surface::kScrollRect) && !render::rectIsEmpty(cache->cacheRect))
            render::rectIntersect(*area, cache->cacheRect, area);
    }
}

// ---- The classic text fields' neutral answers ----

bool ClassicTextSeams::acceptsDirectText(render::Canvas*)
{
    return false;
}
bool ClassicTextSeams::visibleRect(SObject*, render::SRECT*)
{
    return false;
}
bool ClassicTextSeams::drawIntoDeviceSurface(SObject*, const render::SRECT&, const render::SPOINT&)
{
    return false;
}
bool ClassicTextSeams::drawOutlines(SObject*, render::RRaster*, const TransformBlock&, render::RColor*,
                                    render::GroupStack*)
{
    return false;
}
bool ClassicTextSeams::drawIntoCanvas(SObject*, render::RRaster*, const TextTarget&, const render::SRECT&)
{
    return false;
}

} // namespace vello
