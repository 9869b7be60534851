// Cached surfaces frame by frame: the bounds pass that sizes every cache, the update that
// keeps, moves, scrolls, drops or re-renders it and tells the target what changed, the
// render of the dirty rectangles into the cache canvas with the filters after it, and the
// composite of the result into the target raster.
//
// Units: the rasteriser's, `scale` (1, 2 or 4) per pixel, `shift` = scale / 2 turning
// units into pixels. Cache space is the target's raster space moved by the cache origin.
#include "player/display/Surface.h"

#include "player/bitmaps/PixelSource.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/DeviceTextClip_p.h"
#include "player/display/DisplaySeams.h"
#include "player/display/NodeGeometry_p.h"
#include "player/display/Projection3D_p.h"
#include "player/display/Viewport3D.h"
#include "player/display/RectEdges.h"
#include "player/display/SObject.h"
#include "player/display/Scale9Map.h"
#include "player/display/TransformBlock.h"

#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"
#include "render/software/ShapeDrawer.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace vello {

using render::MATRIX;
using render::SRECT;
using detail::ceilTo;
using detail::concat;
using detail::floorTo;

namespace {

constexpr int32_t kSpriteType = int32_t(CharacterType::Sprite);
constexpr int32_t kScriptSpriteType = int32_t(CharacterType::Reserved97);
constexpr int32_t kTwips = 20;
// The newest movie version whose caches get one pixel more on the right and bottom.
constexpr int kExtraPixelVersion = 8;
// The drift a whole-pixel move may leave between the bitmap and the content: 2 pixels.
constexpr int32_t kDriftPixels = 2;
// The most rectangles a surface keeps dirty.
constexpr int32_t kMostDirtyRects = int32_t(std::size(decltype(SubDisp::dirtyRects){}));

int32_t shiftOf(int32_t scale)
{
    return scale / 2;
}

bool sameColour(const render::ColorTransform& a, const render::ColorTransform& b)
{
    if (a.flags == 0 && b.flags == 0)
        return true;
    return a.flags == b.flags && a.alphaMultiplier == b.alphaMultiplier && a.alphaOffset == b.alphaOffset
        && a.redMultiplier == b.redMultiplier && a.redOffset == b.redOffset && a.greenMultiplier == b.greenMultiplier
        && a.greenOffset == b.greenOffset && a.blueMultiplier == b.blueMultiplier && a.blueOffset == b.blueOffset;
}

// Multipliers and offsets that only fade: applied when the cache is drawn out, never
// baked into its pixels.
bool fadesOnly(const render::ColorTransform& t)
{
    return t.flags == 0
        || (t.alphaMultiplier <= 256 && t.redMultiplier == 256 && t.greenMultiplier == 256 && t.blueMultiplier == 256
            && t.alphaOffset == 0 && t.redOffset == 0 && t.greenOffset == 0 && t.blueOffset == 0);
}

bool sameLinear(const MATRIX& a, const MATRIX& b)
{
    return render::matrixGetA(a) == render::matrixGetA(b) && render::matrixGetB(a) == render::matrixGetB(b)
        && render::matrixGetC(a) == render::matrixGetC(b) && render::matrixGetD(a) == render::matrixGetD(b);
}

bool turnedOrSkewed(const MATRIX& m)
{
    return render::matrixGetB(m) != 0 || render::matrixGetC(m) != 0;
}

bool sameRect(const SRECT& a, const SRECT& b)
{
    return rectsEqual(a, b) || (render::rectIsEmpty(a) && render::rectIsEmpty(b));
}

SRECT zeroRect()
{
    return SRECT{0, 0, 0, 0};
}

bool sameMatrix(const MATRIX& a, const MATRIX& b)
{
    return sameLinear(a, b) && a.tx == b.tx && a.ty == b.ty;
}

// `m`'s inverse in doubles, for a bitmap fill: its translation kept to a fraction.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

Affine inverseOf(const Affine& m)
{
    const double det = m.a * m.d - m.b * m.c;
    if (det == 0)
        return Affine{0, 0, 0, 0, 0, 0};
    Affine out{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
    out.tx = -(out.a * m.tx + out.c * m.ty);
    out.ty = -(out.b * m.tx + out.d * m.ty);
    return out;
}

// A scroll moved the cache's pixels by (dx, dy) units under the children: what they
// measured and built in cache space moves with them (a cached child composites again).
void shiftCachedPositions(SObject* node, int32_t dx, int32_t dy)
{
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value()) {
        if (child->wantsCacheSurface()) {
            child->setModified(kNodeChanged);
            continue;
        }
        if (!render::rectIsEmpty(child->devBounds))
            render::rectOffset(dx, dy, &child->devBounds);
        child->releaseRenderCache();
        shiftCachedPositions(child, dx, dy);
    }
}

// The filtered bounds in the cache's raster units, the content's top left at the origin.
SRECT filteredInCache(const coreplayer::Surface& surface)
{
    SRECT out = surface.filteredBounds;
    render::rectOffset(-surface.contentBounds.xmin, -surface.contentBounds.ymin, &out);
    return out;
}

FilterScale filterScaleOf(const coreplayer::Surface& surface)
{
    FilterScale scale;
    surface.stageScale(&scale.x, &scale.y);
    return scale;
}

} // namespace

namespace coreplayer {

SRECT Surface::grownByFilters(const SRECT& rect, int32_t unit) const
{
    const FilterScale scale = filterScaleOf(*this);
    SRECT grown = rect;
    for (const SurfaceFilter* filter = filters.head; filter; filter = filter->m_next) {
        SRECT out;
        filter->computeBounds(rect, grown, &out, unit, scale);
        grown = out;
    }
    return grown;
}

void Surface::stageScale(double* x, double* y) const
{
    *x = 1.0;
    *y = 1.0;
    if (displayList)
        displayList->stageScale(x, y);
}

int32_t Surface::chooseCacheFormat() const
{
    const bool filtered = !filters.isEmpty();
    if (filtered || !(settings.flags & kOpaqueBackground) || turnedOrSkewed(renderMatrix) || (stateFlags & kStateGpuWindow))
        return render::kFormat32Alpha;
    const Surface* const target = targetSurface.get();
    return target && target->pixelKind == 4 ? 4 : render::kFormat32;
}

bool Surface::cannotCache() const
{
    if (!(settings.flags & kKeepsBitmap) || cacheWidth <= 0 || cacheHeight <= 0)
        return true;
    return !BitmapHost::sizeAllowedBy(player, cacheWidth, cacheHeight)
        || !BitmapHost::sizeAllowedBy(player, filterWidth, filterHeight);
}

void Surface::dropCanvas(bool filterSlot)
{
    render::Canvas*& slot = filterSlot ? filterCanvas : canvas;
    if (slot && compositeCanvas == slot) {
        compositeCanvas->unlock(false);
        compositeCanvas = nullptr;
    }
    stateFlags &= ~(filterSlot ? kStateFilterCanvasLocked : kStateCacheCanvasLocked);
    if (filterSlot || !sharedCanvas)
        delete slot;
    slot = nullptr;
}

void Surface::releaseCanvases(bool reset)
{
    dropCanvas(false);
    dropCanvas(true);
    if (!reset)
        return;
    releaseComposite();
    if (compositeBitmap) {
        compositeBitmap->destroyContents();
        compositeBitmap.reset();
    }
    cacheWidth = cacheHeight = allocatedWidth = allocatedHeight = kNoSize;
    pixelKind = kNoCanvasPixelKind;
    active = false;
    appliedSettings = settings;
}

void Surface::shiftOrigin(int32_t dx, int32_t dy)
{
    cacheOriginX += dx;
    cacheOriginY += dy;
    filterOriginX += dx;
    filterOriginY += dy;
    render::rectOffset(dx, dy, &cacheRect);
    render::rectOffset(dx, dy, &filterRect);
}

TransformBlock* Surface::buildScale9Record(const SObject* node, const MATRIX& matrix, TransformBlock* out,
                                          const TransformBlock* source, double scaleX, double scaleY)
{
    if (!source || !node || render::rectIsEmpty(node->attr().scale9Grid))
        return nullptr;
    TransformBlock::copy(out, *source);
    const double a = render::matrixGetA(matrix);
    const double d = render::matrixGetD(matrix);
    const double ka = a != 0 ? scaleX / a : scaleX;
    const double kd = d != 0 ? scaleY / d : scaleY;
    MATRIX back;
    render::matrixIdentity(&back, render::MatrixForm::kFloat);
    render::matrixSetABCD(&back, ka, 0, 0, kd, render::sat_cast<int32_t>(-double(matrix.tx) * ka),
                          render::sat_cast<int32_t>(-double(matrix.ty) * kd));
    out->matrix = concat(back, out->matrix);
    return out;
}

void Surface::alignToPhase(MATRIX& matrix)
{
    const int32_t low = std::max(scaleLevel, 1) - 1;
    if (m_keepPhase) {
        matrix.tx = (matrix.tx & ~low) | phaseX;
        matrix.ty = (matrix.ty & ~low) | phaseY;
    } else {
        phaseX = matrix.tx & low;
        phaseY = matrix.ty & low;
    }
}

void Surface::setDrawMatrixAndBounds(SObject* node, const MATRIX& drawMatrix, const SRECT& computed)
{
    const int32_t s = std::max(scaleLevel, 1);
    renderMatrix = drawMatrix;
    SRECT b = computed;
    if (settings.flags & kScrollRect) {
        shapeRect = SRECT{settings.scrollX, settings.scrollX + settings.scrollWidth, settings.scrollY,
                          settings.scrollY + settings.scrollHeight};
        MATRIX linear = drawMatrix;
        linear.tx = linear.ty = 0;
        render::matrixTransformRect(linear, SRECT{0, settings.scrollWidth, 0, settings.scrollHeight}, &b);
        render::rectOffset(drawMatrix.tx, drawMatrix.ty, &b);
    }
    if (render::rectIsEmpty(b) || b.xmin >= b.xmax || b.ymin >= b.ymax) {
        b = zeroRect();
    } else if (node->cacheMatrixIfCached()) {
        // Drawn out through a matrix of its own: two pixels to spare on every side.
        render::rectOffset(-drawMatrix.tx, -drawMatrix.ty, &b);
        b = SRECT{b.xmin - 2 * s, b.xmax + 2 * s, b.ymin - 2 * s, b.ymax + 2 * s};
    } else {
        render::rectOffset(-drawMatrix.tx, -drawMatrix.ty, &b);
        b = SRECT{floorTo(b.xmin, s), ceilTo(b.xmax, s), floorTo(b.ymin, s), ceilTo(b.ymax, s)};
        const DisplayHost* const owner = node->player();
        if (owner && owner->version().currentSwfVersion() <= kExtraPixelVersion) {
            b.xmax += s - 1;
            b.ymax += s - 1;
        }
    }
    contentBounds = b;
    renderMatrix.tx = -b.xmin;
    renderMatrix.ty = -b.ymin;
    filteredBounds = b;
    if (!filters.isEmpty() && rectHasArea(b))
        filteredBounds = grownByFilters(b, s);
}

bool Surface::updateCacheState(SObject* node, TransformBlock& record, bool visible, bool moved, bool ownChanged)
{
    Surface* const target = node->getSurface();
    if (!targetSurface)
        setTargetSurface(target);
    const int32_t s = std::max(scaleLevel, 1);
    const int32_t shift = shiftOf(s);
    const SRECT oldCacheRect = cacheRect;
    const SRECT oldFilterRect = filterRect;
    const int32_t oldWidth = cacheWidth;
    const int32_t oldHeight = cacheHeight;
    const bool wasActive = active;
    const bool filtered = !filters.isEmpty();

    const render::MatrixForm form = render::matrixFormFor(player && player->useSwf8Features());
    render::matrixIdentity(&correctionMatrix, form);
    const bool ownMatrix = node->cacheMatrixIfCached() != nullptr;
    if (ownMatrix) {
        // From the cache, rendered through its own matrix, to where the node is drawn.
        MATRIX inverse;
        if (render::matrixInvert(renderMatrix, &inverse, render::MatrixForm::kFloat))
            correctionMatrix = concat(inverse, record.matrix);
    }
    compositeColorTransform = render::ColorTransform{};
    const render::ColorTransform& colour = record.colorTransform;
    if (fadesOnly(colour) && !(settings.flags & kOpaqueBackground) && !transform3D) {
        compositeColorTransform = colour;
        bakedColorTransform = render::ColorTransform{};
    } else {
        bakedColorTransform = colour;
    }

    cacheWidth = (contentBounds.xmax - contentBounds.xmin + s - 1) >> shift;
    cacheHeight = (contentBounds.ymax - contentBounds.ymin + s - 1) >> shift;
    filterWidth = (filteredBounds.xmax - filteredBounds.xmin + s - 1) >> shift;
    filterHeight = (filteredBounds.ymax - filteredBounds.ymin + s - 1) >> shift;
    bounds = SRECT{0, filterWidth * s, 0, filterHeight * s};

    cacheOriginX = ((contentBounds.xmin + record.matrix.tx) >> shift) * s;
    cacheOriginY = ((contentBounds.ymin + record.matrix.ty) >> shift) * s;
    filterOriginX = cacheOriginX;
    filterOriginY = cacheOriginY;
    if (filtered) {
        // The filters' reach to the left and above, in pixels.
        const SRECT reach = grownByFilters(SRECT{0, 100, 0, 100}, 1);
        filterOriginX += reach.xmin * s;
        filterOriginY += reach.ymin * s;
    }
    render::matrixIdentity(&scrollMatrix, form);
    if (settings.flags & kScrollRect) {
        MATRIX linear = record.matrix;
        linear.tx = linear.ty = 0;
        render::SPOINT at{settings.scrollX, settings.scrollY};
        render::SPOINT mapped;
        render::matrixTransformPoint(linear, at, &mapped);
        scrollMatrix.tx = floorTo(mapped.x, s);
        scrollMatrix.ty = floorTo(mapped.y, s);
    }
    render::matrixIdentity(&cacheOffsetMatrix, form);
    cacheOffsetMatrix.tx = -cacheOriginX - scrollMatrix.tx;
    cacheOffsetMatrix.ty = -cacheOriginY - scrollMatrix.ty;
    cacheRect = SRECT{cacheOriginX, cacheOriginX + cacheWidth * s, cacheOriginY, cacheOriginY + cacheHeight * s};
    filterRect = SRECT{filterOriginX, filterOriginX + filterWidth * s, filterOriginY, filterOriginY + filterHeight * s};
    if (ownMatrix) {
        cacheOriginX = filterOriginX = correctionMatrix.tx;
        cacheOriginY = filterOriginY = correctionMatrix.ty;
        render::matrixTransformRect(correctionMatrix, SRECT{0, cacheWidth * s, 0, cacheHeight * s}, &cacheRect);
        render::matrixTransformRect(correctionMatrix, filteredInCache(*this), &filterRect);
    }
    if (transform3D)
        place3D(node);

    const auto invalidateAll = [this] {
        dirtyCount = 0;
        invalidateRect(bounds, true);
    };
    const auto invalidateInTarget = [&](bool grow) {
        if ((stateFlags & kStateDrawnIntoTarget) && targetSurface)
            targetSurface->invalidateRect(oldFilterRect, grow);
        if (visible && target)
            target->invalidateRect(filterRect, grow);
    };

    const SRECT targetBounds = target ? target->bounds : SRECT{0, 0, 0, 0};
    const bool onScreen = filterRect.xmax >= 0 && filterRect.ymax >= 0 && filterRect.xmin <= targetBounds.xmax
        && filterRect.ymin <= targetBounds.ymax;
    bool render = false;
    bool dropped = false;
    bool tracked = true;
    if (!onScreen || cannotCache()) {
        if (onScreen && (settings.flags & kKeepsBitmap) && !(stateFlags & kStateSizeWarned)) {
            const bool filterFails = !BitmapHost::sizeAllowedBy(player, filterWidth, filterHeight);
            const bool cacheFails = !BitmapHost::sizeAllowedBy(player, cacheWidth, cacheHeight);
            if (player && filterFails)
                player->debuggerWarning(kWarnFilterSize, std::to_string(filterWidth).c_str(),
                                        std::to_string(filterHeight).c_str());
            else if (player && cacheFails && transform3D)
                player->debuggerWarning(kWarnCacheSize, std::to_string(cacheWidth).c_str(),
                                        std::to_string(cacheHeight).c_str());
            if (filterFails || cacheFails)
                stateFlags |= kStateSizeWarned;
        }
        releaseCanvases(false);
        if (wasActive && targetSurface)
            targetSurface->invalidateRect(oldFilterRect, true);
        active = false;
        cacheOffsetMatrix.tx = -scrollMatrix.tx;
        cacheOffsetMatrix.ty = -scrollMatrix.ty;
        tracked = (settings.flags & kOpaqueBackground) != 0;
    } else {
        if (canvas && canvas->format() != chooseCacheFormat()) {
            releaseCanvases(false);
            dropped = true;
        }
        render = !wasActive;
        // The filters are gone: so is their bitmap.
        if (!filtered)
            dropCanvas(true);
        stateFlags &= ~kStateSizeWarned;
        active = true;
    }

    if (tracked) {
        if (ownMatrix) {
            // The pixels depend on the cache's own matrix alone; where they go, on the node's.
            if (visible != bool(stateFlags & kStateDrawnIntoTarget) || !sameMatrix(correctionMatrix, lastCorrectionMatrix)
                || !sameColour(compositeColorTransform, lastCompositeColorTransform))
                invalidateInTarget(true);
            if (!sameMatrix(renderMatrix, lastRenderMatrix) || !sameColour(bakedColorTransform, lastBakedColorTransform)
                || !sameRect(contentBounds, lastContentBounds)) {
                invalidateAll();
                render = true;
            }
        } else if (sameRect(filterRect, oldFilterRect) && sameColour(compositeColorTransform, lastCompositeColorTransform)) {
            if ((settings.flags & kOpaqueBackground) && !sameLinear(renderMatrix, lastRenderMatrix))
                invalidateInTarget(true);
        } else {
            invalidateInTarget(true);
            if (cacheWidth != oldWidth || cacheHeight != oldHeight) {
                invalidateAll();
                render = true;
            } else if (moved && !transform3D && !render::rectIsEmpty(oldCacheRect)) {
                const int32_t dx = record.matrix.tx - lastRecordX;
                const int32_t dy = record.matrix.ty - lastRecordY;
                const int32_t ox = cacheRect.xmin - oldCacheRect.xmin;
                const int32_t oy = cacheRect.ymin - oldCacheRect.ymin;
                if ((dx == 0 && ox != 0) || (dy == 0 && oy != 0) || std::abs(dx - ox) > kDriftPixels * s
                    || std::abs(dy - oy) > kDriftPixels * s) {
                    invalidateAll();
                    render = true;
                }
            }
        }
        if (!sameColour(bakedColorTransform, lastBakedColorTransform))
            render = true;
        if (filtered != bool(stateFlags & kStateHadFilters) && bakedColorTransform.flags != 0)
            render = true;
        if (!sameLinear(renderMatrix, lastRenderMatrix))
            render = true;
        if (stateFlags & kStateMaskChanged) {
            render = true;
            stateFlags &= ~kStateMaskChanged;
        }
        if (ownChanged && (!node->character || (node->characterType != kSpriteType && node->characterType != kScriptSpriteType
                                                && node->characterType != 0)))
            render = true;
        if (settings.flags != appliedSettings.flags || settings.backgroundRed != appliedSettings.backgroundRed
            || settings.backgroundGreen != appliedSettings.backgroundGreen
            || settings.backgroundBlue != appliedSettings.backgroundBlue)
            render = true;
        const bool scrolled = settings.scrollX != appliedSettings.scrollX || settings.scrollY != appliedSettings.scrollY;
        if ((settings.flags & kScrollRect) && turnedOrSkewed(record.matrix) && scrolled)
            render = true;
        if (!render && !dropped && active && (settings.flags & kScrollRect) && scrolled) {
            // The pixels move with the scroll; only the strips it uncovers are painted.
            MATRIX linear = record.matrix;
            linear.tx = linear.ty = 0;
            render::SPOINT before;
            render::SPOINT after;
            render::matrixTransformPoint(linear, render::SPOINT{appliedSettings.scrollX, appliedSettings.scrollY}, &before);
            render::matrixTransformPoint(linear, render::SPOINT{settings.scrollX, settings.scrollY}, &after);
            const int32_t dx = (before.x >> shift) - (after.x >> shift);
            const int32_t dy = (before.y >> shift) - (after.y >> shift);
            if (dx != 0 || dy != 0) {
                pendingScrollX += dx;
                pendingScrollY += dy;
                for (int32_t i = 0; i < dirtyCount; ++i)
                    render::rectOffset(dx * s, dy * s, &dirtyRects[i]);
                render::rectOffset(dx * s, dy * s, &dirtyUnion);
                shiftCachedPositions(node, dx * s, dy * s);
                const int32_t w = cacheWidth * s;
                const int32_t h = cacheHeight * s;
                if (dx > 0)
                    invalidateRect(SRECT{0, dx * s, 0, h}, false);
                else if (dx < 0)
                    invalidateRect(SRECT{w + dx * s, w, 0, h}, false);
                if (dy > 0)
                    invalidateRect(SRECT{0, w, 0, dy * s}, false);
                else if (dy < 0)
                    invalidateRect(SRECT{0, w, h + dy * s, h}, false);
                if ((node->characterType != kSpriteType && node->characterType != kScriptSpriteType)
                    || node->attr().mask.value())
                    invalidateRect(SRECT{0, w, 0, h}, false);
                invalidateInTarget(true);
            }
        }
        if ((render || dropped) && (active || (settings.flags & kOpaqueBackground)
                                    || (appliedSettings.flags & kOpaqueBackground))) {
            invalidateAll();
            invalidateInTarget(false);
        }
    }

    if (visible != bool(stateFlags & kStateDrawnIntoTarget)) {
        if (visible && target)
            target->invalidateRect(filterRect, true);
        else if (targetSurface)
            targetSurface->invalidateRect(oldFilterRect, true);
    }
    stateFlags = visible ? stateFlags | kStateDrawnIntoTarget : stateFlags & ~kStateDrawnIntoTarget;
    pixelKind = chooseCacheFormat();
    lastRenderMatrix = renderMatrix;
    lastBakedColorTransform = bakedColorTransform;
    lastCorrectionMatrix = correctionMatrix;
    lastCompositeColorTransform = compositeColorTransform;
    lastContentBounds = contentBounds;
    lastRecordX = record.matrix.tx;
    lastRecordY = record.matrix.ty;
    stateFlags = filtered ? stateFlags | kStateHadFilters : stateFlags & ~kStateHadFilters;
    setTargetSurface(target);
    appliedSettings = settings;
    if (transform3D) {
        // The children draw in the cache's own space: local twips at the raster scale.
        record.matrix = renderMatrix;
        transform3D->m_drawPending = active;
    } else if (ownMatrix) {
        record.matrix = renderMatrix;
    } else {
        record.matrix.tx += cacheOffsetMatrix.tx;
        record.matrix.ty += cacheOffsetMatrix.ty;
    }
    if (render)
        m_keepPhase = false;
    return render || dropped || (active && !wasActive);
}

void Surface::propagateDirty(SubDisp* target)
{
    if (target && dirtyCount > 0 && transform3D) {
        // The cache is seen through its projection: what it shows changes wherever it lies.
        if (rectHasArea(filterRect))
            target->invalidateRect(filterRect, true);
    } else if (target && dirtyCount > 0) {
        while (ratedRectMerge(false, &dirtyCount, dirtyRects, dirtyAreas)) {
        }
        const int32_t s = std::max(scaleLevel, 1);
        // A cache drawn out through a matrix of its own is corrected; else it moves only.
        const bool corrected = render::matrixGetA(correctionMatrix) != 1 || render::matrixGetB(correctionMatrix) != 0
            || render::matrixGetC(correctionMatrix) != 0 || render::matrixGetD(correctionMatrix) != 1;
        for (int32_t i = 0; i < dirtyCount; ++i) {
            SRECT area = grownByFilters(dirtyRects[i], s);
            if (corrected)
                render::matrixTransformRect(correctionMatrix, SRECT(area), &area);
            else
                render::rectOffset(cacheOriginX, cacheOriginY, &area);
            render::rectIntersect(area, filterRect, &area);
            if (rectHasArea(area))
                target->invalidateRect(area, !active);
        }
    }
    newFlag = 0;
}

bool Surface::allocateCanvases(int32_t characterType, bool needCache, bool needFilter, uint32_t cacheFlags,
                               uint32_t filterFlags)
{
    if (!displayList || !player)
        return false;
    const int32_t format = chooseCacheFormat();
    if (needCache && cacheWidth > 0 && cacheHeight > 0) {
        // A GPU cache is a texture of exactly the cache's size: its edges are the content's.
        const bool gpu = stateFlags & kStateGpuWindow;
        bool stale = !canvas || !canvas->hasPixels() || canvas->width() < cacheWidth || canvas->height() < cacheHeight
            || canvas->format() != format || canvas->flags() != cacheFlags
            || (gpu && (canvas->width() != cacheWidth || canvas->height() != cacheHeight));
        if (!stale && int64_t(3) * canvas->width() * canvas->height() > int64_t(4) * cacheWidth * cacheHeight) {
            // Far too large: made to measure next time.
            allocatedWidth = allocatedHeight = 0;
            stale = true;
        }
        if (stale) {
            allocatedWidth = gpu ? cacheWidth : std::max(allocatedWidth, cacheWidth);
            allocatedHeight = gpu ? cacheHeight : std::max(allocatedHeight, cacheHeight);
            dropCanvas(false);
            canvas = player->createBitmapCanvas(nullptr, allocatedWidth, allocatedHeight, format, cacheFlags);
            sharedCanvas = false;
            if (!canvas || !canvas->hasPixels()) {
                delete canvas;
                canvas = nullptr;
                return false;
            }
            cacheCanvasFlags = cacheFlags;
            SurfaceBitmapCacheItem::attach(player, this, canvas, characterType, BitmapCacheItem::kCacheCanvas);
            dirtyCount = 0;
            invalidateRect(bounds, true);
        }
    }
    if (needFilter && filterWidth > 0 && filterHeight > 0) {
        const bool stale = !filterCanvas || !filterCanvas->hasPixels() || filterCanvas->width() != filterWidth
            || filterCanvas->height() != filterHeight || filterCanvas->format() != render::kFormat32Alpha;
        if (stale) {
            allocatedFilterWidth = filterWidth;
            allocatedFilterHeight = filterHeight;
            dropCanvas(true);
            filterCanvas = player->createBitmapCanvas(nullptr, filterWidth, filterHeight, render::kFormat32Alpha,
                                                      filterFlags);
            if (!filterCanvas || !filterCanvas->hasPixels()) {
                delete filterCanvas;
                filterCanvas = nullptr;
                return false;
            }
            filterCanvasFlags = filterFlags;
            SurfaceBitmapCacheItem::attach(player, this, filterCanvas, characterType, BitmapCacheItem::kFilterCanvas);
            stateFlags |= kStateFiltersChanged;
        }
    }
    return true;
}

void Surface::scrollPixels()
{
    if ((pendingScrollX != 0 || pendingScrollY != 0) && canvas && canvas->hasPixels())
        canvas->scroll(pendingScrollX, pendingScrollY, cacheHeight, cacheWidth);
    pendingScrollX = 0;
    pendingScrollY = 0;
}

SBitmapCore* Surface::compositeSource(bool filtered)
{
    render::Canvas* const source = filtered ? filterCanvas : canvas;
    if (!source)
        return nullptr;
    // The canvas stays locked while the target raster may still read it.
    if (compositeCanvas != source) {
        if (compositeCanvas)
            compositeCanvas->unlock(false);
        compositeCanvas = source->lock(nullptr) ? source : nullptr;
        stateFlags &= ~(kStateCacheCanvasLocked | kStateFilterCanvasLocked);
        if (compositeCanvas)
            stateFlags |= filtered ? kStateFilterCanvasLocked : kStateCacheCanvasLocked;
    }
    if (!compositeCanvas)
        return nullptr;
    if (!compositeBitmap) {
        compositeBitmap = std::make_unique<SBitmapCore>();
        compositeBitmap->initEmpty(player);
    }
    compositeBitmap->attachCanvas(source, filtered ? filterWidth : cacheWidth, filtered ? filterHeight : cacheHeight);
    return compositeBitmap.get();
}

MATRIX Surface::lastRecordMatrix() const
{
    MATRIX m = lastRenderMatrix;
    m.tx = lastRecordX;
    m.ty = lastRecordY;
    return m;
}

bool Surface::scrollsTurned() const
{
    return (settings.flags & kScrollRect) && turnedOrSkewed(renderMatrix);
}

bool Surface::hasTurnedBackground() const
{
    return (settings.flags & kOpaqueBackground) && scrollsTurned();
}

void Surface::applyBitmapMask(const Surface& mask, bool atOrigin, const SRECT& area)
{
    render::Canvas* const from = mask.filters.isEmpty() ? mask.canvas : mask.filterCanvas;
    if (!canvas || !canvas->hasPixels() || render::bytesPerPixelOfFormat(canvas->format()) != 4)
        return;
    const SRECT pixels{std::max(area.xmin, 0), std::min(area.xmax, cacheWidth), std::max(area.ymin, 0),
                       std::min(area.ymax, cacheHeight)};
    if (!rectHasArea(pixels) || !canvas->lock(&pixels))
        return;
    const int32_t s = std::max(scaleLevel, 1);
    // The mask's bitmap in this cache's pixels.
    const int32_t dx = mask.filterOriginX / s - (atOrigin ? 0 : cacheOriginX / s);
    const int32_t dy = mask.filterOriginY / s - (atOrigin ? 0 : cacheOriginY / s);
    SRECT shown{dx, dx + mask.filterWidth, dy, dy + mask.filterHeight};
    const bool readable = from && from->hasPixels() && render::bytesPerPixelOfFormat(from->format()) == 4
        && rectHasArea(shown);
    render::rectIntersect(shown, pixels, &shown);
    const bool overlaps = readable && rectHasArea(shown) && from->lock(nullptr);
    const bool withAlpha = overlaps && from->format() == render::kFormat32Alpha;
    int32_t stride = 0;
    uint8_t* row = canvas->rowAddress(pixels, &stride);
    int32_t maskStride = 0;
    const SRECT inMask{shown.xmin - dx, shown.xmax - dx, shown.ymin - dy, shown.ymax - dy};
    const uint8_t* maskRow = overlaps ? from->rowAddress(inMask, &maskStride) : nullptr;
    for (int32_t y = pixels.ymin; y < pixels.ymax; ++y, row += stride) {
        auto* const words = reinterpret_cast<uint32_t*>(row);
        const int32_t width = pixels.xmax - pixels.xmin;
        if (!overlaps || y < shown.ymin || y >= shown.ymax) {
            std::fill_n(words, width, 0u);
            continue;
        }
        const auto* const alphas = reinterpret_cast<const uint32_t*>(maskRow);
        for (int32_t x = pixels.xmin; x < pixels.xmax; ++x) {
            uint32_t& word = words[x - pixels.xmin];
            if (x < shown.xmin || x >= shown.xmax) {
                word = 0;
                continue;
            }
            const uint32_t alpha = withAlpha ? alphas[x - shown.xmin] >> 24 : 255u;
            if (alpha == 255)
                continue;
            // Every channel of the premultiplied pixel, so alpha 0 leaves transparent black.
            const uint32_t factor = alpha + 1;
            word = ((((word >> 24) & 0xff) * factor >> 8) << 24) | ((((word >> 16) & 0xff) * factor >> 8) << 16)
                | ((((word >> 8) & 0xff) * factor >> 8) << 8) | ((word & 0xff) * factor >> 8);
        }
        maskRow += maskStride;
    }
    if (overlaps)
        from->unlock(false);
    canvas->unlock(true);
}

void Surface::applyFiltersDirty(const SRECT* rects, int32_t count)
{
    SurfaceFilter* const filter = filters.head;
    if (!canvas || !filterCanvas || !filter || filter->m_next)
        return;
    const FilterScale scale = filterScaleOf(*this);
    const SRECT whole{0, cacheWidth, 0, cacheHeight};
    SRECT reach;
    filter->computeBounds(whole, whole, &reach, 1, scale);
    for (int32_t i = 0; i < count; ++i) {
        // The filter reads the whole cache around the rectangle and writes what it reaches.
        SRECT dest;
        filter->computeBounds(whole, rects[i], &dest, 1, scale);
        filter->apply(player, canvas, rects[i], filterCanvas, dest, whole, scale);
        if (bakedColorTransform.flags != 0) {
            render::rectOffset(-reach.xmin, -reach.ymin, &dest);
            render::rectIntersect(dest, SRECT{0, filterWidth, 0, filterHeight}, &dest);
            SBitmapCore::colorTransform(player, filterCanvas, dest, bakedColorTransform);
        }
    }
}

void Surface::applyFilters()
{
    if (!canvas || !filterCanvas || filters.isEmpty())
        return;
    const FilterScale scale = filterScaleOf(*this);
    render::Canvas* source = canvas;
    std::unique_ptr<render::Canvas> scratch;
    SRECT sourceRect{0, cacheWidth, 0, cacheHeight};
    for (SurfaceFilter* filter = filters.head; filter; filter = filter->m_next) {
        SRECT destRect;
        filter->computeBounds(sourceRect, sourceRect, &destRect, 1, scale);
        render::Canvas* dest = filterCanvas;
        std::unique_ptr<render::Canvas> next;
        if (filter->m_next) {
            const int32_t w = destRect.xmax - destRect.xmin;
            const int32_t h = destRect.ymax - destRect.ymin;
            next.reset(player->createBitmapCanvas(nullptr, std::max(w, 1), std::max(h, 1), render::kFormat32Alpha,
                                                  kFilterCanvasFlags));
            if (!next || !next->hasPixels())
                return;
            dest = next.get();
        }
        fillCanvasRect(dest, SRECT{0, dest->width(), 0, dest->height()}, 0);
        filter->apply(player, source, sourceRect, dest, destRect, sourceRect, scale);
        scratch = std::move(next);
        source = dest;
        sourceRect = SRECT{0, destRect.xmax - destRect.xmin, 0, destRect.ymax - destRect.ymin};
    }
    if (bakedColorTransform.flags != 0)
        SBitmapCore::colorTransform(player, filterCanvas, SRECT{0, filterWidth, 0, filterHeight}, bakedColorTransform);
}

} // namespace coreplayer

// ---- The node's side ------------------------------------------------------------------

void SObject::computeSurfaceBounds(const MATRIX& parentMatrix, SRECT* bounds, Viewport3D* viewport)
{
    const MATRIX full = concat(matrix, parentMatrix);
    DisplayList* const list = getDisplayList();
    if (list && list->threeD) {
        // The projection this node sets for its subtree, placed for this frame.
        Viewport3D* own = ownViewport();
        if (!own && holdsDefaultProjection(this))
            own = createDefaultViewport();
        if (own) {
            placeViewport(this, own, full);
            viewport = own;
        }
    }
    coreplayer::Surface* const cache = wantsCacheSurface() && attr().clipDepth == 0 ? attr().cacheSurface.get() : nullptr;
    if (!cache) {
        // The node's own drawing counts too: a cached ancestor holds it in its bitmap.
        SRECT own;
        render::rectSetEmpty(&own);
        calcCharacterBounds(full, &own);
        for (SObject* child = firstChild.value(); child; child = child->nextSibling.value())
            child->computeSurfaceBounds(full, &own, viewport);
        render::rectUnion(*bounds, own, bounds);
        return;
    }
    using coreplayer::Surface;
    if (cache->transform3D && viewport) {
        if (surface)
            surface->stateFlags |= Surface::kStateHosts3D;
        if (list)
            list->threeD = 1;
        computeSurfaceBounds3D(parentMatrix, bounds, nullptr, viewport);
        if (Viewport3D* const own = ownViewport())
            own->m_valid = false;
        return;
    }
    cache->stateFlags &= ~Surface::kStateHosts3D;
    cache->scaleLevel = surface ? surface->scaleLevel : (list ? list->rasterScale() : 1);
    // A cache with a matrix of its own is measured and rendered through that matrix at the
    // stage's scale, and drawn out through the node's.
    const MATRIX* const ownMatrix = cacheMatrixIfCached();
    MATRIX drawMatrix = full;
    if (ownMatrix) {
        double sx = 1;
        double sy = 1;
        cache->stageScale(&sx, &sy);
        const double unit = double(std::max(cache->scaleLevel, 1)) / kTwips;
        MATRIX scale;
        render::matrixIdentity(&scale, render::MatrixForm::kFloat);
        render::matrixSetABCD(&scale, sx * unit, 0, 0, sy * unit, 0, 0);
        drawMatrix = concat(*ownMatrix, scale);
    }
    if (cache->filters.isEmpty())
        cache->settings.flags &= ~Surface::kFiltersPresent;
    else
        cache->settings.flags |= Surface::kFiltersPresent;

    const bool unchanged = cache->active && !cache->newFlag
        && !(cache->stateFlags & (Surface::kStateMaskChanged | Surface::kStateFiltersChanged))
        && !(flags & (kNodeChanged | kNodeDescendantChanged | kNodePositionChanged)) && !attr().mask.value()
        && !(list && list->threeD)
        && (characterType == kSpriteType || characterType == kScriptSpriteType)
        && sameLinear(drawMatrix, cache->lastRenderMatrix);
    if (!unchanged) {
        SRECT own;
        render::rectSetEmpty(&own);
        calcCharacterBounds(drawMatrix, &own);
        for (SObject* child = firstChild.value(); child; child = child->nextSibling.value())
            child->computeSurfaceBounds(drawMatrix, &own, viewport);
        cache->setDrawMatrixAndBounds(this, drawMatrix, own);
    }
    SRECT mine = cache->filteredBounds;
    if (rectHasArea(mine)) {
        render::rectOffset(drawMatrix.tx, drawMatrix.ty, &mine);
        if (ownMatrix) {
            // Back through the cache's matrix into the node's space, then into the parent's.
            MATRIX inverse;
            if (render::matrixInvert(drawMatrix, &inverse, render::MatrixForm::kFloat))
                render::matrixTransformRect(concat(inverse, full), SRECT(mine), &mine);
        }
        render::rectUnion(*bounds, mine, bounds);
    }
}

coreplayer::Surface* SObject::bitmapMask() const
{
    using coreplayer::Surface;
    SObject* const mask = attr().mask.value();
    const Surface* const own = attr().cacheSurface.get();
    if (!mask || (flags & kNodeIsMask) || !own || !own->active || !wantsCacheSurface()
        || (own->settings.flags & Surface::kOpaqueBackground) || !mask->wantsCacheSurface())
        return nullptr;
    Surface* const cut = mask->attr().cacheSurface.get();
    if (!cut || !cut->active || !(cut->settings.flags & Surface::kKeepsBitmap)
        || (cut->settings.flags & Surface::kOpaqueBackground) || cut->cacheWidth <= 0 || cut->cacheHeight <= 0
        || cut->transform3D || own->transform3D)
        return nullptr;
    return cut;
}

coreplayer::Surface* SObject::gpuBitmapMask() const
{
    coreplayer::Surface* const cut = bitmapMask();
    return cut && cut->filters.isEmpty() ? cut : nullptr;
}

bool SObject::prepareBitmapMask(coreplayer::Surface* cut, render::RRaster* targetRaster,
                                render::IGPURenderInterface* gpu)
{
    using coreplayer::Surface;
    Surface* const cache = attr().cacheSurface.get();
    SObject* const maskNode = attr().mask.value();
    DisplayHost* const owner = player();
    if (!cache || !owner)
        return false;
    const bool atOrigin = cut && owner->version().currentSwfVersion() >= 10 && maskNode->isDescendantOf(this);
    if (cut) {
        ScopedTransformBlock maskState;
        TransformBlock::setIdentity(&maskState.block(), render::matrixFormFor(owner->useSwf8Features()));
        maskState->matrix = cut->lastRecordMatrix();
        if (gpu)
            maskNode->renderCacheSurfaceGpu(*gpu, targetRaster, maskState.block());
        else
            maskNode->renderCacheSurface(targetRaster, maskState.block());
    }
    const int32_t cutX = cut ? cut->filterOriginX - (atOrigin ? 0 : cache->cacheOriginX) : 0;
    const int32_t cutY = cut ? cut->filterOriginY - (atOrigin ? 0 : cache->cacheOriginY) : 0;
    if (cut != cache->lastMask || (cut && (cut->renderCount != cache->lastMaskRenders || cutX != cache->lastMaskX
                                           || cutY != cache->lastMaskY))) {
        cache->dirtyCount = 0;
        cache->invalidateRect(cache->bounds, true);
    }
    cache->lastMask = cut;
    cache->lastMaskRenders = cut ? cut->renderCount : 0;
    cache->lastMaskX = cutX;
    cache->lastMaskY = cutY;
    return atOrigin;
}

bool SObject::renderCacheSurface(render::RRaster* targetRaster, const TransformBlock& record)
{
    using coreplayer::Surface;
    Surface* const cache = attr().cacheSurface.get();
    DisplayHost* const owner = player();
    if (!cache || !owner || !getDisplayList())
        return false;
    cache->m_renderAborted = false;
    if (!cache->active || !(cache->settings.flags & Surface::kKeepsBitmap) || cache->cacheWidth <= 0
        || cache->cacheHeight <= 0)
        return true;
    coreplayer::Surface3D* const projection = cache->transform3D.get();
    // A mask is rendered for the node it cuts, wherever that node is drawn, and a cache
    // under a matrix of its own wherever it is drawn out.
    if (!targetRaster
        || (!(flags & kNodeIsMask) && !cacheMatrixIfCached()
            && !render::rectTestOverlap(cache->filterRect, targetRaster->m_gridClip))) {
        if (projection)
            projection->m_drawPending = false;
        return true;
    }
    const bool projected = projection && projection->m_projectionMode == coreplayer::Surface3D::kProjected;
    if (projected && render::rectIsEmpty(projection->m_projectedRect)) {
        // No own content to show: only the 3-D children are drawn.
        projection->m_drawPending = false;
        return projection->m_projectedUnion.xmax == projection->m_projectedUnion.xmin;
    }
    // A cached mask cuts the cache by its bitmap.
    Surface* const cut = bitmapMask();
    const bool atOrigin = prepareBitmapMask(cut, targetRaster, nullptr);

    cache->m_busy = true;
    const bool filtered = !cache->filters.isEmpty();
    const bool needCache = !filtered || cache->dirtyCount > 0 || cache->pendingScrollX || cache->pendingScrollY
        || !cache->canvas || (cache->stateFlags & Surface::kStateFiltersChanged) || !cache->filterCanvas;
    cache->allocateCanvases(characterType, needCache, filtered, Surface::kCacheCanvasFlags, Surface::kFilterCanvasFlags);
    const bool scrolled = cache->pendingScrollX != 0 || cache->pendingScrollY != 0;
    cache->scrollPixels();

    const int32_t s = std::max(cache->scaleLevel, 1);
    const int32_t shift = shiftOf(s);
    bool rendered = false;
    // The rectangles painted, for a single filter to run over them alone.
    SRECT painted[kMostDirtyRects];
    int32_t paintedCount = 0;
    render::RRaster* const raster = cache->raster();
    if (cache->dirtyCount > 0 && cache->canvas && cache->canvas->hasPixels() && raster) {
        ScopedTransformBlock state;
        TransformBlock::setIdentity(&state.block(), render::matrixFormFor(owner->useSwf8Features()));
        state->matrix = record.matrix;
        state->matrix.tx += cache->cacheOffsetMatrix.tx;
        state->matrix.ty += cache->cacheOffsetMatrix.ty;
        if (projection) {
            // The content of a 3-D node is cached in its own space; projected, its flat
            // part alone.
            state->matrix = cache->renderMatrix;
            projection->m_renderingFlat = projected;
        } else if (cacheMatrixIfCached()) {
            state->matrix = cache->renderMatrix;
        }
        state->colorTransform = filtered ? render::ColorTransform{} : cache->bakedColorTransform;
        // The sub-pixel phase: a bitmap made again after a purge lines up with the old one.
        cache->alignToPhase(state->matrix);
        // A grid lays the content out in the cache as the node's drawing would on the
        // target: laid out first (which gives a 3-D layer its inverse scales), then put
        // under the render record with the node's own size undone.
        Scale9Map grid;
        ScopedTransformBlock gridState;
        const Scale9Map* const scale9 = cacheScale9For(this, state.block(), &grid, &gridState.block());
        const bool opaque = cache->settings.flags & Surface::kOpaqueBackground;
        const bool turnedBackground = cache->hasTurnedBackground();
        const bool turnedScroll = cache->scrollsTurned();
        const uint32_t background = 0xff000000u | uint32_t(cache->settings.backgroundRed) << 16
            | uint32_t(cache->settings.backgroundGreen) << 8 | cache->settings.backgroundBlue;
        // The turned scroll rectangle's matrix: object space with the scroll position undone.
        MATRIX backgroundMatrix = state->matrix;
        backgroundMatrix.tx += cache->scrollMatrix.tx;
        backgroundMatrix.ty += cache->scrollMatrix.ty;
        const SRECT shown{0, cache->settings.scrollWidth, 0, cache->settings.scrollHeight};
        const int version = owner->version().currentSwfVersion();
        const bool ownSpace = projection || cacheMatrixIfCached();
        DisplayList* const list = getDisplayList();
        for (int32_t i = 0; i < cache->dirtyCount; ++i) {
            SRECT pixels = cache->dirtyRects[i];
            pixels = SRECT{pixels.xmin >> shift, (pixels.xmax + s - 1) >> shift, pixels.ymin >> shift,
                           (pixels.ymax + s - 1) >> shift};
            pixels = SRECT{std::max(pixels.xmin, 0), std::min(pixels.xmax, cache->cacheWidth), std::max(pixels.ymin, 0),
                           std::min(pixels.ymax, cache->cacheHeight)};
            if (!rectHasArea(pixels) || !cache->canvas->lock(&pixels))
                continue;
            raster->setCanvas(cache->canvas, &pixels, s, version, owner->useSwf8Features());
            raster->resetBuckets();
            raster->setBackdrop(true);
            raster->m_canvasHasContent = true;
            // The rectangle starts clear (or in the background colour): the paint sets
            // each row as it comes to draw in it.
            const uint32_t clear = opaque && !turnedBackground ? background : 0u;
            if (!raster->clearBehind(clear))
                fillCanvasRect(cache->canvas, pixels, clear);
            std::unique_ptr<render::RColor> backgroundColour;
            render::REdge* backgroundEdges = nullptr;
            if (turnedBackground) {
                backgroundColour = std::make_unique<render::RColor>(raster, false);
                backgroundColour->setSolid(background, nullptr);
                backgroundColour->prepare();
                DisplayList::addRectEdges(shown, backgroundMatrix, backgroundColour.get(), getDisplayList(),
                                          &backgroundEdges, owner, nullptr);
                if (backgroundEdges)
                    raster->addShape(backgroundEdges, backgroundColour.get(), nullptr, nullptr);
            }
            render::RColor* clipColours = nullptr;
            render::REdge* clipEdges = nullptr;
            render::RColor* clip = nullptr;
            if (turnedScroll) {
                clip = render::createClipColour(raster, &clipColours);
                DisplayList::addRectEdges(shown, backgroundMatrix, clip, getDisplayList(), &clipEdges, owner, nullptr);
                if (clipEdges)
                    raster->addShape(clipEdges, clip, reinterpret_cast<render::RColor*>(render::kClipChainEnd), nullptr);
            }
            {
                // Device-font fields draw their text into the cache canvas where the frame
                // would show them, moved by the cache's offset: the cache lies at minus it
                // in the frame, in whole pixels. Under a matrix of its own (or in 3-D) the
                // cache has no such place: they draw nothing.
                const DeviceTextClip deviceClip(*cache->canvas, pixels,
                                                !ownSpace && (list->deviceText[0] || list->deviceText[1]));
                TextTarget text;
                text.canvas = cache->canvas;
                text.deviceContext = deviceClip.context();
                text.origin = render::SPOINT{-(cache->cacheOffsetMatrix.tx / s) * s,
                                             -(cache->cacheOffsetMatrix.ty / s) * s};
                render(raster, state.block(), clip, text.deviceContext ? &text : nullptr, scale9, false);
            }
            if (raster->m_hasEdges && !raster->m_nothingToPaint)
                raster->paint();
            raster->settleClear();
            raster->resetBuckets();
            if (backgroundColour)
                DisplayList::releaseEdges(backgroundColour.get(), backgroundEdges);
            if (clip) {
                DisplayList::releaseEdges(nullptr, clipEdges);
                DisplayList::releaseColours(getDisplayList(), clipColours);
            }
            cache->canvas->unlock(true);
            if (cut)
                cache->applyBitmapMask(*cut, atOrigin, pixels);
            if (paintedCount < kMostDirtyRects)
                painted[paintedCount++] = pixels;
            rendered = true;
        }
        if (rendered)
            ++cache->renderCount;
        if (projection)
            projection->m_renderingFlat = false;
    }
    if (filtered && ((cache->stateFlags & Surface::kStateFiltersChanged) || rendered || scrolled)) {
        if ((cache->stateFlags & Surface::kStateFiltersChanged) || scrolled || paintedCount == 0
            || cache->filters.head->m_next)
            cache->applyFilters();
        else
            cache->applyFiltersDirty(painted, paintedCount);
    }
    render::rectSetEmpty(&cache->dirtyUnion);
    cache->dirtyCount = 0;
    cache->stateFlags &= ~Surface::kStateFiltersChanged;
    cache->m_busy = false;
    return true;
}

bool SObject::drawCached(render::RRaster* targetRaster, TransformBlock& record, render::RColor* clip,
                         const Scale9Map* scale9)
{
    using coreplayer::Surface;
    (void)scale9;
    Surface* const cache = attr().cacheSurface.get();
    coreplayer::Surface3D* const projection = cache ? cache->transform3D.get() : nullptr;
    // A 3-D node without its cache still has its 3-D children drawn by the caller.
    if (projection && (cache->m_renderAborted || !cache->active || !targetRaster))
        return !firstChild.value();
    if (!cache || cache->m_renderAborted || !cache->active || !targetRaster)
        return false;
    renderCacheSurface(targetRaster, record);
    if (!(flags & kNodeVisible))
        return true;
    if (projection && projection->m_projectionMode == coreplayer::Surface3D::kProjected)
        return drawProjectedCache(targetRaster, record, clip);
    if (!render::rectTestOverlap(cache->filterRect, targetRaster->m_gridClip) || cache->cacheWidth <= 0
        || cache->cacheHeight <= 0)
        return true;
    const bool filtered = !cache->filters.isEmpty();
    render::Canvas* const source = filtered ? cache->filterCanvas : cache->canvas;
    render::Canvas* const dest = targetRaster->m_canvas;
    if (!source || !dest)
        return true;
    cache->m_busy = true;
    const int32_t s = std::max(cache->scaleLevel, 1);
    const SRECT& place = filtered ? cache->filterRect : cache->cacheRect;
    const int32_t w = filtered ? cache->filterWidth : cache->cacheWidth;
    const int32_t h = filtered ? cache->filterHeight : cache->cacheHeight;
    const bool opaque = cache->settings.flags & Surface::kOpaqueBackground;
    const MATRIX* const ownMatrix = cacheMatrixIfCached();
    const bool blit = !ownMatrix && !clip && record.layerCount == 0 && record.colorTransform.flags == 0
        && dest->format() >= (opaque ? 4 : 6) && sameLinear(cache->renderMatrix, record.matrix);
    if (blit) {
        targetRaster->beginPaint();
        const SRECT& view = targetRaster->m_pixelClip;
        const int32_t x = place.xmin / s;
        const int32_t y = place.ymin / s;
        SRECT from{std::max(0, view.xmin - x), std::min(w, view.xmax - x), std::max(0, view.ymin - y),
                   std::min(h, view.ymax - y)};
        if (rectHasArea(from))
            copyCanvasRect(source, from, dest, render::SPOINT{x + from.xmin, y + from.ymin}, false);
    } else {
        // As a bitmap fill over the filter rectangle.
        DisplayHost* const owner = player();
        if (!cache->compositeSource(filtered)) {
            cache->m_busy = false;
            return true;
        }
        cache->releaseComposite();
        cache->compositeColour = std::make_unique<render::RColor>(targetRaster, false);
        MATRIX fill;
        render::matrixIdentity(&fill, render::MatrixForm::kFixed);
        // The bitmap's area in the cache's raster units, with the cache's own matrix.
        const SRECT inCache = filtered ? filteredInCache(*cache) : SRECT{0, w * s, 0, h * s};
        if (ownMatrix) {
            // Target pixels to bitmap pixels: the inverse of the correction from the
            // bitmap's top left in the cache.
            const MATRIX& c = cache->correctionMatrix;
            Affine toTarget{render::matrixGetA(c), render::matrixGetB(c), render::matrixGetC(c), render::matrixGetD(c), 0,
                            0};
            toTarget.tx = (toTarget.a * inCache.xmin + toTarget.c * inCache.ymin + c.tx) / s;
            toTarget.ty = (toTarget.b * inCache.xmin + toTarget.d * inCache.ymin + c.ty) / s;
            const Affine back = inverseOf(toTarget);
            render::matrixSetABCD(&fill, back.a, back.b, back.c, back.d, render::sat_cast<int32_t>(back.tx * 65536),
                                  render::sat_cast<int32_t>(back.ty * 65536));
        } else {
            fill.tx = int32_t(-(int64_t(place.xmin) * 65536 / s));
            fill.ty = int32_t(-(int64_t(place.ymin) * 65536 / s));
        }
        cache->compositeColour->setBitmap(cache->compositeColorTransform, cache->compositeBitmap.get(), fill, true,
                                          false);
        cache->compositeColour->prepare();
        MATRIX placement;
        render::matrixIdentity(&placement, render::MatrixForm::kFloat);
        render::matrixSetABCD(&placement, double(s) / kTwips, 0, 0, double(s) / kTwips, place.xmin, place.ymin);
        if (ownMatrix)
            DisplayList::addRectEdges(inCache, cache->correctionMatrix, cache->compositeColour.get(), getDisplayList(),
                                      &cache->compositeEdges, owner, nullptr);
        else
            DisplayList::addRectEdges(SRECT{0, w * kTwips, 0, h * kTwips}, placement, cache->compositeColour.get(),
                                      getDisplayList(), &cache->compositeEdges, owner, nullptr);
        if (cache->compositeEdges)
            addShapeInLayers(targetRaster, cache->compositeEdges, cache->compositeColour.get(), clip, record);
    }
    cache->m_busy = false;
    return true;
}

void SObject::drawUncached(render::RRaster* targetRaster, TransformBlock& record, render::RColor** clip)
{
    using coreplayer::Surface;
    Surface* const cache = attr().cacheSurface.get();
    if (!cache || !targetRaster)
        return;
    cache->releaseDirectShapes();
    if (cache->canvas)
        cache->dropCanvas(false);
    DisplayList* const list = getDisplayList();
    DisplayHost* const owner = player();
    const coreplayer::SurfaceSettings& settings = cache->settings;
    const bool scrolls = settings.flags & Surface::kScrollRect;
    // What the node shows, in its own twips: the scroll rectangle's area at its origin.
    const SRECT shown{0, settings.scrollWidth, 0, settings.scrollHeight};
    if (settings.flags & Surface::kOpaqueBackground) {
        const uint32_t argb = 0xff000000u | uint32_t(settings.backgroundRed) << 16
            | uint32_t(settings.backgroundGreen) << 8 | settings.backgroundBlue;
        cache->backgroundColour = std::make_unique<render::RColor>(targetRaster, false);
        cache->backgroundColour->setSolid(argb, record.colorTransform.flags ? &record.colorTransform : nullptr);
        cache->backgroundColour->prepare();
        if (scrolls) {
            DisplayList::addRectEdges(shown, record.matrix, cache->backgroundColour.get(), list,
                                      &cache->backgroundEdges, owner, nullptr);
        } else if (rectHasArea(cache->contentBounds)) {
            // Under the content's bounds as the last bounds pass measured them.
            SRECT area = cache->contentBounds;
            render::rectOffset(record.matrix.tx, record.matrix.ty, &area);
            MATRIX identity;
            render::matrixIdentity(&identity, render::MatrixForm::kFloat);
            DisplayList::addRectEdges(area, identity, cache->backgroundColour.get(), list, &cache->backgroundEdges,
                                      owner, nullptr);
        }
    }
    if (scrolls) {
        render::RColor* const colour = render::createClipColour(targetRaster, &cache->scrollClipColours);
        DisplayList::addRectEdges(shown, record.matrix, colour, list, &cache->scrollClipEdges, owner, nullptr);
        if (cache->scrollClipEdges) {
            targetRaster->addShape(cache->scrollClipEdges, colour,
                                   *clip ? *clip : reinterpret_cast<render::RColor*>(render::kClipChainEnd), nullptr);
            *clip = colour;
        }
    }
    if (cache->backgroundEdges)
        addShapeInLayers(targetRaster, cache->backgroundEdges, cache->backgroundColour.get(), *clip, record);
    // The node's drawing moves by the scroll position, mapped as the update mapped it.
    record.matrix.tx -= cache->scrollMatrix.tx;
    record.matrix.ty -= cache->scrollMatrix.ty;
}

} // namespace vello

// ---- Hit tests through a surface ------------------------------------------------------

namespace vello {

bool SObject::hitTestThroughSurface(coreplayer::Surface* cache, MATRIX matrix, render::SPOINT point,
                                    bool skipBoundsTest)
{
    using coreplayer::Surface;
    if (!cache)
        return true;
    if (!skipBoundsTest && !render::rectPointIn(cache->cacheRect, point))
        return false;
    matrix = concat(matrix, cache->correctionMatrix);
    if (cache->active && !skipBoundsTest) {
        point.x -= cache->cacheOriginX;
        point.y -= cache->cacheOriginY;
    }
    if (!(cache->settings.flags & Surface::kScrollRect) || (cache->active && !skipBoundsTest && !turnedOrSkewed(matrix)))
        return true;
    // The scroll rectangle's outline through the matrix, tested by an even-odd count of
    // the sides crossed at or right of the point.
    const coreplayer::SurfaceSettings& s = cache->settings;
    const SRECT local{s.scrollX, s.scrollX + s.scrollWidth, s.scrollY, s.scrollY + s.scrollHeight};
    MATRIX toTarget = matrix;
    // The children are drawn moved by the scroll position: the rectangle's own corners
    // sit at the node's origin.
    render::SPOINT corners[4];
    const render::SPOINT at[4] = {{0, 0}, {local.xmax - local.xmin, 0}, {local.xmax - local.xmin, local.ymax - local.ymin},
                                  {0, local.ymax - local.ymin}};
    for (int32_t i = 0; i < 4; ++i)
        render::matrixTransformPoint(toTarget, at[i], &corners[i]);
    int32_t crossings = 0;
    for (int32_t i = 0; i < 4; ++i) {
        render::SPOINT p0 = corners[i];
        render::SPOINT p1 = corners[(i + 1) % 4];
        if (p0.y == p1.y)
            continue;
        if (p0.y > p1.y)
            std::swap(p0, p1);
        if (!(p0.y <= point.y && point.y < p1.y))
            continue;
        const int64_t x0 = p0.x;
        const int64_t x1 = p1.x;
        const int64_t along = x1 - (int64_t(p1.y - point.y) * (x0 - x1)) / (p0.y - p1.y);
        if ((x0 >= point.x && x1 >= point.x) || along >= point.x)
            ++crossings;
    }
    return crossings % 2 == 1;
}

} // namespace vello
