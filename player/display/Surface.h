// Cached surfaces: the drawing target of a display object, and the bitmap cache of one
// that is cached as a bitmap.
//
// A display object gets a cache surface when it is cached as a bitmap, has an opaque
// background, a scroll rectangle, filters or a 3-D transform. Only the first, the filters
// and 3-D keep a bitmap; a scroll rectangle or an opaque background alone keep the record
// for clipping, the background and change tracking. The same class is the stage surface
// of every display list and the surface `SObject` nodes draw into.
//
// The cache and filter canvases are owned by the surface and registered with the
// player's bitmap cache through a `SurfaceBitmapCacheItem` each, which the canvas owns,
// so that memory pressure can purge them. The fills, edge lists and general-composite
// bitmap of the render passes, the filter list and the 3-D projection come with those
// passes.
#pragma once

#include "player/bitmaps/BitmapCache.h"
#include "player/display/SubDisp.h"
#include "player/bitmaps/SurfaceFilterList.h"
#include "player/display/Surface3D.h"
#include "render/software/Canvas.h"
#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>

namespace render {
class IGPURenderInterface;
class RColor;
struct REdge;
} // namespace render

namespace vello {

class SBitmapCore;
class SObject;
struct TransformBlock;

namespace coreplayer {

// What a display object asks of its surface, as its property setters write it.
struct SurfaceSettings {
    uint32_t flags = 0;
    // Twips.
    int32_t scrollX = 0;
    int32_t scrollY = 0;
    int32_t scrollWidth = 0;
    int32_t scrollHeight = 0;
    uint8_t backgroundBlue = 0;
    uint8_t backgroundGreen = 0;
    uint8_t backgroundRed = 0;
    uint8_t spare = 0;
};

class Surface : public SubDisp {
public:
    // Settings flags.
    static constexpr uint32_t kCacheAsBitmap = 0x02;
    static constexpr uint32_t kOpaqueBackground = 0x04;
    static constexpr uint32_t kScrollRect = 0x08;
    static constexpr uint32_t kFiltersPresent = 0x10;
    static constexpr uint32_t kThreeD = 0x20;
    // Any of these asks for a cache surface; of those, these keep a bitmap.
    static constexpr uint32_t kWantsSurface = 0x3e;
    static constexpr uint32_t kKeepsBitmap = 0x32;

    // State flags.
    static constexpr uint32_t kStateGpuWindow = 0x01;
    static constexpr uint32_t kStateDrawnIntoTarget = 0x04;
    static constexpr uint32_t kStateFiltersChanged = 0x08;
    static constexpr uint32_t kStateHadFilters = 0x10;
    static constexpr uint32_t kStateMaskChanged = 0x20;
    static constexpr uint32_t kStateSizeWarned = 0x40;
    static constexpr uint32_t kStateCacheCanvasLocked = 0x80;
    static constexpr uint32_t kStateFilterCanvasLocked = 0x100;
    static constexpr uint32_t kStateHosts3D = 0x200;

    // The player's render mode that draws through the GPU window.
    static constexpr int32_t kGpuWindowMode = 4;
    // Sizes not yet computed or allocated.
    static constexpr int32_t kNoSize = -1;

    // Every matrix identity (float form when the player uses SWF 8 features), both colour
    // transforms identity, rectangles empty, sizes -1; `initialSettings`, when given,
    // becomes both the settings and the applied settings.
    Surface(DisplayList* owner, DisplayHost* player, const SurfaceSettings* initialSettings = nullptr);
    // Unlocks the canvases the general composite holds, releases the filter canvas and the
    // target, then the base releases the cache canvas.
    ~Surface() override;

    // The creators' entry: a new surface with one reference for the caller.
    static Surface* construct(DisplayList* owner, DisplayHost* player, const SurfaceSettings* initialSettings);

    // Counted: the old target released, the new one retained.
    void setTargetSurface(Surface* target);
    // The surface of stopped content lets go of its bitmaps: the cache and filter
    // canvases go as a purge of the bitmap cache would take them (one that is in use or
    // holds text stays); the next drawing builds them again.
    void resetState();

    // Debugger warnings of a size that cannot be cached: the filter bitmap's, and the
    // cache's of a 3-D object.
    static constexpr int32_t kWarnCacheSize = 98;
    static constexpr int32_t kWarnFilterSize = 99;
    // Canvas creation flags the render step hands the view.
    static constexpr uint32_t kCacheCanvasFlags = 0x4100;
    static constexpr uint32_t kFilterCanvasFlags = 0x2100;

    // ---- The per-frame passes (SurfaceCache.cpp).
    // The bounds pass's result for the cached `node` drawn through `drawMatrix` with the
    // content `computed` (raster units of that matrix): the render matrix, the content
    // bounds relative to the translation and the bounds the filters grow them to.
    void setDrawMatrixAndBounds(SObject* node, const render::MATRIX& drawMatrix, const render::SRECT& computed);
    // Once per frame for a cached node: sizes and places the bitmaps, keeps, moves or
    // drops them, decides what must be rendered again and reports the areas that change
    // in the target. `record`'s matrix (node to target) becomes the one the children
    // use (node to cache). True when the cache must be rendered.
    // `moved`: the node or an ancestor changed; `ownChanged`: the node itself did.
    bool updateCacheState(SObject* node, TransformBlock& record, bool visible, bool moved, bool ownChanged);
    // After the children's update: the areas dirty in the cache to the target.
    void propagateDirty(SubDisp* target);
    // The cache's pixel format: 8 with filters, without an opaque background, under a
    // turned or skewed matrix or in the GPU window; else 4 over a 16-bit target, 7.
    int32_t chooseCacheFormat() const;
    // Whether the settings keep no bitmap or a size fails the player's bitmap rule.
    bool cannotCache() const;
    // The cache and filter canvases made (again) when missing or unfit; false when one
    // that is asked for cannot be made.
    bool allocateCanvases(int32_t characterType, bool needCache, bool needFilter, uint32_t cacheFlags,
                          uint32_t filterFlags);
    // Both canvases go; with `reset` the sizes and the format are forgotten, the surface
    // is inactive and the settings count as applied.
    void releaseCanvases(bool reset);
    // One canvas goes (the filter canvas, else the cache canvas), unlocked first when the
    // general composite holds it.
    void dropCanvas(bool filterSlot);
    // Every filter over the whole cache into the filter canvas, then the baked colour
    // transform over the result.
    void applyFilters();
    // The one filter over the `count` rectangles of `rects` (cache pixels) alone, into
    // the filter canvas where they reach, then the baked colour transform there.
    void applyFiltersDirty(const render::SRECT* rects, int32_t count);
    // Multiplies the cache's pixels in `area` (cache pixels) by the alpha of `mask`'s
    // bitmap where the two overlap and clears them where they do not. `atOrigin`: the
    // mask's bitmap lies in this cache's own space, not beside it in the target.
    void applyBitmapMask(const Surface& mask, bool atOrigin, const render::SRECT& area);
    // The same in the cache's render target, the current target of `gpu`: the render
    // interface's masking operation where they overlap, `gpuClearRect` around it.
    void applyBitmapMaskGpu(render::IGPURenderInterface& gpu, const Surface& mask, bool atOrigin,
                            const render::SRECT& area);
    // Clears `pixels` (cache pixels) of the current GPU target to transparent black.
    static void gpuClearRect(render::IGPURenderInterface& gpu, const render::SRECT& pixels);
    // A scroll rectangle under a turned or skewed matrix: the cache holds its bounding
    // box, and the rectangle itself, turned, clips the content.
    bool scrollsTurned() const;
    // Whether the opaque background does not fill the cache's rectangle: under a turned
    // scroll rectangle it is that rectangle, drawn over transparent pixels.
    bool hasTurnedBackground() const;
    // The mask surface whose bitmap last cut this cache, with its render count and its
    // place against the cache then: a change cuts the whole cache again.
    const Surface* lastMask = nullptr;
    uint32_t lastMaskRenders = 0;
    int32_t lastMaskX = 0;
    int32_t lastMaskY = 0;
    // The record's matrix (node to target) of the last update.
    render::MATRIX lastRecordMatrix() const;
    // The pending scroll moves the cache's pixels.
    void scrollPixels();
    // Moves both origins and rectangles.
    void shiftOrigin(int32_t dx, int32_t dy);
    // The record a cached node's scale-9 grid is laid out under while its content is
    // rendered into the cache: `source` (the render record, node to cache) copied into
    // `out`, its matrix preceded by the grid's way back from where it lays the content
    // out: the inverse of `matrix` (the node's own, without turn or skew) scaled by
    // `scaleX`, `scaleY` (a 3-D node's inverse scales, 1 for a flat one), translations
    // truncated to whole units. Null without `source` or without a grid.
    static TransformBlock* buildScale9Record(const SObject* node, const render::MATRIX& matrix, TransformBlock* out,
                                             const TransformBlock* source, double scaleX, double scaleY);
    // Lines a composite's translation up with the sub-pixel phase of the bitmap, so that a
    // bitmap made again after a purge sits where the old one did; else takes the phase
    // from it, in units of the cache's scale level.
    void alignToPhase(render::MATRIX& matrix);
    // The display list's stage scale, 1 without one.
    void stageScale(double* x, double* y) const;

    // Renders of the cache so far: what tests and tools read of the repaint work.
    uint32_t renderCount = 0;
    // Canvas creation flags of the canvases as made.
    uint32_t cacheCanvasFlags = 0;
    uint32_t filterCanvasFlags = 0;
    // The record's translation at the last update (the move rule compares against it).
    int32_t lastRecordX = 0;
    int32_t lastRecordY = 0;
    // The last update's cache size.
    int32_t lastCacheWidth = kNoSize;
    int32_t lastCacheHeight = kNoSize;
    // The general composite's bitmap over the locked cache or filter canvas.
    std::unique_ptr<SBitmapCore> compositeBitmap;
    render::Canvas* compositeCanvas = nullptr;
    // The fill and the four sides the general composite handed the target raster; they
    // live until the next composite.
    std::unique_ptr<render::RColor> compositeColour;
    render::REdge* compositeEdges = nullptr;
    void releaseComposite();
    // The opaque background's fill and sides, and the scroll rectangle's clip colours and
    // sides, of a node drawn without its bitmap; they live until its next drawing.
    std::unique_ptr<render::RColor> backgroundColour;
    render::REdge* backgroundEdges = nullptr;
    render::RColor* scrollClipColours = nullptr;
    render::REdge* scrollClipEdges = nullptr;
    void releaseDirectShapes();

    // The projection record of a surface placed in 3-D, null for a flat one.
    std::unique_ptr<Surface3D> transform3D;
    // The filters' growth of `rect` in order, each growth times `unit`.
    render::SRECT grownByFilters(const render::SRECT& rect, int32_t unit) const;
    // The general composite's bitmap over the cache (with filters the filter) canvas,
    // locked while the target raster may read it; null when it cannot be locked.
    SBitmapCore* compositeSource(bool filtered);
    // The 3-D steps of the update: the centre offset and the projected rectangles moved
    // into the target, the cache offset from the content's top left.
    void place3D(SObject* node);
    // The fill and sides of the cache seen through the projected polygon on `raster`, in
    // the composite's slots; false when there is nothing to draw.
    bool drawProjected(render::RRaster* raster);
    // The offset a 3-D layer is drawn at (raster units).
    render::SPOINT offset3D;

    // Pixels.
    int32_t cacheWidth = kNoSize;
    int32_t cacheHeight = kNoSize;
    int32_t allocatedWidth = kNoSize;
    int32_t allocatedHeight = kNoSize;
    int32_t pendingScrollX = 0;
    int32_t pendingScrollY = 0;
    // Target raster units.
    render::SRECT cacheRect;
    // Raster units, relative to the object's translation.
    render::SRECT contentBounds;
    render::SRECT lastContentBounds;
    render::MATRIX renderMatrix;
    render::ColorTransform bakedColorTransform;
    render::MATRIX correctionMatrix;
    render::ColorTransform compositeColorTransform;
    int32_t cacheOriginX = 0;
    int32_t cacheOriginY = 0;
    SurfaceSettings appliedSettings;
    render::MATRIX lastRenderMatrix;
    render::ColorTransform lastBakedColorTransform;
    render::MATRIX lastCorrectionMatrix;
    render::ColorTransform lastCompositeColorTransform;
    CountedPtr<Surface> targetSurface;
    // Object space.
    render::SRECT shapeRect;
    uint32_t stateFlags = 0;
    render::MATRIX cacheOffsetMatrix;
    render::MATRIX scrollMatrix;
    SurfaceSettings settings;
    render::SRECT filteredBounds;
    int32_t filterOriginX = 0;
    int32_t filterOriginY = 0;
    render::SRECT filterRect;
    int32_t phaseX = 0;
    int32_t phaseY = 0;
    // Set by a purge, so that the next render lines up with the purged bitmap.
    bool m_keepPhase = false;
    // Owned.
    render::Canvas* filterCanvas = nullptr;
    int32_t filterWidth = 0;
    int32_t filterHeight = 0;
    int32_t allocatedFilterWidth = kNoSize;
    int32_t allocatedFilterHeight = kNoSize;
    // Set while the cache is rendered or composited: its items refuse to be purged.
    bool m_busy = false;
    bool m_renderAborted = false;

    // ---- The filters a placement gave the cached object (a copy of the tag's list).
    SurfaceFilterList filters;
};

} // namespace coreplayer

// The cache or filter canvas of a surface as the bitmap cache sees it; the canvas owns it.
// Purging drops the canvas (and so the item).
class SurfaceBitmapCacheItem final : public BitmapCacheItem, public render::CanvasAttachment {
public:
    // Character types whose caches are never purged: text, edit text, text-engine lines.
    static constexpr int32_t kTextType = 4;
    static constexpr int32_t kEditTextType = 9;
    static constexpr int32_t kTextLineType = 14;

    // Linked into `cache` at once.
    SurfaceBitmapCacheItem(BitmapCache* cache, coreplayer::Surface* surface, render::Canvas* canvas,
                           int32_t characterType, int32_t kind);
    ~SurfaceBitmapCacheItem() override { removeFromCache(); }

    // Makes the item of `canvas` (kind 12 for the cache canvas, 5 for the filter canvas),
    // hands it to the canvas and links it into the player's cache.
    static SurfaceBitmapCacheItem* attach(DisplayHost* player, coreplayer::Surface* surface, render::Canvas* canvas,
                                          int32_t characterType, int32_t kind);

    // Taken when the item is made: the item leaves the cache while its canvas is being
    // destroyed, when the canvas may no longer be asked.
    uint32_t byteSize() const override { return m_bytes; }
    bool canFree() const override;
    // Remembers the sub-pixel phase, takes the canvas from the surface and deletes it,
    // which deletes this item.
    void freeMemory() override;

    coreplayer::Surface* m_surface = nullptr;
    render::Canvas* m_canvas = nullptr;
    int32_t m_characterType = 0;
    uint32_t m_bytes = 0;
};

} // namespace vello
