// Drawing a display object and its subtree into bitmap data: the source is drawn as the
// root of its display list through a rasteriser of its own bound to the bitmap's canvas,
// and everything the drawing disturbs (the source's own transform, its parent link and
// surface, the subtree's device bounds and flags, the list's current raster and root
// matrix) is put back, so that the stage draws it next frame exactly as before.
#include "player/display/DeviceTextClip_p.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "net/http/security/SecurityContext.h"
#include "render/software/Canvas.h"
#include "render/software/RRaster.h"

#include <memory>
#include <vector>

namespace vello {

namespace {

constexpr const char* kUnknownUrl = "unknown URL";

// Counts the subtree's nodes, pre-order, until one shows content the caller may not read.
int32_t walkPermission(SecurityContext* caller, SObject* node, DrawErrorRecord* error)
{
    if (caller && node->character && node->character->movie) {
        const SecurityContext* const content = node->movieContext();
        if (!content || (content != caller && !caller->canAccess(content, false))) {
            if (error) {
                error->code = DrawErrorRecord::kSecuritySandboxViolation;
                error->callerContext = caller;
                error->url = content ? content->getUrl().m_url.c_str() : kUnknownUrl;
            }
            return -1;
        }
    }
    int32_t count = 1;
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value()) {
        const int32_t below = walkPermission(caller, child, error);
        if (below < 0)
            return -1;
        count += below;
    }
    return count;
}

// Every node below `node` draws into its parent's surface again.
void rebindSubtree(SObject* node)
{
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value()) {
        child->setSurface(node->drawSurface());
        rebindSubtree(child);
    }
}

// The source as the drawing found it: put back on every way out of the call.
class SavedSourceState {
public:
    SavedSourceState(SObject* source, render::MatrixForm form)
        : m_source(source)
        , m_matrix(source->matrix)
        , m_colorTransform(source->attr().colorTransform)
        , m_blendMode(source->attr().blendMode)
        , m_visible(source->flags & kNodeVisible)
    {
        render::matrixIdentity(&source->matrix, form);
        source->setColorTransform(ColorTransform{});
        source->flags |= kNodeVisible;
    }
    ~SavedSourceState()
    {
        m_source->matrix = m_matrix;
        m_source->setColorTransform(m_colorTransform);
        m_source->setBlendMode(m_blendMode);
        m_source->flags = (m_source->flags & ~uint32_t(kNodeVisible)) | m_visible;
    }
    SavedSourceState(const SavedSourceState&) = delete;
    SavedSourceState& operator=(const SavedSourceState&) = delete;

private:
    SObject* m_source;
    MATRIX m_matrix;
    ColorTransform m_colorTransform;
    uint8_t m_blendMode;
    uint32_t m_visible;
};

class SuspendedGPU {
public:
    explicit SuspendedGPU(DisplayHost* player)
        : m_player(player)
    {
        m_player->suspendGPU();
    }
    ~SuspendedGPU() { m_player->resumeGPU(); }
    SuspendedGPU(const SuspendedGPU&) = delete;
    SuspendedGPU& operator=(const SuspendedGPU&) = delete;

private:
    DisplayHost* m_player;
};

} // namespace

int32_t SObject::checkDrawPermission(SecurityContext* callerContext, SObject* source, DrawErrorRecord* error,
                                     uint32_t flags)
{
    (void)flags;
    return walkPermission(callerContext, source, error);
}

SavedDrawState* SObject::saveDrawRecords(SObject* source, SavedDrawState* records)
{
    records->devBounds = source->devBounds;
    records->flags = source->flags;
    const coreplayer::Surface* const cache = source->attr().cacheSurface.get();
    records->cached = cache && cache->active && source->wantsCacheSurface();
    if (records->cached) {
        records->filterRect = cache->filterRect;
        records->cacheRect = cache->cacheRect;
        records->cacheOffsetMatrix = cache->cacheOffsetMatrix;
        records->cacheOriginX = cache->cacheOriginX;
        records->cacheOriginY = cache->cacheOriginY;
    }
    ++records;
    for (SObject* child = source->firstChild.value(); child; child = child->nextSibling.value())
        records = saveDrawRecords(child, records);
    return records;
}

SavedDrawState* SObject::restoreDrawRecords(SObject* source, SavedDrawState* records)
{
    source->devBounds = records->devBounds;
    source->flags = records->flags;
    coreplayer::Surface* const cache = source->attr().cacheSurface.get();
    if (records->cached && cache) {
        cache->filterRect = records->filterRect;
        cache->cacheRect = records->cacheRect;
        cache->cacheOffsetMatrix = records->cacheOffsetMatrix;
        cache->cacheOriginX = records->cacheOriginX;
        cache->cacheOriginY = records->cacheOriginY;
        // The next update measures and places it for the stage again.
        cache->newFlag = 1;
    }
    source->setModified(kNodeChanged);
    ++records;
    for (SObject* child = source->firstChild.value(); child; child = child->nextSibling.value()) {
        child->setSurface(source->drawSurface());
        records = restoreDrawRecords(child, records);
    }
    return records;
}

int32_t SObject::drawIntoBitmap(SBitmapCore* bitmap, SecurityContext* callerContext, SObject* source,
                                BitmapDrawRecord& record, const SRECT& clipRect, DrawErrorRecord* error)
{
    const int32_t count = checkDrawPermission(callerContext, source, error, 0);
    if (count < 0)
        return kDrawRefused;
    DisplayHost* const player = source->player();
    DisplayList* const list = source->getDisplayList() ? source->getDisplayList() : player->mainDisplayList();
    render::Canvas* const canvas = bitmap->m_canvas.get();
    SRECT visible;
    render::rectIntersect(clipRect, SRECT{0, canvas ? canvas->width() : 0, 0, canvas ? canvas->height() : 0}, &visible);
    if (!list || !list->stageSurface || !canvas || render::rectIsEmpty(visible) || visible.xmin >= visible.xmax
        || visible.ymin >= visible.ymax)
        return 0;
    const SuspendedGPU suspended(player);

    const int32_t scale = list->rasterScale();
    record.toRasterUnits(scale);
    list->prepareSurfaces();

    const render::MatrixForm form = render::matrixFormFor(player->useSwf8Features());
    const SavedSourceState saved(source, form);
    // The caller's blend mode is the source's own for the drawing.
    source->setBlendMode(record.blend ? record.blendMode : 1);

    MATRIX identity;
    render::matrixIdentity(&identity, form);
    SRECT bounds;
    render::rectSetEmpty(&bounds);
    source->computeBounds3D(identity, &bounds, true, true, false);
    if (render::rectIsEmpty(bounds))
        return 0;

    // The subtree's caches are laid out for the bitmap, their places in the stage kept.
    std::vector<SavedDrawState> records(static_cast<size_t>(count));
    saveDrawRecords(source, records.data());
    coreplayer::Surface* const stage = list->stageSurface;
    stage->offscreenDraw = 1;

    render::RRaster raster(&player->render().rasterPools(), -1, player->workerPool());
    raster.m_rampSource = player->gradientRampSource();
    if (const render::RRaster* own = list->stageRaster) {
        raster.m_smoothing = own->m_smoothing;
        raster.m_highQuality = own->m_highQuality;
        raster.m_dither = own->m_dither;
    }
    raster.setCanvas(canvas, &clipRect, scale, player->version().currentSwfVersion(), player->useSwf8Features());
    raster.resetBuckets();
    raster.m_canvasHasContent = true;
    render::RRaster* const listRaster = list->stageRaster;
    list->stageRaster = &raster;

    const CountedPtr<coreplayer::Surface> heldSurface = source->surface;
    source->setSurface(stage);
    const int32_t pixelKind = stage->pixelKind;
    stage->pixelKind = canvas->format();
    SObject* const parent = source->parent.value();
    source->parent = nullptr;
    const MATRIX rootMatrix = list->baseTransform.matrix;
    list->baseTransform.matrix = record.matrix;
    rebindSubtree(source);

    ScopedTransformBlock state;
    TransformBlock::setIdentity(&state.block(), form);
    state->matrix = record.matrix;
    state->colorTransform = record.colorTransform;
    // The caches' bounds pass and update over the bitmap: what lies on it is cached.
    const SRECT stageBounds = stage->bounds;
    stage->bounds = SRECT{clipRect.xmin * scale, clipRect.xmax * scale, clipRect.ymin * scale, clipRect.ymax * scale};
    SRECT laidOut;
    render::rectSetEmpty(&laidOut);
    source->computeSurfaceBounds(record.matrix, &laidOut, nullptr);
    source->updateDevBounds(state.block(), kNodeChanged);

    RenderSupport& support = player->render();
    ++support.m_bitmapDrawDepth;
    {
        const DeviceTextClip deviceClip(*canvas, clipRect, list->deviceText[0] || list->deviceText[1]);
        TextTarget target;
        target.canvas = canvas;
        target.deviceContext = deviceClip.context();
        source->draw(&raster, state.block(), nullptr, target.deviceContext ? &target : nullptr, nullptr, false);
    }
    --support.m_bitmapDrawDepth;
    raster.beginPaint();
    // The drawing's edges and colours belong to this raster, which goes at the end.
    source->invalidateSubtree(false);

    source->setSurface(heldSurface);
    stage->pixelKind = pixelKind;
    source->parent = parent;
    list->baseTransform.matrix = rootMatrix;
    stage->bounds = stageBounds;
    restoreDrawRecords(source, records.data());
    stage->offscreenDraw = 0;
    list->stageRaster = listRaster;

    SRECT covered;
    render::matrixTransformRect(record.matrix, bounds, &covered);
    // A filtered source shows as far as its filters reach.
    if (const coreplayer::Surface* const cache = source->attr().cacheSurface.get();
        cache && source->wantsCacheSurface() && !cache->filters.isEmpty())
        covered = cache->grownByFilters(covered, scale);
    SRECT changed;
    render::rectIntersect(BitmapDrawRecord::pixelsOf(covered, scale), clipRect, &changed);
    if (!render::rectIsEmpty(changed))
        bitmap->notifyChanged(changed);
    return 0;
}

} // namespace vello
