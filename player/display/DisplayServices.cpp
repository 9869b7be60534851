// The display list's small services for the view, the renderer, the input code and the
// tag handlers: binding, the stage transform and scale, change and hit-cache marks, the
// frame's surface preparation, the focus rectangle, the frame-event listener arrays and
// the pre-render bookkeeping.
#include "player/display/ClipActions.h"
#include "player/display/PlaceRecord.h"
#include "player/display/Surface.h"
#include "player/bitmaps/BitmapUse.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayView.h"
#include "player/display/DisplaySeams.h"
#include "player/display/VideoDecompressor.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/NodeGeometry_p.h"
#include "player/display/TransformBlock.h"
#include "vm/core/ScriptObject.h"

#include "memory/GCWeakRef.h"
#include "render/gpu/GPUDrawTypes.h"
#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/GPUStyles.h"
#include "render/software/Canvas.h"
#include "render/software/RRaster.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vello {

// ---- The neutral seams ----

void DisplayObjectSeams::refreshCachedSurfaces(DisplayList* list)
{
    if (SObject* const root = list ? list->root.value() : nullptr) {
        render::SRECT bounds;
        render::rectSetEmpty(&bounds);
        root->computeSurfaceBounds(list->baseTransform.matrix, &bounds);
    }
}
void DisplayObjectSeams::drawStage(DisplayList*) {}
BitmapDisplay DisplayObjectSeams::bitmapDisplay(SObject* node)
{
    BitmapDisplay shown;
    if (node->character && node->characterType == int32_t(CharacterType::ScriptBitmap)) {
        if (const BitmapUse* use = node->character->area.scriptBitmap.use) {
            shown.bitmap = use->m_bitmap;
            shown.pixelSnapping = uint8_t(use->m_pixelSnapping);
            shown.smoothing = use->m_smoothing;
        }
    }
    return shown;
}
void DisplayObjectSeams::preRender(SObject* node, render::RRaster* raster, const TransformBlock&)
{
    // A cache under a matrix of its own does not depend on where the node is drawn: it is
    // rendered now, drawn or not, unless a mask outside its subtree cuts it.
    coreplayer::Surface* const cache = node->attr().cacheSurface.get();
    SObject* const mask = node->attr().mask.value();
    if (!cache || !node->cacheMatrixIfCached() || !node->wantsCacheSurface() || (mask && !mask->isDescendantOf(node)))
        return;
    ScopedTransformBlock parentState;
    if (!node->getStageState(&parentState.block()))
        return;
    render::SRECT bounds;
    render::rectSetEmpty(&bounds);
    node->computeSurfaceBounds(parentState->matrix, &bounds);
    node->updateDevBounds(parentState.block(), 0);
    ScopedTransformBlock record;
    TransformBlock::copy(&record.block(), parentState.block());
    record->matrix = detail::concat(node->matrix, parentState->matrix);
    if (render::IGPURenderInterface* const gpu = node->renderInterface())
        node->renderCacheSurfaceGpu(*gpu, raster, record.block());
    else
        node->renderCacheSurface(raster, record.block());
}
render::SPOINT DisplayObjectSeams::globalToLocal3D(SObject*, const render::SPOINT& point)
{
    return point;
}
void DisplayObjectSeams::raiseError(DisplayHost* player, int32_t id)
{
    if (player)
        player->raiseError(id);
}

void PlacementSeams::parseClipActions(DisplayTimeline* timeline, const PlaceRecord& record)
{
    ClipActionHolder* const holder = timeline ? timeline->clipActions() : nullptr;
    if (!holder || !record.clipActions || record.clipActionsLength < 0)
        return;
    // The context is that of the timeline's own movie.
    addClipActionBlock(*holder, record.clipActions, record.clipActions + record.clipActionsLength,
                       record.clipActionsPosition, record.swfVersion, nullptr);
}
void PlacementSeams::attachVideoSource(SObject* node, DisplayHost* player)
{
    VideoDecompressor::createForCharacter(node, player);
}
DisplayAttachment* PlacementSeams::defaultProjection(SObject*)
{
    return nullptr;
}
void PlacementSeams::leftParent(SObject*) {}
void PlacementSeams::set3DMatrixFrom2D(SObject*, const render::MATRIX&) {}
void PlacementSeams::releaseSecurityEntry(DisplayMovie*) {}

// ---- Binding ----

void DisplayList::setPlayer(DisplayHost* owner)
{
    player = owner;
    if (owner && owner->mainDisplayList() != this) {
        DisplayTimeline* const movie = owner->newScriptPlayer()->movieTimeline();
        rootScriptPlayer = movie;
        movie->setDisplayList(this);
    } else if (owner) {
        rootScriptPlayer = owner->rootPlayer();
    }
    stageSurface->player = owner;
}

coreplayer::DisplayView* DisplayList::setView(coreplayer::DisplayView* next)
{
    coreplayer::DisplayView* const previous = view;
    view = next;
    if (next)
        next->setPlayer(player);
    return previous;
}

render::IGPURenderInterface* DisplayList::renderInterface() const
{
    if ((player && player->render().m_noGpuInterface) || !canvasProvider)
        return nullptr;
    return canvasProvider->renderInterface();
}

// ---- The stage transform ----

int32_t DisplayList::rasterScale() const
{
    return stageSurface ? std::max(stageSurface->scaleLevel, 1) : 1;
}

void DisplayList::stageTransform(MATRIX* out) const
{
    const int32_t level = stageSurface->scaleLevel;
    *out = baseTransform.matrix;
    if (level == 1)
        return;
    MATRIX scale;
    if (player && player->useSwf8Features())
        render::matrixSetScaleFloat(1.0f / float(level), 1.0f / float(level), &scale);
    else
        render::matrixSetScaleFixed(0x10000 / level, 0x10000 / level, &scale);
    MATRIX base = baseTransform.matrix;
    render::matrixConcat(&base, &scale, out);
}

void DisplayList::stageScale(double* x, double* y) const
{
    MATRIX transform;
    stageTransform(&transform);
    // Read as floats, then in stage twips per pixel.
    *x = double(float(render::matrixGetA(transform))) * 20.0;
    *y = double(float(render::matrixGetD(transform))) * 20.0;
    if (stageSurface->offscreenDraw) {
        auto nearOne = [](double v) { return v >= 0.9999 && v <= 1.0001; };
        if (!nearOne(*x) || !nearOne(*y)) {
            *x = 1.0;
            *y = 1.0;
        }
    }
}

// ---- Marks and the frame's preparation ----

void DisplayList::markChanged()
{
    displayChanged = 1;
    forgetHitAnswers();
}

void DisplayList::forgetHitAnswers()
{
    hitCacheValid = 0;
    hitGeneration = 0;
}

void DisplayList::prepareSurfaces()
{
    if (player && player->doActionsPending())
        return;
    const bool cachedSurfaces = player && player->render().m_hasCachedSurfaces;
    if (displayChanged) {
        if (cachedSurfaces) {
            player->displayObjectSeams()->refreshCachedSurfaces(this);
            surfacesUpdated = 1;
        }
        root.value()->updateDevBounds(baseTransform, 0);
        displayChanged = 0;
    }
    render::IGPURenderInterface* const gpu = renderInterface();
    render::Canvas* const stage = stageSurface->canvas;
    if (!gpu || !gpuStageCache || !surfacesUpdated || !cachedSurfaces || stageSurface->dirtyCount < 1 || !stage)
        return;
    // The render interface's units are the stage's device units.
    gpu->setCoordinateScale(std::max(stageSurface->scaleLevel, 1));
    const render::SRECT whole{0, stage->width(), 0, stage->height()};
    if (!stage->lock(&whole))
        return;
    ++player->render().m_renderDepth;
    player->displayObjectSeams()->drawStage(this);
    stage->unlock(false);
    --player->render().m_renderDepth;
    surfacesUpdated = 0;
}

void DisplayList::updateFocusRect(SObject* node)
{
    if (render::rectIsEmpty(focusRect))
        return;
    if (!node && primaryButton.node)
        node = static_cast<SObject*>(primaryButton.node->get());
    if (node) {
        // Where the rectangle was is redrawn too: a node that left its list has none.
        invalidateRect(focusRect);
        node->getHitAreaBounds(&focusRect, SObject::kHitArea);
    }
    invalidateRect(focusRect);
}

namespace {

constexpr uint32_t kFocusYellow = 0xFFFFFF00;
constexpr int32_t kFocusLineWidth = 3;

} // namespace

render::SRECT DisplayList::focusRectOnSurface(SObject* focused) const
{
    render::SRECT shown = focusRect;
    const SObject* const top = root.value();
    for (SObject* node = focused->parent.value(); node && node != top; node = node->parent.value()) {
        const coreplayer::Surface* const cache = node->attr().cacheSurface;
        if (node->attr().matrix3D && cache) {
            // Only this clip counts: the corners of the rectangle itself go through it.
            const int32_t level = cache->scaleLevel;
            render::SRECT box;
            render::rectSetEmpty(&box);
            for (int32_t k = 0; k < 4; ++k) {
                render::SPOINT corner;
                render::rectGetCorner(focusRect, k, &corner);
                corner = {corner.x / level, corner.y / level};
                render::rectUnionPoint(node->player()->displayObjectSeams()->globalToLocal3D(node, corner), &box);
            }
            const auto scaled = [level](int32_t edge, int32_t offset) { return level * (edge + offset) / 20; };
            return render::SRECT{scaled(box.xmin, cache->offset3D.x), scaled(box.xmax, cache->offset3D.x),
                                 scaled(box.ymin, cache->offset3D.y), scaled(box.ymax, cache->offset3D.y)};
        }
        if (cache && cache->active)
            render::rectOffset(-cache->cacheOriginX, -cache->cacheOriginY, &shown);
    }
    return shown;
}

namespace {

int16_t gridCoordinate(int32_t value)
{
    return int16_t(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

// Four bars of width `w` along the inside of `r` (left, right, top, bottom), each the
// two upright sides of its rectangle over `colour`. The sides wind in opposite
// directions and fill by non-zero winding, so that the corners where two bars overlap
// stay filled. Null when the allocator has no room.
render::REdge* barEdges(Gelmo::FixedAlloc& alloc, const render::SRECT& r, int32_t w, render::RColor* colour)
{
    const render::SRECT bars[4] = {{r.xmin, r.xmin + w, r.ymin, r.ymax},
                                   {r.xmax - w, r.xmax, r.ymin, r.ymax},
                                   {r.xmin, r.xmax, r.ymin, r.ymin + w},
                                   {r.xmin, r.xmax, r.ymax - w, r.ymax}};
    render::REdge* head = nullptr;
    render::REdge** tail = &head;
    for (const render::SRECT& bar : bars) {
        for (const int32_t x : {bar.xmin, bar.xmax}) {
            void* const memory = alloc.alloc(Gelmo::AllocFlags::CanFail);
            if (!memory) {
                DisplayList::releaseEdges(nullptr, head);
                return nullptr;
            }
            auto* const edge = new (memory) render::REdge();
            edge->colour0 = colour;
            edge->x0 = edge->x1 = edge->x2 = gridCoordinate(x);
            edge->y0 = gridCoordinate(bar.ymin);
            edge->y2 = gridCoordinate(bar.ymax);
            edge->y1 = gridCoordinate((bar.ymin + bar.ymax) / 2);
            edge->kind = 2;
            edge->direction = x == bar.xmin ? 1 : -1;
            *tail = edge;
            tail = &edge->next;
        }
    }
    return head;
}

// The same four bars drawn through the render interface, in device units.
void drawBarsGpu(render::IGPURenderInterface& gpu, const render::SRECT& r, int32_t w, uint32_t argb)
{
    render::GPUSolidFillStyle fill;
    fill.setColor(argb);
    render::GPUDrawParameters parameters;
    render::matrixIdentity(&parameters.matrix, render::MatrixForm::kFloat);
    const render::SRECT bars[4] = {{r.xmin, r.xmin + w, r.ymin, r.ymax},
                                   {r.xmax - w, r.xmax, r.ymin, r.ymax},
                                   {r.xmin + w, r.xmax - w, r.ymin, r.ymin + w},
                                   {r.xmin + w, r.xmax - w, r.ymax - w, r.ymax}};
    if (!gpu.prepareFill(&parameters, nullptr, &fill, false, 0, 0, 0, nullptr, false))
        return;
    for (const render::SRECT& bar : bars) {
        if (bar.xmin < bar.xmax && bar.ymin < bar.ymax)
            gpu.fillRect(float(bar.xmin), float(bar.ymin), float(bar.xmax), float(bar.ymax));
    }
}

} // namespace

render::REdge* DisplayList::outlineEdges(render::RColor* colour, uint32_t argb, const render::SRECT& rect, int32_t width)
{
    if (!player)
        return nullptr;
    colour->setSolid(argb, nullptr);
    colour->prepare();
    render::REdge* const edges = barEdges(player->m_fixedAlloc, rect, width, colour);
    if (edges && stageRaster)
        stageRaster->addShape(edges, colour, nullptr);
    return edges;
}

render::REdge* DisplayList::drawFocusRect(render::RColor* colour, coreplayer::Surface* target)
{
    auto* const focused = primaryButton.node ? static_cast<SObject*>(primaryButton.node->get()) : nullptr;
    if (!focused || focused->surface != target || render::rectIsEmpty(focusRect))
        return nullptr;
    const render::SRECT shown = focusRectOnSurface(focused);
    const int32_t width = kFocusLineWidth * stageSurface->scaleLevel;
    if (render::IGPURenderInterface* gpu = renderInterface()) {
        drawBarsGpu(*gpu, shown, width, kFocusYellow);
        return nullptr;
    }
    return outlineEdges(colour, kFocusYellow, shown, width);
}

render::REdge* DisplayList::buildRegionOutline(render::RColor* colour, const render::SRECT& rect)
{
    if (render::IGPURenderInterface* gpu = renderInterface()) {
        drawBarsGpu(*gpu, rect, stageSurface->scaleLevel, outlineColour);
        return nullptr;
    }
    return outlineEdges(colour, outlineColour, rect, stageSurface->scaleLevel);
}

void DisplayList::releaseEdges(render::RColor* colour, render::REdge* edges)
{
    while (render::REdge* const edge = edges) {
        edges = edge->next;
        Gelmo::FixedAlloc::free(edge);
    }
    if (colour)
        colour->releaseCache();
}

void DisplayList::releaseFocusEdges(render::RColor* colour, render::REdge* edges)
{
    if (focusRectEnabled && !render::rectIsEmpty(focusRect))
        releaseEdges(colour, edges);
}

// ---- Frame-event listeners ----

void DisplayList::addListenerRef(Gelmo::List<void*>& array, void* dispatcher)
{
    Gelmo::GCWeakRef* const ref = Gelmo::GC::getGC(dispatcher)->weakRefFor(dispatcher);
    if (array.indexOf(ref) < 0)
        array.add(ref);
}

void DisplayList::removeListenerRef(Gelmo::List<void*>& array, void* dispatcher)
{
    for (uint32_t i = 0; i < array.length(); ++i) {
        if (static_cast<Gelmo::GCWeakRef*>(array.get(i))->get() == dispatcher) {
            array.removeAt(i);
            return;
        }
    }
}

void DisplayList::snapshotListeners(Gelmo::List<void*>& array, Gelmo::List<void*>& out)
{
    for (uint32_t i = 0; i < array.length();) {
        void* const listener = static_cast<Gelmo::GCWeakRef*>(array.get(i))->get();
        if (!listener) {
            array.removeAt(i);
            continue;
        }
        out.add(listener);
        ++i;
    }
}

void DisplayList::dropMovieListeners(DisplayList* list, DisplayHost* owner, const DisplayMovie* movie)
{
    (void)owner;
    for (Gelmo::List<void*>* array : {&list->enterFrameListeners, &list->frameConstructedListeners,
                                      &list->exitFrameListeners}) {
        for (uint32_t i = 0; i < array->length();) {
            // Every frame listener is a newer-engine dispatcher, a counted object.
            auto* const listener = static_cast<Gelmo::RCObject*>(static_cast<Gelmo::GCWeakRef*>(array->get(i))->get());
            SObject* const node = nodeOfDisplayObject(dynamic_cast<ovrik::ScriptObject*>(listener));
            const DisplayTimeline* const thread = node ? node->timeline.value() : nullptr;
            if (thread && thread->displayMovie() == movie) {
                array->removeAt(i);
                continue;
            }
            ++i;
        }
    }
}

// ---- Pre-render bookkeeping ----

void DisplayList::queuePreRender(SObject* node)
{
    CacheMatrixBlock* const block = node->attr().cacheAsBitmapMatrix;
    if (block)
        block->queued = 1;
    preRenderQueue.add(node);
}

void DisplayList::forgetPreRender(DisplayList* list, SObject* node)
{
    const CacheMatrixBlock* const block = node->attr().cacheAsBitmapMatrix;
    if (!block)
        return;
    Gelmo::WeakRefList<SObject>& array = block->queued ? list->preRenderQueue : list->preRendered;
    const int32_t index = array.indexOf(node);
    if (index >= 0)
        array.removeAt(uint32_t(index));
}

void DisplayList::setNativeWindow(Gelmo::RCObject* object)
{
    Gelmo::GC::writeBarrierRC(m_gc, this, &nativeWindow, object);
}

} // namespace vello
