// Cached surfaces placed in 3-D: the bounds pass that places a node's cache in eye space
// and projects it, the update's rectangles in the target, and the composite of the
// cache through its projected polygon.
//
// A projected node caches its own content and its flat children flat, in its own space
// at the raster scale (local twips times scale / 20, moved by the content's top left);
// the cache is drawn through the node's eye-space placement and the perspective as a
// bitmap over the projected polygon, and its 3-D children after it, each through its own
// cache.
#include "player/bitmaps/SBitmapCore.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/NodeGeometry_p.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"
#include "player/display/Viewport3D.h"

#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include <algorithm>
#include <cmath>

namespace vello {

using coreplayer::Surface;
using coreplayer::Surface3D;
using detail::ceilTo;
using detail::concat;
using detail::floorTo;
using render::MATRIX;
using render::SRECT;

namespace {

constexpr int32_t kTwips = 20;
constexpr int32_t kDefaultAreaTwips = 10000;
// What a projected node's own bounds and its flat children's grow by on every side, in
// pixels: the anti-aliasing of the bitmap's edges when it is drawn through the polygon.
constexpr int32_t kMarginPixels = 2;
// Fill rule of the polygon's sides.
constexpr uint8_t kNonZero = 2;
// A clipped, smoothed bitmap fill.
constexpr uint16_t kClippedSmoothFill = 0x40;
// Blend modes from here on blend (1 is normal, 0 unset).
constexpr uint8_t kFirstBlendingMode = 2;

SRECT snappedAndGrown(const SRECT& r, int32_t s)
{
    const int32_t margin = kMarginPixels * s;
    return SRECT{floorTo(r.xmin, s) - margin, ceilTo(r.xmax, s) + margin, floorTo(r.ymin, s) - margin,
                 ceilTo(r.ymax, s) + margin};
}

bool hasArea(const SRECT& r)
{
    return !render::rectIsEmpty(r) && r.xmin < r.xmax && r.ymin < r.ymax;
}

void unite(const SRECT& r, SRECT* into)
{
    if (hasArea(r))
        render::rectUnion(*into, r, into);
}

// Raster units of the node's cache space back to its twips.
SRECT toTwips(const SRECT& r, int32_t s)
{
    return SRECT{r.xmin * kTwips / s, r.xmax * kTwips / s, r.ymin * kTwips / s, r.ymax * kTwips / s};
}

} // namespace

namespace coreplayer {

bool Surface3D::growFilterBounds(int32_t scale, SRECT* extra, double, double)
{
    Surface& owner = *m_owner;
    const int32_t s = std::max(scale, 1);
    SRECT& content = owner.contentBounds;
    if (!hasArea(content))
        content = SRECT{0, 0, 0, 0};
    else
        content = SRECT{floorTo(content.xmin, s), ceilTo(content.xmax, s), floorTo(content.ymin, s),
                        ceilTo(content.ymax, s)};
    owner.filteredBounds = content;
    if (!owner.filters.isEmpty() && hasArea(content)) {
        owner.filteredBounds = owner.grownByFilters(content, s);
        if (extra && hasArea(*extra))
            *extra = owner.grownByFilters(*extra, s);
    }
    return true;
}

void Surface::place3D(SObject* node)
{
    Surface3D& projection = *transform3D;
    const int32_t s = std::max(scaleLevel, 1);
    // The cache origins of the flat cached ancestors whose bitmaps the projection is
    // drawn into.
    int32_t ox = 0;
    int32_t oy = 0;
    for (SObject* up = node->parent.value(); up; up = up->parent.value()) {
        const Surface* const cache = up->attr().cacheSurface;
        if (cache && cache->active && up->wantsCacheSurface()
            && (!cache->transform3D || cache->transform3D->m_projectionMode == Surface3D::kFlattened)) {
            ox += cache->cacheOriginX;
            oy += cache->cacheOriginY;
        }
    }
    projection.m_centreOffsetX = ox;
    projection.m_centreOffsetY = oy;
    projection.m_centrePixelX = ox / s;
    projection.m_centrePixelY = oy / s;
    const bool flattened = projection.m_projectionMode == Surface3D::kFlattened;
    if (flattened) {
        cacheRect = contentBounds;
    } else if (render::rectIsEmpty(projection.m_projectedRect)) {
        cacheRect = hasArea(contentBounds) ? projection.m_projectedUnion : SRECT{0, 0, 0, 0};
    } else {
        cacheRect = projection.m_projectedUnion;
        projection.offsetPolygon(float(-ox), float(-oy));
        render::rectOffset(-ox, -oy, &projection.m_projectedRect);
    }
    if (hasArea(cacheRect))
        render::rectOffset(-ox, -oy, &cacheRect);
    filterRect = cacheRect;
    if (flattened && hasArea(filteredBounds)) {
        filterRect = filteredBounds;
        render::rectOffset(-ox, -oy, &filterRect);
    }
    cacheOriginX = hasArea(cacheRect) ? cacheRect.xmin : 0;
    cacheOriginY = hasArea(cacheRect) ? cacheRect.ymin : 0;
    filterOriginX = hasArea(filterRect) ? filterRect.xmin : 0;
    filterOriginY = hasArea(filterRect) ? filterRect.ymin : 0;
    const render::MatrixForm form = render::matrixFormFor(player && player->useSwf8Features());
    render::matrixIdentity(&cacheOffsetMatrix, form);
    cacheOffsetMatrix.tx = -contentBounds.xmin;
    cacheOffsetMatrix.ty = -contentBounds.ymin;
    render::matrixIdentity(&scrollMatrix, form);
}

bool Surface::drawProjected(render::RRaster* raster)
{
    Surface3D& projection = *transform3D;
    const bool filtered = !filters.isEmpty();
    SBitmapCore* const bitmap = compositeSource(filtered);
    if (!bitmap || projection.m_polygon.count < 3)
        return false;
    releaseComposite();
    compositeColour = std::make_unique<render::RColor>(raster, false);
    render::RColor* const colour = compositeColour.get();
    colour->setKind(render::RColor::kProjectedBitmap);
    render::ProjectedBitmapRecord* const record = colour->projectedRecord();
    record->bitmap = bitmap;
    record->fillType = kClippedSmoothFill;
    record->mapping = projection.m_polygon.mapping;
    record->mapping.offsetX += projection.m_centrePixelX;
    record->mapping.offsetY += projection.m_centrePixelY;
    // A cache with alpha is blended over what lies below.
    colour->m_blend = bitmap->hasAlpha() ? 1 : 0;
    colour->prepare();
    const render::ProjectedPolygon& polygon = projection.m_polygon;
    const auto at = [&polygon](int32_t i) {
        const render::Vector4& v = polygon.vertices[i % polygon.count];
        return render::SPOINT{render::sat_cast<int32_t>(std::lrint(v.x)), render::sat_cast<int32_t>(std::lrint(v.y))};
    };
    for (int32_t i = 0; i < polygon.count; ++i)
        DisplayList::addEdge(at(i), at(i + 1), colour, kNonZero, &compositeEdges, player);
    return compositeEdges != nullptr;
}

} // namespace coreplayer

bool SObject::drawProjectedCache(render::RRaster* targetRaster, TransformBlock& record, render::RColor* clip)
{
    Surface* const cache = attr().cacheSurface.get();
    Surface3D& projection = *cache->transform3D;
    if (!render::rectTestOverlap(cache->filterRect, targetRaster->m_gridClip)) {
        projection.m_drawPending = false;
        return true;
    }
    if (render::rectIsEmpty(projection.m_projectedRect))
        return projection.m_projectedUnion.xmax == projection.m_projectedUnion.xmin;
    projection.m_renderingFlat = false;
    cache->m_busy = true;
    if (cache->cacheWidth > 0 && cache->cacheHeight > 0 && cache->drawProjected(targetRaster))
        addShapeInLayers(targetRaster, cache->compositeEdges, cache->compositeColour.get(), clip, record);
    cache->m_busy = false;
    projection.m_drawPending = false;
    return !projection.m_drawChildrenAfter;
}

void SObject::computeSurfaceBounds3D(const MATRIX& incoming, SRECT* bounds, const render::Matrix4x4* parentGlobal,
                                     Viewport3D* viewport)
{
    Surface* const cache = attr().cacheSurface.get();
    Surface3D& projection = *cache->transform3D;
    DisplayList* const list = getDisplayList();
    cache->scaleLevel = surface ? surface->scaleLevel : (list ? list->rasterScale() : 1);
    const int32_t s = std::max(cache->scaleLevel, 1);
    const float f = float(s) / kTwips;

    // The node's twips to eye space.
    projection.m_globalMatrix = projection.m_matrix;
    if (parentGlobal) {
        projection.m_globalMatrix = *parentGlobal;
        render::matrix4x4Prepend(&projection.m_globalMatrix, projection.m_matrix);
    } else {
        MATRIX toStage;
        stagePixelMatrix(&toStage);
        MATRIX inverse;
        if (!render::matrixInvert(toStage, &inverse, render::MatrixForm::kFloat))
            render::matrixIdentity(&inverse, render::MatrixForm::kFloat);
        render::Matrix4x4 parentToEye;
        render::matrix4x4SetFrom2D(&parentToEye, concat(incoming, inverse), f);
        render::matrix4x4Append(&projection.m_globalMatrix, parentToEye);
        if (!viewport->m_valid) {
            int32_t width = kDefaultAreaTwips;
            int32_t height = kDefaultAreaTwips;
            if (list && list->stageWidth > 0 && list->stageHeight > 0) {
                width = list->stageWidth * kTwips;
                height = list->stageHeight * kTwips;
            }
            viewport->update(width, height, float(s), toStage);
        }
        render::matrix4x4Translation(&projection.m_globalMatrix, -viewport->m_scaledCentreX,
                                     -viewport->m_scaledCentreY, viewport->m_focalLength, false);
    }
    projection.m_viewport = viewport;
    if (cache->filters.isEmpty())
        cache->settings.flags &= ~Surface::kFiltersPresent;
    else
        cache->settings.flags |= Surface::kFiltersPresent;
    bool any3D = false;
    for (SObject* child = firstChild.value(); child; child = child->nextSibling.value())
        any3D = any3D || child->has3DMatrix();
    // Filters and blending apply to the composed picture: with 3-D children the whole
    // subtree is flattened into one cache aligned with the display.
    const bool flattened = any3D && (!cache->filters.isEmpty() || attr().blendMode >= kFirstBlendingMode);
    projection.m_projectionMode = flattened ? Surface3D::kFlattened : Surface3D::kProjected;

    // Local twips to the cache's raster units; flattened, the parent's matrix placed at
    // the node's projected origin.
    MATRIX own;
    render::matrixIdentity(&own, render::MatrixForm::kFloat);
    render::matrixSetABCD(&own, f, 0, 0, f, 0, 0);
    if (flattened) {
        own = incoming;
        render::Vector4 origin;
        render::matrix4x4TransformPoint4(projection.m_globalMatrix, &origin, render::Vector3{0, 0, 0});
        render::Vector4 shown;
        render::matrix4x4ProjectPoint(viewport->m_projection, &shown, render::Vector3{origin.x, origin.y, origin.z});
        own.tx = render::sat_cast<int32_t>(std::lrint(shown.x));
        own.ty = render::sat_cast<int32_t>(std::lrint(shown.y));
    }
    SRECT ownBounds;
    render::rectSetEmpty(&ownBounds);
    calcCharacterBounds(own, &ownBounds);
    SRECT children;
    render::rectSetEmpty(&children);
    SRECT flat;
    render::rectSetEmpty(&flat);
    for (SObject* child = firstChild.value(); child; child = child->nextSibling.value()) {
        SRECT r;
        render::rectSetEmpty(&r);
        if (any3D) {
            child->makeSurface3D();
            if (child->wantsCacheSurface())
                child->computeSurfaceBounds3D(own, &r, &projection.m_globalMatrix, viewport);
            unite(r, &children);
        } else {
            child->computeSurfaceBounds(own, &r, viewport);
            unite(r, &flat);
        }
    }
    if (hasArea(flat))
        unite(flat, &ownBounds);
    if (hasArea(ownBounds))
        ownBounds = snappedAndGrown(ownBounds, s);
    projection.m_drawChildrenAfter = firstChild.value() && hasArea(ownBounds);
    render::rectSetEmpty(&projection.m_projectedRect);

    if (flattened || !hasArea(ownBounds)) {
        SRECT content = children;
        if (flattened)
            unite(ownBounds, &content);
        if (!hasArea(content))
            content = SRECT{0, 0, 0, 0};
        cache->contentBounds = content;
        projection.m_projectedUnion = content;
        if (flattened && !cache->filters.isEmpty() && hasArea(content))
            projection.growFilterBounds(s, nullptr, 1.0, 1.0);
        else
            cache->filteredBounds = content;
    } else {
        cache->contentBounds = ownBounds;
        projection.growFilterBounds(s, nullptr, 1.0, 1.0);
        const bool filtered = !cache->filters.isEmpty();
        const SRECT& shown = filtered ? cache->filteredBounds : cache->contentBounds;
        const int32_t w = (shown.xmax - shown.xmin) / s;
        const int32_t h = (shown.ymax - shown.ymin) / s;
        // The renderer's mapping puts the first and last texels' centres on the corners:
        // the rectangle through those centres, whose half-pixel rim lies in the margin.
        SRECT centres = toTwips(shown, s);
        render::rectInflate(-kTwips / 2, &centres);
        SRECT projected;
        if (projection.projectRect(viewport, centres, &projected, true, w, h))
            projection.m_projectedRect = projected;
        SRECT joined = children;
        unite(projection.m_projectedRect, &joined);
        projection.m_projectedUnion = hasArea(joined) ? joined : SRECT{0, 0, 0, 0};
    }
    // The cache is rendered in its own space from the content's top left.
    cache->renderMatrix = own;
    cache->renderMatrix.tx -= cache->contentBounds.xmin;
    cache->renderMatrix.ty -= cache->contentBounds.ymin;
    if (!(flags & kNodeIsMask) && attr().cacheSuppressCount == 0)
        unite(projection.m_projectedUnion, bounds);
}

} // namespace vello
