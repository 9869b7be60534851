// Drawing a display object and its subtree into bitmap data: the source is drawn as the
// root of its display list through a rasteriser of its own bound to the bitmap's canvas,
// and everything the drawing disturbs (the source's own transform, its parent link and
// surface, the subtree's device bounds and flags, the list's current raster and root
// matrix) is put back, so that the stage draws it next frame exactly as before.
//
// A source placed in 3-D is drawn as it would show facing the viewer: its own 4 x 4
// placement is the identity meanwhile, and the 3-D content of its subtree is seen through
// a projection of the drawing's own, centred on the clip unless the source sets one.
#include "player/display/DeviceTextClip_p.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"
#include "player/display/Viewport3D.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "net/http/security/SecurityContext.h"
#include "render/software/Canvas.h"
#include "render/software/RRaster.h"

#include <memory>
#include <optional>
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
        if (source->has3DMatrix()) {
            coreplayer::Surface3D& record = *source->attr().cacheSurface->transform3D;
            m_placement.emplace(record);
            // Facing the viewer, and read so by whatever decomposes it meanwhile.
            record.m_matrix = render::matrix4x4Identity();
            record.setDecomposition(render::Vector3{0, 0, 0}, render::Vector3{1, 1, 1});
        }
    }
    ~SavedSourceState()
    {
        if (m_placement && m_source->attr().cacheSurface && m_source->attr().cacheSurface->transform3D)
            m_placement->restore(*m_source->attr().cacheSurface->transform3D);
        m_source->matrix = m_matrix;
        m_source->setColorTransform(m_colorTransform);
        m_source->setBlendMode(m_blendMode);
        m_source->flags = (m_source->flags & ~uint32_t(kNodeVisible)) | m_visible;
    }
    SavedSourceState(const SavedSourceState&) = delete;
    SavedSourceState& operator=(const SavedSourceState&) = delete;

private:
    // A 3-D source's placement with its decomposition.
    struct Placement {
        explicit Placement(const coreplayer::Surface3D& record)
            : matrix(record.m_matrix)
            , rotation{record.m_rotationX, record.m_rotationY, record.m_rotationZ}
            , scale{record.m_scaleX, record.m_scaleY, record.m_scaleZ}
            , decompositionValid(record.m_decompositionValid)
        {
        }
        void restore(coreplayer::Surface3D& record) const
        {
            record.m_matrix = matrix;
            record.m_rotationX = rotation[0];
            record.m_rotationY = rotation[1];
            record.m_rotationZ = rotation[2];
            record.m_scaleX = scale[0];
            record.m_scaleY = scale[1];
            record.m_scaleZ = scale[2];
            record.m_decompositionValid = decompositionValid;
        }
        render::Matrix4x4 matrix;
        double rotation[3];
        double scale[3];
        bool decompositionValid;
    };

    SObject* m_source;
    MATRIX m_matrix;
    ColorTransform m_colorTransform;
    uint8_t m_blendMode;
    uint32_t m_visible;
    std::optional<Placement> m_placement;
};

// What the stage's last bounds pass placed of one 3-D node of the subtree, or of the
// projection a node sets for its own, which the drawing's own bounds pass lays out anew:
// put back, so that hit tests until the next frame find the stage's placement and no node
// keeps the drawing's projection after it is gone.
struct StagePlacement3D {
    explicit StagePlacement3D(SObject* owner)
        : node(owner)
    {
        if (const Viewport3D* const own = owner->ownViewport())
            ownViewport = *own;
        const coreplayer::Surface* const cache = owner->attr().cacheSurface.get();
        if (!cache || !cache->transform3D)
            return;
        placed = true;
        const coreplayer::Surface3D& record = *cache->transform3D;
        viewport = record.m_viewport;
        globalMatrix = record.m_globalMatrix;
        mode = record.m_projectionMode;
        projectedRect = record.m_projectedRect;
        projectedUnion = record.m_projectedUnion;
        polygon = record.m_polygon;
        centreOffsetX = record.m_centreOffsetX;
        centreOffsetY = record.m_centreOffsetY;
        centrePixelX = record.m_centrePixelX;
        centrePixelY = record.m_centrePixelY;
        drawChildrenAfter = record.m_drawChildrenAfter;
        drawPending = record.m_drawPending;
        contentBounds = cache->contentBounds;
        filteredBounds = cache->filteredBounds;
        renderMatrix = cache->renderMatrix;
    }
    void restore() const
    {
        if (Viewport3D* const own = node->ownViewport(); own && ownViewport)
            *own = *ownViewport;
        coreplayer::Surface* const cache = node->attr().cacheSurface.get();
        if (!placed || !cache || !cache->transform3D)
            return;
        coreplayer::Surface3D& record = *cache->transform3D;
        record.m_viewport = viewport;
        record.m_globalMatrix = globalMatrix;
        record.m_projectionMode = mode;
        record.m_projectedRect = projectedRect;
        record.m_projectedUnion = projectedUnion;
        record.m_polygon = polygon;
        record.m_centreOffsetX = centreOffsetX;
        record.m_centreOffsetY = centreOffsetY;
        record.m_centrePixelX = centrePixelX;
        record.m_centrePixelY = centrePixelY;
        record.m_drawChildrenAfter = drawChildrenAfter;
        record.m_drawPending = drawPending;
        cache->contentBounds = contentBounds;
        cache->filteredBounds = filteredBounds;
        cache->renderMatrix = renderMatrix;
    }

    SObject* node;
    bool placed = false;
    Viewport3D* viewport = nullptr;
    render::Matrix4x4 globalMatrix;
    int32_t mode = 0;
    SRECT projectedRect;
    SRECT projectedUnion;
    render::ProjectedPolygon polygon;
    int32_t centreOffsetX = 0;
    int32_t centreOffsetY = 0;
    int32_t centrePixelX = 0;
    int32_t centrePixelY = 0;
    bool drawChildrenAfter = false;
    bool drawPending = false;
    SRECT contentBounds;
    SRECT filteredBounds;
    MATRIX renderMatrix;
    std::optional<Viewport3D> ownViewport;
};

void collectPlacements3D(SObject* node, std::vector<StagePlacement3D>* out)
{
    const coreplayer::Surface* const cache = node->attr().cacheSurface.get();
    if ((cache && cache->transform3D) || node->ownViewport())
        out->emplace_back(node);
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
        collectPlacements3D(child, out);
}

constexpr int32_t kTwips = 20;

// The drawing's projection: its field of view kept, over the clip rectangle (pixels of
// the bitmap) at `scale`, centred on the clip, placed as the bitmap, standing in for the
// stage, places the 3-D content below the source.
void centreOnClip(Viewport3D* projection, const SObject* source, const SRECT& clip, int32_t scale)
{
    MATRIX placement;
    source->stagePixelMatrix(&placement);
    const double degrees = projection->m_fieldOfView * 180.0 / 3.141592653589793;
    const SRECT area{0, (clip.xmax - clip.xmin) * kTwips, 0, (clip.ymax - clip.ymin) * kTwips};
    projection->init(degrees, placement, float(scale), area);
    projection->m_centreX = float(clip.xmin + clip.xmax) / 2;
    projection->m_centreY = float(clip.ymin + clip.ymax) / 2;
    // The centre in the space before the placement, where the eye space is centred.
    render::SPOINT centre{render::sat_cast<int32_t>(projection->m_centreX * float(scale)),
                          render::sat_cast<int32_t>(projection->m_centreY * float(scale))};
    MATRIX inverse;
    if (render::matrixInvert(placement, &inverse, render::MatrixForm::kFloat))
        render::matrixTransformPoint(inverse, render::SPOINT(centre), &centre);
    projection->m_scaledCentreX = float(centre.x);
    projection->m_scaledCentreY = float(centre.y);
    projection->m_valid = false;
    projection->update(area.xmax, area.ymax, float(scale), placement);
}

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
    // 3-D content is seen through a projection of the drawing's own: a copy of the one
    // that applies to the source, centred on the clip unless the source sets one itself.
    std::unique_ptr<Viewport3D> projection;
    if (list->threeD) {
        projection = std::make_unique<Viewport3D>();
        if (const Viewport3D* const found = source->findViewport())
            projection->initCopy(*found);
    }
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
    std::vector<StagePlacement3D> placements;
    collectPlacements3D(source, &placements);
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
    // Placed as the bitmap now stands in for the stage.
    if (projection && !source->ownViewport())
        centreOnClip(projection.get(), source, clipRect, scale);

    ScopedTransformBlock state;
    TransformBlock::setIdentity(&state.block(), form);
    state->matrix = record.matrix;
    state->colorTransform = record.colorTransform;
    // The caches' bounds pass and update over the bitmap: what lies on it is cached.
    const SRECT stageBounds = stage->bounds;
    stage->bounds = SRECT{clipRect.xmin * scale, clipRect.xmax * scale, clipRect.ymin * scale, clipRect.ymax * scale};
    SRECT laidOut;
    render::rectSetEmpty(&laidOut);
    source->computeSurfaceBounds(record.matrix, &laidOut, projection.get());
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

    // A source placed in 3-D covers what its projection covered in the bitmap: its
    // cache rectangle as this drawing laid it out (read before the stage's is put back),
    // the filtered picture when it was flattened.
    SRECT covered;
    render::matrixTransformRect(record.matrix, bounds, &covered);
    if (const coreplayer::Surface* const cache = source->attr().cacheSurface.get();
        cache && cache->transform3D && source->has3DMatrix() && projection) {
        covered = cache->transform3D->m_projectionMode == coreplayer::Surface3D::kFlattened ? cache->filterRect
                                                                                             : cache->cacheRect;
        if (covered.xmin >= covered.xmax || covered.ymin >= covered.ymax)
            render::rectSetEmpty(&covered);
    }

    source->setSurface(heldSurface);
    stage->pixelKind = pixelKind;
    source->parent = parent;
    list->baseTransform.matrix = rootMatrix;
    stage->bounds = stageBounds;
    restoreDrawRecords(source, records.data());
    for (const StagePlacement3D& placement : placements)
        placement.restore();
    stage->offscreenDraw = 0;
    list->stageRaster = listRaster;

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
