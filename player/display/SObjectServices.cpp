// The services a node gives the rest of the player beside its bindings: its movie's
// virtual machine, the objects its attribute record owns, the listener and edge sums of
// its subtree, its text engines, the matrix to its surface, and the reset of a list.
#include "player/display/Surface.h"
#include "player/display/EditTextEngine.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/DisplayList.h"
#include "player/display/NodeStandIns.h"
#include "player/display/VideoDecompressor.h"
#include "player/display/SObject.h"
#include "player/display/DisplayHost.h"

namespace vello {

namespace {

void concatInto(TransformBlock* out, const MATRIX& value)
{
    MATRIX step = value;
    MATRIX accumulated = out->matrix;
    render::matrixConcat(&accumulated, &step, &out->matrix);
}

// The edit-text nodes of a subtree, pre-order, that have a text engine.
template <class Visit>
void forEachTextEngine(SObject* node, const Visit& visit)
{
    if (node->characterType == int32_t(CharacterType::EditText)) {
        if (EditTextEngine* engine = node->attr().textEditor.value())
            visit(engine);
    }
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
        forEachTextEngine(child, visit);
}

} // namespace

bool SObject::ensureAvm()
{
    for (SObject* node = this; node; node = node->parent.value()) {
        if (DisplayTimeline* thread = node->timeline.value()) {
            DisplayMovie* const movie = thread->displayMovie();
            return movie && movie->startAvm();
        }
    }
    return false;
}

void SObject::releaseShaderJobs()
{
    if (hasPrivateAttributes())
        writable().blendShader.reset();
}

void SObject::releaseEffect()
{
    if (hasPrivateAttributes())
        writable().csmSettings.reset();
}

void SObject::storeVideoDecompressor(VideoDecompressor* decompressor)
{
    if (attr().videoSource == decompressor)
        return;
    writable().videoSource = decompressor;
}

void SObject::setViewport(DisplayAttachment* viewport)
{
    setPerspectiveProjection(viewport);
}

void SObject::countListeners(int32_t* touchKinds, int32_t* gestureKinds) const
{
    *touchKinds = 0;
    *gestureKinds = 0;
    for (const SObject* child = firstChild.value(); child; child = child->nextSibling.value()) {
        int32_t touch = 0;
        int32_t gesture = 0;
        child->countListeners(&touch, &gesture);
        *touchKinds += touch;
        *gestureKinds += gesture;
    }
    if (ScriptObject* object = getScriptObject()) {
        if (DisplayHost* owner = player()) {
            int32_t touch = 0;
            int32_t gesture = 0;
            owner->countListenerKinds(object, &touch, &gesture);
            *touchKinds += touch;
            *gestureKinds += gesture;
        }
    }
}

void SObject::refreshTextStyles()
{
    forEachTextEngine(this, [](EditTextEngine* engine) { engine->applyStyleSheet(); });
}

void SObject::refreshTextSubtree()
{
    forEachTextEngine(this, [](EditTextEngine* engine) { engine->refresh(); });
}

void SObject::collectEdges(EdgeAccounting& accounting) const
{
    accounting.addEdges(edges);
    for (const SObject* child = firstChild.value(); child; child = child->nextSibling.value())
        child->collectEdges(accounting);
}

void EditTextEngine::forgetLinkedNode(const SObject* node)
{
    for (EditTextEngine* engine = editTextListHead(); engine; engine = engine->m_nextLinked.value()) {
        if (engine->m_displayNode.value() == node)
            engine->m_displayNode = nullptr;
    }
}

EditTextEngine* SObject::editTextAtDepth(int32_t childDepth) const
{
    const EditTextEngine* const holder = attr().textEditor.value();
    if (!holder || !holder->editTextListHead())
        return nullptr;
    const SObject* child = firstChild.value();
    while (child && child->depth != childDepth)
        child = child->nextSibling.value();
    if (!child || (child->flags & kNodeBusy))
        return nullptr;
    for (EditTextEngine* engine = holder->editTextListHead(); engine; engine = engine->m_nextLinked.value()) {
        if (engine->m_displayNode.value() == child)
            return engine;
    }
    return nullptr;
}

void SObject::surfaceMatrix(const SObject* start, TransformBlock* out, bool withoutOrigins, bool withScroll,
                            bool stopAtCached) const
{
    const DisplayHost* const owner = player();
    const render::MatrixForm form =
        owner && owner->useSwf8Features() ? render::MatrixForm::kFloat : render::MatrixForm::kFixed;
    TransformBlock::setIdentity(out, form);
    const DisplayList* const list = getDisplayList();
    // A cache surface moves what its children draw by a translation in the raster units
    // of the surface it draws into: such moves add up and are made once the walk has
    // reached those units.
    int64_t shiftX = 0;
    int64_t shiftY = 0;
    const auto finish = [&] {
        out->matrix.tx = render::sat_cast<int32_t>(double(out->matrix.tx) + double(shiftX));
        out->matrix.ty = render::sat_cast<int32_t>(double(out->matrix.ty) + double(shiftY));
    };
    for (const SObject* up = start->parent.value(); up; up = up->parent.value()) {
        if (!list)
            return;
        if (up == list->root.value())
            break;
        const coreplayer::Surface* const cache = up->attr().cacheSurface;
        if (const MATRIX* const own = stopAtCached ? up->cacheMatrixIfCached() : nullptr) {
            if (!withoutOrigins) {
                // The matrix its children are rendered into its bitmap with.
                concatInto(out, cache->renderMatrix);
            } else {
                concatInto(out, *own);
                if (const coreplayer::Surface* const mine = attr().cacheSurface.get())
                    concatInto(out, mine->correctionMatrix);
            }
            finish();
            return;
        }
        // The frame's test for drawing the children into the cache surface.
        if (cache && up->wantsCacheSurface() && up->attr().clipDepth == 0) {
            const MATRIX* const through = !withoutOrigins ? &cache->cacheOffsetMatrix
                                          : withScroll    ? &cache->scrollMatrix
                                                          : nullptr;
            if (through) {
                shiftX += through->tx;
                shiftY += through->ty;
            }
        }
        if (cache && cache->transform3D) {
            MATRIX scale;
            render::matrixIdentity(&scale, form);
            const double factor = cache->scaleLevel / 20.0;
            render::matrixSetABCD(&scale, factor, 0, 0, factor, 0, 0);
            concatInto(out, scale);
            finish();
            return;
        }
        concatInto(out, up->matrix);
    }
    if (list)
        concatInto(out, list->baseTransform.matrix);
    finish();
}

void DisplayList::resetState()
{
    setFocus(nullptr);
    textFocus = nullptr;
    focusRectOwner = nullptr;
    render::rectSetEmpty(&focusRect);
    pointerCapture = nullptr;
    textFocused = 0;
    oldChildren = nullptr;
    constructionStack.clear();
    for (ButtonTracker* tracker : {&primaryButton, &secondaryButton}) {
        tracker->node = nullptr;
        tracker->parent = nullptr;
    }
    if (SObject* top = root.value()) {
        top->setSubtreeDisplayList(nullptr);
        top->attachToSurfaces();
    }
}

} // namespace vello
