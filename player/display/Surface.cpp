#include "player/display/Surface.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "render/software/RColor.h"

namespace vello {

namespace coreplayer {

Surface::Surface(DisplayList* owner, DisplayHost* player, const SurfaceSettings* initialSettings)
    : SubDisp(owner, player)
{
    const render::MatrixForm form = render::matrixFormFor(player && player->useSwf8Features());
    for (render::MATRIX* matrix : {&renderMatrix, &correctionMatrix, &lastRenderMatrix, &lastCorrectionMatrix,
                                   &cacheOffsetMatrix, &scrollMatrix})
        render::matrixIdentity(matrix, form);
    for (render::SRECT* rect : {&cacheRect, &contentBounds, &lastContentBounds, &shapeRect, &filteredBounds, &filterRect})
        render::rectSetEmpty(rect);
    if (player && player->stage().renderMode() == kGpuWindowMode)
        stateFlags = kStateGpuWindow;
    if (initialSettings) {
        settings = *initialSettings;
        appliedSettings = *initialSettings;
    }
}

Surface::~Surface()
{
    releaseComposite();
    releaseDirectShapes();
    if (compositeBitmap)
        compositeBitmap->destroyContents();
    if (compositeCanvas) {
        compositeCanvas->unlock(false);
        compositeCanvas = nullptr;
        stateFlags &= ~(kStateCacheCanvasLocked | kStateFilterCanvasLocked);
    }
    if (filterCanvas) {
        if (stateFlags & kStateFilterCanvasLocked)
            filterCanvas->unlock(false);
        // A plain slot: the purge of the canvas's own cache item empties it too.
        delete filterCanvas;
        filterCanvas = nullptr;
    }
    if ((stateFlags & kStateCacheCanvasLocked) && canvas)
        canvas->unlock(false);
    targetSurface = nullptr;
}

void Surface::releaseComposite()
{
    if (compositeEdges || compositeColour)
        DisplayList::releaseEdges(compositeColour.get(), compositeEdges);
    compositeEdges = nullptr;
    compositeColour.reset();
}

void Surface::releaseDirectShapes()
{
    if (backgroundEdges || backgroundColour)
        DisplayList::releaseEdges(backgroundColour.get(), backgroundEdges);
    backgroundEdges = nullptr;
    backgroundColour.reset();
    DisplayList::releaseEdges(nullptr, scrollClipEdges);
    scrollClipEdges = nullptr;
    DisplayList::releaseColours(displayList, scrollClipColours);
}

Surface* Surface::construct(DisplayList* owner, DisplayHost* player, const SurfaceSettings* initialSettings)
{
    auto* surface = new Surface(owner, player, initialSettings);
    surface->addRef();
    return surface;
}

void Surface::setTargetSurface(Surface* target)
{
    targetSurface = target;
}

void Surface::resetState()
{
    for (render::Canvas* const held : {filterCanvas, canvas}) {
        auto* const item = held ? dynamic_cast<SurfaceBitmapCacheItem*>(held->attachment()) : nullptr;
        if (item && item->canFree())
            item->freeMemory();
    }
}

} // namespace coreplayer

// ---- Cache items ----

SurfaceBitmapCacheItem::SurfaceBitmapCacheItem(BitmapCache* cache, coreplayer::Surface* surface,
                                               render::Canvas* canvas, int32_t characterType, int32_t kind)
    : BitmapCacheItem(cache, kind)
    , m_surface(surface)
    , m_canvas(canvas)
    , m_characterType(characterType)
    , m_bytes(static_cast<uint32_t>(canvas->byteSize()))
{
    addToCache();
}

SurfaceBitmapCacheItem* SurfaceBitmapCacheItem::attach(DisplayHost* player, coreplayer::Surface* surface,
                                                       render::Canvas* canvas, int32_t characterType, int32_t kind)
{
    auto* item = new SurfaceBitmapCacheItem(&player->render().bitmapStoreCache(), surface, canvas, characterType, kind);
    canvas->setAttachment(std::unique_ptr<render::CanvasAttachment>(item));
    return item;
}

bool SurfaceBitmapCacheItem::canFree() const
{
    if (m_surface->m_busy || m_characterType == kTextType || m_characterType == kEditTextType ||
        m_characterType == kTextLineType)
        return false;
    if (m_kind == kFilterCanvas)
        return !(m_surface->stateFlags & coreplayer::Surface::kStateFilterCanvasLocked);
    return !(m_surface->stateFlags &
             (coreplayer::Surface::kStateHosts3D | coreplayer::Surface::kStateCacheCanvasLocked));
}

void SurfaceBitmapCacheItem::freeMemory()
{
    render::Canvas** const slot = m_kind == kFilterCanvas ? &m_surface->filterCanvas : &m_surface->canvas;
    m_surface->m_keepPhase = true;
    if (*slot == m_canvas)
        *slot = nullptr;
    // The canvas owns this item, which deletes its owner: nothing of it may be touched
    // after the delete.
    delete m_canvas;
}

} // namespace vello
