// The rectangles of a node's drawing: local bounds, bounds through a matrix (the device
// bounds of drawing and hit testing), the bounds of script-drawn vector data, the stage
// bounds of a hit area and the pixel bounds scripts read. Rectangles are twips on the
// node's side and device units (pixels times the scale level) on the surface's.
#include "player/display/ButtonHitRecords_p.h"
#include "player/display/Surface.h"
#include "player/display/EditTextEngine.h"
#include "player/display/GraphicsData.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/LayoutSeams.h"
#include "player/display/NodeGeometry_p.h"
#include "player/display/NodeStandIns.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"
#include "player/display/TransformBlock.h"
#include "player/display/DisplayHost.h"
#include "render/software/MorphLerp.h"
#include "render/software/RColor.h"

#include <algorithm>
#include <cstdlib>
#include <span>

namespace vello {

using render::SRECT;

using detail::concat;

namespace {

// Stroke flags: scaling strokes, non-scaling strokes; "unknown" assumes both.
constexpr uint8_t kScalingStrokes = 1;
constexpr uint8_t kNonScalingStrokes = 2;
constexpr uint8_t kUnknownStrokes = 255;
// Edge bounds differ from the bounds with strokes from this SWF version on.
constexpr int kFirstEdgeBoundsVersion = 8;
// Vector data measures its commands up to this version, its built edges after it.
constexpr int kLastCommandBoundsVersion = 9;
// Stroke device bounds grow by half a sample on the right and bottom from this version on.
constexpr int kFirstSampleGrowthVersion = 9;

int typeOf(const SObject* node)
{
    return node->character ? int(node->character->type) : SObject::kNoCharacter;
}

bool carriesVectorData(int type)
{
    return type == int(CharacterType::Shape) || type == int(CharacterType::Sprite)
           || type == int(CharacterType::Reserved97) || type == int(CharacterType::Reserved98);
}

bool isMovieClip(int type)
{
    return type == int(CharacterType::Sprite) || type == int(CharacterType::Reserved97);
}

bool rotatedOrSkewed(const MATRIX& m)
{
    return render::matrixGetB(m) != 0.0 || render::matrixGetC(m) != 0.0;
}

void unite(const SRECT& more, SRECT* out)
{
    render::rectUnion(*out, more, out);
}

// The node's drawing and its subtree's through `matrix`.
void subtreeBounds(SObject* node, const MATRIX& matrix, SRECT* out)
{
    SRECT own;
    node->calcCharacterBounds(matrix, &own);
    unite(own, out);
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
        subtreeBounds(child, concat(child->matrix, matrix), out);
}

// From the node to the stage: each node's matrix up to the list's root, then the root
// transform.
MATRIX stageMatrixOf(SObject* node, const DisplayList& list)
{
    MATRIX m = node->matrix;
    const SObject* const top = list.root.value();
    for (SObject* up = node->parent.value(); up && up != top; up = up->parent.value()) {
        if (const MATRIX* own = cacheOwnTransform(up->attr().cacheSurface))
            m = concat(m, *own);
        m = concat(m, up->matrix);
    }
    return concat(m, list.baseTransform.matrix);
}

} // namespace

GraphicsData* SObject::graphics() const
{
    return static_cast<GraphicsData*>(attr().graphicsData.get());
}

int32_t SObject::rasterScale() const
{
    return surface ? surface->scaleLevel : 1;
}

void SObject::updateBounds(int32_t edgeSelector, SRECT* out)
{
    const int type = typeOf(this);
    if (type == int(CharacterType::EditText)) {
        if (EditTextEngine* engine = attr().textEditor.value())
            *out = engine->applyAutoSize();
        return;
    }
    if (GraphicsData* data = carriesVectorData(type) ? graphics() : nullptr) {
        if (data->miterFlag())
            refreshBoundsCache(data);
        const int version = data->owner() ? data->owner()->swfVersion() : swfVersion();
        *out = edgeSelector == kEdgeBounds && version >= kFirstEdgeBoundsVersion ? data->geometryBounds()
                                                                                  : data->strokeBounds();
        return;
    }
    if (!character) {
        render::rectSetEmpty(out);
        return;
    }
    *out = edgeSelector == kEdgeBounds && swfVersion() >= kFirstEdgeBoundsVersion ? character->edgeBounds
                                                                                   : character->bounds;
}

void SObject::refreshBoundsCache(GraphicsData* data)
{
    // Mitre joins may reach past the bounds the commands keep: the drawing is measured.
    if (!data->miterFlag())
        return;
    data->clearMiterFlag();
    DisplayHost* const owner = data->owner() ? data->owner()->player() : nullptr;
    ScopedTransformBlock identity;
    TransformBlock::setIdentity(&identity.block(),
                                render::matrixFormFor(owner && owner->useSwf8Features()));
    SRECT measured;
    computeRenderedBounds(data, identity.block(), &measured);
    if (!render::rectIsEmpty(measured))
        data->setStrokeBounds(measured);
}

void SObject::computeRenderedBounds(GraphicsData* data, const TransformBlock& state, SRECT* out)
{
    SObject* const node = data->owner();
    render::rectSetEmpty(out);
    if (!node)
        return;
    if (node->swfVersion() <= kLastCommandBoundsVersion) {
        measureGraphicsBounds(*data, state, out);
        return;
    }
    // The colours the measuring build makes in front of the node's own, each with its
    // bounds: counted, then taken off and deleted.
    render::RColor* const before = node->colors;
    buildGraphicsEdges(*data, state, true, false, nullptr, true);
    while (node->colors && node->colors != before) {
        render::RColor* const colour = node->colors;
        node->colors = colour->m_link;
        unite(colour->m_bounds[render::RColor::kFillBounds], out);
        delete colour;
    }
}

int32_t SObject::samplingFactor() const
{
    return surface ? surface->scaleLevel : 0;
}

void SObject::computeStrokeDeviceBounds(const SRECT& edgeBounds, const SRECT& strokeBounds, const MATRIX& matrix,
                                        SRECT* out, uint8_t strokeFlags) const
{
    const int type = typeOf(this);
    const SObject* const up = parent.value();
    const bool shapeKind = type == int(CharacterType::Shape) || type == int(CharacterType::MorphShape);
    // Under a scale-9 grid the strokes keep their width whatever the lines say.
    if (!render::rectIsEmpty(attr().scale9Grid) || (shapeKind && up && !render::rectIsEmpty(up->attr().scale9Grid)))
        strokeFlags = kNonScalingStrokes;
    render::matrixTransformRect(matrix, edgeBounds, out);
    if (render::rectIsEmpty(*out))
        return;

    const SRECT& g = edgeBounds;
    const SRECT& s = strokeBounds;
    int64_t edge = std::max({int64_t(g.xmin) - s.xmin, int64_t(s.xmax) - g.xmax, int64_t(g.ymin) - s.ymin,
                             int64_t(s.ymax) - g.ymax, int64_t(0)});
    // A turned square's corner reaches further out than its side: 1.42 covers the diagonal.
    if (render::matrixIsNotAxisAligned(matrix))
        edge = edge * 142 / 100;
    const int32_t length = detail::saturate32(2 * edge);
    const int32_t factor = samplingFactor();

    const int32_t scaled = (render::matrixScaleLength(matrix, length) + 1) / 2;
    int32_t margin = scaled;
    if (strokeFlags & kNonScalingStrokes) {
        render::SPOINT reach;
        render::matrixTransformVector(matrix, {length, length}, &reach);
        const int32_t larger = detail::saturate32(std::max(std::abs(int64_t(reach.x)), std::abs(int64_t(reach.y))));
        const int32_t device = detail::saturate32(edge * factor / 20);
        margin = std::max((larger + 1) / 2, device);
        if (strokeFlags & kScalingStrokes)
            margin = std::max(margin, scaled);
    }
    render::rectInflate(margin, out);
    // Anti-aliasing from SWF 9 on spreads the right and bottom edges half a sample more.
    const DisplayHost* const owner = player();
    if (owner && owner->version().currentSwfVersion() >= kFirstSampleGrowthVersion) {
        const int32_t grow = (factor + 1) / 2;
        out->xmax = render::wrapAdd(out->xmax, grow);
        out->ymax = render::wrapAdd(out->ymax, grow);
    }
}

void SObject::calcCharacterBounds(const MATRIX& matrix, SRECT* out)
{
    render::rectSetEmpty(out);
    const int type = typeOf(this);
    const int version = swfVersion();
    if (!character) {
        // Nothing drawn.
    } else if (type == int(CharacterType::MorphShape)) {
        const MorphShapeFields& morph = character->area.morph;
        SRECT strokes;
        render::morphRect(character->bounds, morph.endBounds, attr().ratio, &strokes);
        if (version < kFirstEdgeBoundsVersion) {
            render::matrixTransformRect(matrix, strokes, out);
        } else {
            SRECT edges;
            render::morphRect(character->edgeBounds, morph.endEdgeBounds, attr().ratio, &edges);
            computeStrokeDeviceBounds(edges, strokes, matrix, out, morph.flags);
        }
    } else if (version < kFirstEdgeBoundsVersion) {
        SRECT strokes;
        updateBounds(kStrokeBounds, &strokes);
        render::matrixTransformRect(matrix, strokes, out);
    } else {
        SRECT edges;
        SRECT strokes;
        updateBounds(kEdgeBounds, &edges);
        updateBounds(kStrokeBounds, &strokes);
        if (type == int(CharacterType::Shape)) {
            computeStrokeDeviceBounds(edges, strokes, matrix, out, character->area.shape.flags);
        } else if (render::rectNearlyEqual(edges, strokes, 0) || !rotatedOrSkewed(matrix)) {
            render::matrixTransformRect(matrix, strokes, out);
        } else {
            const GraphicsData* const data = graphics();
            const uint8_t strokeFlags =
                data ? uint8_t((data->scalingLines() ? kScalingStrokes : 0)
                               | (data->nonNormalScale() ? kNonScalingStrokes : 0))
                     : kUnknownStrokes;
            computeStrokeDeviceBounds(edges, strokes, matrix, out, strokeFlags);
        }
    }

    // A text field's frame is drawn one device pixel outside its text.
    if (EditTextEngine* engine = attr().textEditor.value()) {
        render::rectInflate(rasterScale(), out);
        engine->boundsChanged();
    }
    const TextSelection* const selection = attr().textSelection;
    if (type == int(CharacterType::Text) && selection && selection->selectedCount > 0)
        addSelectedGlyphBounds(matrix, out);
}

void SObject::computeBounds3D(const MATRIX& m, SRECT* out, bool useIdentity, bool includeStrokes,
                              bool skipProjection)
{
    MATRIX q;
    if (useIdentity) {
        DisplayHost* const owner = player();
        render::matrixIdentity(&q, render::matrixFormFor(owner && owner->useSwf8Features()));
    } else {
        q = concat(matrix, m);
    }
    const coreplayer::Surface* const cache = attr().cacheSurface;
    if (cache && wantsCacheSurface() && (cache->settings.flags & coreplayer::Surface::kScrollRect)) {
        // The scroll rectangle cuts the subtree: its size is the node's whole extent.
        const SRECT window{0, cache->settings.scrollWidth, 0, cache->settings.scrollHeight};
        SRECT mapped;
        render::matrixTransformRect(q, window, &mapped);
        unite(mapped, out);
        return;
    }
    SRECT own;
    if (typeOf(this) == int(CharacterType::TextLine))
        getTextLineBounds(&own);
    else
        updateBounds(includeStrokes ? kStrokeBounds : kEdgeBounds, &own);
    if (!render::rectIsEmpty(own)) {
        SRECT mapped;
        render::matrixTransformRect(q, own, &mapped);
        unite(mapped, out);
    }
    for (SObject* child = firstChild.value(); child; child = child->nextSibling.value())
        child->computeBounds3D(q, out, false, includeStrokes, skipProjection);
}

void SObject::computeBounds(SRECT* out, bool inStage, bool includeStrokes)
{
    render::rectSetEmpty(out);
    DisplayHost* const owner = player();
    MATRIX q;
    render::matrixIdentity(&q, render::matrixFormFor(owner && owner->useSwf8Features()));
    if (inStage) {
        const DisplayList* const list = getDisplayList();
        const SObject* const top = list ? list->root.value() : nullptr;
        SObject* up = parent.value();
        for (; up && up != top; up = up->parent.value()) {
            if (const MATRIX* own = cacheOwnTransform(up->attr().cacheSurface))
                q = concat(q, *own);
            q = concat(q, up->matrix);
        }
        if (up && up == top)
            q = concat(q, up->matrix);
    }
    computeBounds3D(q, out, false, includeStrokes, false);
}

void SObject::getHitAreaBounds(SRECT* out, int32_t mode)
{
    render::rectSetEmpty(out);
    DisplayList* const list = getDisplayList();
    if (!list)
        return;
    const MATRIX stage = stageMatrixOf(this, *list);
    const int type = typeOf(this);
    if (type == int(CharacterType::Button)) {
        if (!character->movie || !character->movie->actionScript3) {
            // A script-2 button's hit-test records, each as a node of its own for the
            // time it is measured: where they show on the stage, or (for the scale-9
            // mapping) their own edges, text left out.
            detail::forEachHitRecord(*this, [&](SCharacter* record, int32_t depth, const MATRIX& placed) {
                if (!record)
                    return true;
                const bool text = record->type == CharacterType::EditText || record->type == CharacterType::TextLine
                                  || record->type == CharacterType::Text;
                if (mode != kHitArea && text)
                    return true;
                detail::TemporaryNode node(*this, record, depth, placed);
                SRECT area;
                render::rectSetEmpty(&area);
                if (mode == kHitArea)
                    node->calcCharacterBounds(concat(placed, stage), &area);
                else
                    node->updateBounds(kEdgeBounds, &area);
                unite(area, out);
                return true;
            });
            return;
        }
        LayoutSeams& seams = player()->layoutSeams().get();
        if (!seams.buttonState(this, ButtonState::kHitTest))
            return;
        const ButtonState shownStates[] = {ButtonState::kUp, ButtonState::kOver, ButtonState::kDown};
        const ButtonState hitState[] = {ButtonState::kHitTest};
        for (ButtonState which : mode == kHitArea ? std::span<const ButtonState>(hitState)
                                                  : std::span<const ButtonState>(shownStates)) {
            SObject* const state = seams.buttonState(this, which);
            if (!state)
                continue;
            const MATRIX through = concat(state->matrix, stage);
            SRECT area;
            render::rectSetEmpty(&area);
            if (isMovieClip(typeOf(state)))
                subtreeBounds(state, through, &area);
            else
                state->calcCharacterBounds(through, &area);
            unite(area, out);
        }
    } else if (isMovieClip(type)) {
        subtreeBounds(this, mode == kHitArea ? stage : matrix, out);
    } else if (type == int(CharacterType::EditText)) {
        if (EditTextEngine* engine = attr().textEditor.value())
            render::matrixTransformRect(stage, engine->m_bounds, out);
    }
}

void SObject::getPixelBounds(SRECT* out)
{
    ScopedTransformBlock state;
    getStageState(&state.block());
    const MATRIX stage = concat(matrix, state->matrix);

    SRECT local;
    render::rectSetEmpty(&local);
    if (GraphicsData* data = graphics()) {
        refreshBoundsCache(data);
        local = data->strokeBounds();
    }
    for (SObject* child = firstChild.value(); child; child = child->nextSibling.value())
        subtreeBounds(child, child->matrix, &local);
    if (render::rectIsEmpty(local))
        local = {0, 0, 0, 0};

    SRECT device;
    render::matrixTransformRect(stage, local, &device);
    const int64_t c = rasterScale();
    const int64_t x = device.xmin / c;
    const int64_t y = device.ymin / c;
    const int64_t width = (c + int64_t(device.xmax) - device.xmin - 1) / c;
    const int64_t height = (c + int64_t(device.ymax) - device.ymin - 1) / c;
    *out = {int32_t(x), int32_t(x + width), int32_t(y), int32_t(y + height)};
}

// ---- The neutral seams ----

void LayoutSeams::dispatchStageResize(DisplayList* list)
{
    if (list && list->player)
        list->player->stageResizeEvent(list);
}

SObject* LayoutSeams::buttonState(SObject* button, ButtonState state)
{
    return buttonStateNodeOf(button, int32_t(state));
}

} // namespace vello
