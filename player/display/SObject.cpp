#include "player/display/SObject.h"
#include "player/display/EditTextEngine.h"

#include "player/display/Surface.h"
#include "player/bitmaps/BitmapUse.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/display/CharacterRelease.h"
#include "player/objects/ObjectHost.h"
#include "player/objects/ScriptObject.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/DisplayList.h"
#include "player/display/NodeStandIns.h"
#include "player/display/VideoDecompressor.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayObjectLink.h"

#include "memory/GC.h"
#include "memory/GCWeakRef.h"
#include "memory/SystemAlloc.h"
#include "render/software/FixedTrig.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace vello {

// --- The attribute record ---

SObjectAttributes::SObjectAttributes()
{
    render::rectSetEmpty(&scale9Grid);
}

const SObjectAttributes& SObjectAttributes::shared()
{
    static const SObjectAttributes defaults;
    return defaults;
}

// --- Construction and teardown ---

SObject::SObject()
{
    attributes = const_cast<SObjectAttributes*>(&SObjectAttributes::shared());
    name.setUndefined();
    render::matrixIdentity(&matrix, render::MatrixForm::kFixed);
    matrix._fixed = {0, 0, 0, 0};
    render::rectSetEmpty(&devBounds);
}

namespace {

// During a collection or the collector's teardown another collected object may already
// be finalised: a node writes to it only while it still waits for its destructor.
bool stillLive(const Gelmo::GC* collector, const void* object)
{
    if (!object)
        return false;
    if (collector->isCollecting())
        return Gelmo::GC::isFinalized(object);
    return true;
}

void forgetWeakTarget(void*& slot, const SObject* node)
{
    auto* ref = static_cast<Gelmo::GCWeakRef*>(slot);
    if (ref && ref->get() == node)
        slot = nullptr;
}

} // namespace

SObject::~SObject()
{
    Gelmo::GC* const collector = gc();
    // While the collector tears the whole heap down every object dies with the node and
    // the player is going: the node touches nothing but what it owns.
    const bool teardown = collector->isDestroying();
    // The shared record is never written: every attribute step below reads a private one.
    SObjectAttributes* const own = hasPrivateAttributes() ? attributes.value() : nullptr;

    // The mask pairing goes with the node on both sides.
    if (SObject* partner = own ? own->mask.value() : nullptr) {
        if (!teardown && stillLive(collector, partner) && partner->attributes.value()) {
            partner->setMaskLink(nullptr);
            partner->flags &= ~uint32_t(kNodeIsMask);
            if (partner->getDisplayList())
                partner->setModified(kNodeChanged);
        }
        own->mask = nullptr;
    }

    // Only the node's own caches: a dying node follows no link to other nodes' state.
    releaseRenderCache();
    clearTargetPathCache();

    // A list's root keeps the list's and the player's references; so does a node that
    // dies with the whole heap, whose player is going too.
    DisplayList* const list = getDisplayList();
    if (!(list && list->root.value() == this) && !teardown)
        clearReferences();

    if (own)
        own->textEditor = nullptr;

    if (DisplayTimeline* thread = timeline.value()) {
        // The timeline's older-engine object may outlive both: it stands for this node
        // no more.
        if (!teardown && stillLive(collector, thread)) {
            auto* const object = static_cast<ScriptObject*>(thread->scriptObject);
            if (object && stillLive(collector, object) && object->getDisplayObject() == this)
                object->forgetDisplayObject();
        }
        if (!teardown && stillLive(collector, thread) && thread->rootObject == this) {
            thread->rootObject = nullptr;
            const bool mainTimeline = thread->isMainTimeline();
            // The instance a copied whole movie runs as was made for this node alone.
            const bool instance = mainTimeline && (flags & kNodeScriptPlaceholder) && character
                && character->movie != thread->displayMovie();
            if (instance || (!mainTimeline && !(flags & kNodeScript3Timeline))) {
                // The node owns it; during a collection only a timeline still waiting
                // for its destructor is deleted (the sweep then takes the block).
                Gelmo::freeNow(thread);
            } else if (!mainTimeline && !collector->isCollecting()) {
                // A script-3 timeline is forgotten by the player, which stops running
                // it; the collector takes it once its script side lets go (one already
                // being finalised forgets itself).
                if (DisplayHost* owner = DisplayHost::fromGCObject(thread))
                    owner->removeThread(thread);
            }
        }
        timeline = nullptr;
    }

    if (own) {
        own->videoSource.clear();
        own->videoDisplay.reset();
        own->csmSettings.reset();
        own->blendShader.reset();
        own->graphicsData.reset();
    }

    if ((flags & kNodeOwnsCharacter) && character) {
        // While the collector tears the heap down the player is already gone: a bitmap the
        // node owns, or shows through its use, frees its pixels without reporting its
        // memory to it.
        if (Gelmo::GC::getGC(this)->isDestroying()) {
            SBitmapCore* bitmap = nullptr;
            if (character->type == CharacterType::Bitmap)
                bitmap = character->area.bitmap.core;
            else if (character->type == CharacterType::ScriptBitmap && character->area.scriptBitmap.use)
                bitmap = character->area.scriptBitmap.use->bitmapForDrawing();
            if (bitmap)
                bitmap->m_player = nullptr;
        }
        releaseOwnedCharacter(character);
    }
    character = nullptr;
    characterType = kNoCharacter;

    if (own) {
        if (TextSelection* selection = own->textSelection) {
            if (selection->selectedCount)
                flags |= kNodeChanged;
            Gelmo::systemFree(selection->selected);
            own->textSelection.reset();
        }
        Gelmo::systemFree(std::exchange(own->auxText, nullptr));
        own->auxObject.clear();
        own->matrix3D.clear();
    }

    if (!name.isUndefined())
        name.release();

    if (own) {
        own->cacheSurface.clear();
        Gelmo::systemFree(std::exchange(own->cacheAsBitmapMatrix, nullptr));
    }
    surface.clear();
    if (own) {
        // The projection is owned: its setter deletes the one it replaces.
        own->perspectiveProjection.reset();
    }

    releasePrivateAttributes();

    // The script object slot holds a script-3 display object for the nodes of a script-3
    // movie, an older movie's object otherwise; either may outlive the node (a node taken
    // away is freed at once) and must not keep pointing at it. The object's own kind
    // tells which it is: a node placed by hand may have no character to ask.
    if (ScriptObject* object = teardown ? nullptr : getScriptObject(); object && stillLive(collector, object)) {
        if (scriptObjectOfNode(this))
            forgetNodeOfDisplayObject(this);
        else if (object->getDisplayObject() == this)
            object->forgetDisplayObject();
    }
    setScriptObject(nullptr);

    childArray = nullptr;
    timeline = nullptr;
    name.setWord(0);
    firstChild = nullptr;
    nextSibling = nullptr;
    parent = nullptr;
    attributes = nullptr;
}

void SObject::clearReferences()
{
    DisplayList* const list = getDisplayList();
    DisplayHost* const owner = player();
    if (list && owner && !owner->life().m_shutDown && !owner->life().m_playbackAborted && list->oldChildren.value() == this)
        list->oldChildren = nullptr;
    if (owner && owner->drag().m_dragNode == this) {
        owner->drag().m_dragNode = nullptr;
        owner->drag().m_isDragging = false;
    }
    if (list && list->focusRectOwner.value() == this) {
        render::rectSetEmpty(&list->focusRect);
        list->focusRectOwner = nullptr;
    }
    if (list && list->savedFocusTarget.value() == this)
        list->savedFocusTarget = nullptr;
    if (list) {
        for (SObject*& candidate : list->focusCandidates) {
            if (candidate == this)
                candidate = nullptr;
        }
    }
    if (!owner)
        return;
    if (owner->m_pendingFocus.value() == this)
        owner->m_pendingFocus = nullptr;
    for (void** slot : {&owner->pointer().m_rollOverTarget, &owner->pointer().m_mouseDownTarget, &owner->pointer().m_lastClickTarget,
             &owner->pointer().m_middleMouseDownTarget, &owner->pointer().m_lastMiddleClickTarget, &owner->pointer().m_rightMouseDownTarget,
             &owner->pointer().m_lastRightClickTarget, &owner->pointer().m_gestureTarget})
        forgetWeakTarget(*slot, this);
}

void SObject::releasePrivateAttributes()
{
    SObjectAttributes* const record = attributes.value();
    if (!record || record == &SObjectAttributes::shared())
        return;
    record->auxObject.clear();
    record->matrix3D.clear();
    record->firstChildMirror = nullptr;
    record->mask = nullptr;
    record->textEditor = nullptr;
    attributes = const_cast<SObjectAttributes*>(&SObjectAttributes::shared());
    // Not finalised: freed here whether or not a collection runs (then the sweep takes it).
    Gelmo::GC::getGC(record)->free(record);
}

// --- Virtual operations the bounds and drawing code fill ---

void SObject::getTextLineBounds(SRECT*) {}




// --- Queries ---

DisplayHost* SObject::player() const
{
    return static_cast<DisplayHost*>(ObjectHost::forCollector(gc()));
}

int SObject::swfVersion() const
{
    if (character && character->movie)
        return character->movie->swfVersion;
    return 10;
}

SecurityContext* SObject::movieContext() const
{
    return character && character->movie ? character->movie->securityContext : nullptr;
}

bool SObject::getBooleanProperty(const char* name, bool fallback)
{
    DisplayHost* const owner = player();
    return owner ? owner->nodeBooleanProperty(this, name, fallback) : fallback;
}

bool SObject::isMovieRoot() const
{
    const DisplayTimeline* const thread = timeline.value();
    return thread && thread->isMainTimeline();
}

DisplayList* SObject::getDisplayList() const
{
    return surface ? surface->displayList : nullptr;
}

bool SObject::isDescendantOf(const SObject* ancestor) const
{
    for (const SObject* node = this; node; node = node->parent.value()) {
        if (node == ancestor)
            return true;
    }
    return false;
}

// --- Links and bindings ---

void SObject::setCharacter(SCharacter* record)
{
    character = record;
    characterType = record ? int32_t(record->type) : kNoCharacter;
}

void SObject::setTimeline(DisplayTimeline* thread)
{
    timeline = thread;
    if (!thread)
        return;
    if (const DisplayMovie* movie = thread->displayMovie(); movie && movie->actionScript3)
        flags |= kNodeScript3Timeline;
    else
        flags &= ~uint32_t(kNodeScript3Timeline);
}

void SObject::setScriptObject(ScriptObject* object)
{
    // A weak reference holds no count.
    if (flags & kNodeWeakScriptObject) {
        Gelmo::GC::writeBarrier(gc(), this, &scriptObject, static_cast<void*>(nullptr));
        flags &= ~uint32_t(kNodeWeakScriptObject);
    }
    // The bound display object stored again stays the bound one.
    if (static_cast<void*>(object) != scriptObject) {
        flags &= ~uint32_t(kNodeBoundDisplayObject);
        frameWithScript = -1;
    }
    auto** const slot = reinterpret_cast<ScriptObject**>(&scriptObject);
    Gelmo::GC::writeBarrierRC(gc(), this, slot, object);
}

void SObject::setWeakScriptObject(ScriptObject* object)
{
    setScriptObject(nullptr);
    flags |= kNodeWeakScriptObject;
    Gelmo::GCWeakRef* const ref = object ? gc()->weakRefFor(object) : nullptr;
    Gelmo::GC::writeBarrier(gc(), this, &scriptObject, static_cast<void*>(ref));
}

ScriptObject* SObject::getScriptObject() const
{
    if (!(flags & kNodeWeakScriptObject))
        return static_cast<ScriptObject*>(scriptObject);
    // The collector never marks incrementally: a weak read needs no marking step.
    const auto* ref = static_cast<const Gelmo::GCWeakRef*>(scriptObject);
    return ref ? static_cast<ScriptObject*>(ref->get()) : nullptr;
}

ScriptObject* SObject::olderScriptObject() const
{
    // Both engines' objects are counted objects stored by their counted base.
    void* const raw = getScriptObject();
    return raw ? dynamic_cast<ScriptObject*>(static_cast<Gelmo::RCObject*>(raw)) : nullptr;
}

void SObject::setScriptThread(DisplayTimeline* thread, bool create)
{
    if (timeline.value() == thread)
        return;
    setTimeline(thread);
    if (thread && create && !getScriptObject()) {
        if (ObjectHost* const host = ObjectHost::fromGCObject(this))
            host->clipObjectOf(this);
    }
}

Gelmo::GCWeakRef* SObject::makeWeakRef()
{
    Gelmo::GC* const owner = gc();
    Gelmo::GCWeakRef* const ref = owner->weakRefFor(this);
    // A node the collector is judging dead gets the empty reference, which is not kept.
    if (ref != owner->emptyWeakRef())
        ownWeakRef = ref;
    return ref;
}

void SObject::setSurface(coreplayer::Surface* target)
{
    surface = target;
}

void SObject::setSubtreeDisplayList(DisplayList* list)
{
    // A node already finalised in the same collection has no links left to follow.
    if (!attributes.value())
        return;
    for (SObject* child = firstChild.value(); child; child = child->nextSibling.value())
        child->setSubtreeDisplayList(list);
    bool changed = false;
    if (coreplayer::Surface* cache = attr().cacheSurface; cache && cache->displayList != list) {
        cache->displayList = list;
        changed = true;
    }
    if (DisplayTimeline* thread = timeline.value(); stillLive(gc(), thread) && thread->display != list) {
        thread->setDisplayList(list);
        changed = true;
    }
    if (changed)
        invalidateTree();
}

// --- Change marking and the transform ---

void SObject::setModified(uint32_t bits, uint8_t* changed)
{
    // The text editor hears of the change (older movies' nodes with these bits aside);
    // without one the answer is 0.
    constexpr uint32_t kEditorQuietBits = 0x100001;
    if (EditTextEngine* editor = attr().textEditor.value()) {
        if (!((flags & kEditorQuietBits) && swfVersion() <= 6))
            editor->nodeModified(bits, changed);
        else if (changed)
            *changed = 0;
    } else if (changed) {
        *changed = 0;
    }
    // Every node change also drops the list's cached hit answer.
    if (DisplayList* list = getDisplayList())
        list->markChanged();
    flags |= bits;
    for (SObject* ancestor = parent.value(); ancestor && !(ancestor->flags & kNodeDescendantChanged);
         ancestor = ancestor->parent.value())
        ancestor->flags |= kNodeDescendantChanged;
    invalidateTree();
}

namespace {

int32_t toFixed(double value)
{
    return render::sat_cast<int32_t>(value * 65536.0);
}

} // namespace

void SObject::setMatrix(const MATRIX& value)
{
    matrix = value;
    if (swfVersion() < 9)
        return;
    render::matrixToFloat(&matrix);
    rotation = 0;
    xAxisAngle = 0;
    yAxisAngle = 0;
    xScale = 100.0;
    yScale = 100.0;
    const double a = matrix._fp.a;
    const double b = matrix._fp.b;
    double c = matrix._fp.c;
    double d = matrix._fp.d;
    if (b == 0 && c == 0 && d == 1) {
        xScale = a * 100.0;
        return;
    }
    if (a == 1 && b == 0 && c == 0) {
        yScale = d * 100.0;
        return;
    }
    xScale = std::sqrt(a * a + b * b) * 100.0;
    yScale = std::sqrt(c * c + d * d) * 100.0;
    if (a * d - b * c < 0) {
        yScale = -yScale;
        c = -c;
        d = -d;
    }
    rotation = std::atan2(b, a) * 180.0 / std::numbers::pi;
    xAxisAngle = render::fixedAtan2(toFixed(b), toFixed(a), 16, 16);
    yAxisAngle = render::fixedAtan2(toFixed(-c), toFixed(d), 16, 16);
}

void SObject::refreshTransformCache()
{
    DisplayHost* const owner = player();
    if (owner && owner->useSwf8Features()) {
        render::matrixToFloat(&matrix);
        const double a = matrix._fp.a;
        const double b = matrix._fp.b;
        const double c = matrix._fp.c;
        const double d = matrix._fp.d;
        xScale = std::sqrt(a * a + b * b) * 100.0;
        yScale = std::sqrt(c * c + d * d) * 100.0;
        xAxisAngle = render::fixedAtan2(int32_t(std::rint(b * 65536.0)), int32_t(std::rint(a * 65536.0)), 16, 16);
        yAxisAngle = render::fixedAtan2(int32_t(std::rint(-c * 65536.0)), int32_t(std::rint(d * 65536.0)), 16, 16);
    } else {
        render::matrixToFixed(&matrix);
        const MATRIX::Fixed& m = matrix._fixed;
        xScale = render::vectorLength({m.a, m.b}) * 100.0 / 65536.0;
        yScale = render::vectorLength({m.c, m.d}) * 100.0 / 65536.0;
        xAxisAngle = render::fixedAtan2(m.b, m.a, 16, 16);
        yAxisAngle = render::fixedAtan2(render::wrapNeg(m.c), m.d, 16, 16);
    }
    rotation = xAxisAngle / 65536.0;
}

namespace {

// Pixels of a twips extent; an empty rectangle has none.
double widthInPixels(const SRECT& rect)
{
    return render::rectIsEmpty(rect) ? 0.0 : (double(rect.xmax) - rect.xmin) / 20.0;
}

double heightInPixels(const SRECT& rect)
{
    return render::rectIsEmpty(rect) ? 0.0 : (double(rect.ymax) - rect.ymin) / 20.0;
}

// The scale (percent) that stretches `unit` pixels to `wanted`; 0 for nothing to stretch.
double scaleFor(double wanted, double unit)
{
    return unit == 0.0 ? 0.0 : wanted / unit * 100.0;
}

} // namespace

void SObject::rebuildMatrixFromCache()
{
    // Script values may lie outside the 32-bit range or be NaN: saturate, NaN as 0.
    const int32_t s = render::sat_cast<int32_t>(xScale / 100.0 * 65536.0);
    const int32_t t = render::sat_cast<int32_t>(yScale / 100.0 * 65536.0);
    const int32_t r = render::sat_cast<int32_t>(rotation * 65536.0);
    const int32_t k = render::wrapAdd(r, render::wrapSub(yAxisAngle, xAxisAngle));
    MATRIX rebuilt;
    rebuilt._fixed = {render::fixedMul(s, render::fixedCos(r, 16, 16)), render::fixedMul(s, render::fixedSin(r, 16, 16)),
                      render::wrapNeg(render::fixedMul(t, render::fixedSin(k, 16, 16))),
                      render::fixedMul(t, render::fixedCos(k, 16, 16))};
    rebuilt.tx = matrix.tx;
    rebuilt.ty = matrix.ty;
    DisplayHost* const owner = player();
    if (owner && owner->useSwf8Features())
        render::matrixToFloat(&rebuilt);
    matrix = rebuilt;
}

void SObject::setGeometryProperty(int32_t code, double value)
{
    if (code == kXScaleProperty)
        xScale = value;
    else if (code == kYScaleProperty)
        yScale = value;
    else if (code == kRotationProperty)
        rotation = value;
    const bool sizing = code == kWidthProperty || code == kHeightProperty;
    if (sizing && character && character->type == CharacterType::EditText && value >= 0) {
        EditTextEngine* const engine = attr().textEditor.value();
        if (!engine)
            return;
        SRECT& field = engine->m_bounds;
        const int32_t twips = render::sat_cast<int32_t>(value * 20.0);
        int32_t& edge = code == kWidthProperty ? field.xmax : field.ymax;
        const int32_t wanted = render::wrapAdd(code == kWidthProperty ? field.xmin : field.ymin, twips);
        if (edge == wanted)
            return;
        edge = wanted;
        engine->boundsChanged();
        setModified(kNodeChanged);
        return;
    }
    double before = 0;
    if (sizing) {
        SRECT current;
        computeBounds(&current, false, false);
        const double width = widthInPixels(current);
        const double height = heightInPixels(current);
        before = code == kWidthProperty ? width : height;
        xScale = 100.0;
        yScale = 100.0;
        rebuildMatrixFromCache();
        SRECT unit;
        computeBounds(&unit, false, false);
        const double unitWidth = widthInPixels(unit);
        const double unitHeight = heightInPixels(unit);
        xScale = scaleFor(code == kWidthProperty ? value : width, unitWidth);
        yScale = scaleFor(code == kHeightProperty ? value : height, unitHeight);
    }
    rebuildMatrixFromCache();
    if (sizing) {
        SRECT after;
        computeBounds(&after, false, false);
        if ((code == kWidthProperty ? widthInPixels(after) : heightInPixels(after)) != before)
            setModified(kNodeChanged);
    }
}

// --- The attribute record's setters ---

SObjectAttributes* SObject::ensurePrivateAttributes()
{
    return new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObjectAttributes();
}

SObjectAttributes& SObject::writable()
{
    if (!hasPrivateAttributes())
        attributes.set(gc(), this, ensurePrivateAttributes());
    return *attributes.value();
}

// Compare, copy on write, store.
#define VELLO_PLAIN_SETTER(setter, Type, field)       \
    void SObject::setter(Type value)                  \
    {                                                 \
        if (attr().field == value)                    \
            return;                                   \
        writable().field = value;                     \
    }

VELLO_PLAIN_SETTER(setAuxText, char*, auxText)
VELLO_PLAIN_SETTER(setCacheAsBitmapMatrixBlock, CacheMatrixBlock*, cacheAsBitmapMatrix)
VELLO_PLAIN_SETTER(setTabIndex, int32_t, tabIndex)
VELLO_PLAIN_SETTER(setVideoFrame, uint16_t, videoFrame)
VELLO_PLAIN_SETTER(setClipDepth, uint16_t, clipDepth)
VELLO_PLAIN_SETTER(setBlendMode, uint8_t, blendMode)
VELLO_PLAIN_SETTER(setRatio, uint16_t, ratio)

// The same for a slot that owns its object: the one it replaces is freed.
#define VELLO_OWNED_SETTER(setter, Type, field)       \
    void SObject::setter(Type* value)                 \
    {                                                 \
        if (attr().field == value)                    \
            return;                                   \
        writable().field.reset(value);                \
    }

VELLO_OWNED_SETTER(setVideoDisplay, DisplayAttachment, videoDisplay)
VELLO_OWNED_SETTER(setCSMSettings, DisplayAttachment, csmSettings)
VELLO_OWNED_SETTER(setTextSelection, TextSelection, textSelection)
VELLO_OWNED_SETTER(setGraphicsData, DisplayAttachment, graphicsData)
VELLO_OWNED_SETTER(setBlendShader, DisplayAttachment, blendShader)

#undef VELLO_OWNED_SETTER
#undef VELLO_PLAIN_SETTER

void SObject::setFirstChildMirror(SObject* node)
{
    if (attr().firstChildMirror.value() == node)
        return;
    SObjectAttributes& record = writable();
    record.firstChildMirror.set(gc(), &record, node);
}

void SObject::setMaskLink(SObject* node)
{
    if (attr().mask.value() == node)
        return;
    SObjectAttributes& record = writable();
    record.mask.set(gc(), &record, node);
}

void SObject::setTextEditor(EditTextEngine* editor)
{
    if (attr().textEditor.value() == editor)
        return;
    SObjectAttributes& record = writable();
    record.textEditor.set(gc(), &record, editor);
}

EditTextEngine* SObject::createRichEdit()
{
    DisplayHost* const owner = player();
    EditTextEngine* const engine = owner ? owner->newTextEngine(this) : nullptr;
    if (engine)
        setTextEditor(engine);
    return engine;
}

void SObject::clearTargetPathCache()
{
    for (char*& cached : targetPathCache)
        Gelmo::systemFree(std::exchange(cached, nullptr));
}

void SObject::clearSubtreeTargetPathCaches()
{
    clearTargetPathCache();
    for (SObject* child = firstChild.value(); child; child = child->nextSibling.value())
        child->clearSubtreeTargetPathCaches();
}

void SObject::setDropTargetPath(char* path)
{
    char* const old = attr().auxText;
    if (old == path)
        return;
    setAuxText(path);
    Gelmo::systemFree(old);
}

void SObject::setAuxObject(Gelmo::RCObject* object)
{
    if (attr().auxObject.value() == object)
        return;
    SObjectAttributes& record = writable();
    record.auxObject.set(gc(), &record, object);
}

void SObject::setMatrix3D(Gelmo::RCObject* object)
{
    if (attr().matrix3D.value() == object)
        return;
    SObjectAttributes& record = writable();
    record.matrix3D.set(gc(), &record, object);
}

void SObject::setTransformRecord(coreplayer::Surface* target)
{
    if (attr().cacheSurface == target)
        return;
    writable().cacheSurface = target;
}

void SObject::setPerspectiveProjection(DisplayAttachment* projection)
{
    if (attr().perspectiveProjection == projection)
        return;
    writable().perspectiveProjection.reset(projection);
}

void SObject::setColorTransform(const ColorTransform& value)
{
    const ColorTransform& current = attr().colorTransform;
    if (current.flags == value.flags && current.alphaMultiplier == value.alphaMultiplier
        && current.alphaOffset == value.alphaOffset && current.redMultiplier == value.redMultiplier
        && current.redOffset == value.redOffset && current.greenMultiplier == value.greenMultiplier
        && current.greenOffset == value.greenOffset && current.blueMultiplier == value.blueMultiplier
        && current.blueOffset == value.blueOffset)
        return;
    writable().colorTransform = value;
}

void SObject::setScale9Grid(const SRECT& value)
{
    if (render::rectNearlyEqual(attr().scale9Grid, value, 0))
        return;
    writable().scale9Grid = value;
}

void SObject::setFocusRect(int32_t value)
{
    if (focusRect() == value)
        return;
    SObjectAttributes& record = writable();
    record.flags = (record.flags & ~SObjectAttributes::kFocusRectMask) | (uint32_t(value) & SObjectAttributes::kFocusRectMask);
}

int32_t SObject::focusRect() const
{
    const uint32_t bits = attr().flags & SObjectAttributes::kFocusRectMask;
    return (bits & SObjectAttributes::kFocusRectUnset) ? -1 : int32_t(bits & 1);
}

void SObject::setAttributeFlag4(bool value)
{
    if (((attr().flags & SObjectAttributes::kFlag4) != 0) == value)
        return;
    SObjectAttributes& record = writable();
    record.flags = value ? (record.flags | SObjectAttributes::kFlag4) : (record.flags & ~SObjectAttributes::kFlag4);
}

void SObject::setForcesAdvancedText(bool value)
{
    if (forcesAdvancedText() == value)
        return;
    SObjectAttributes& record = writable();
    constexpr uint32_t bit = SObjectAttributes::kForceAdvancedText;
    record.flags = value ? (record.flags | bit) : (record.flags & ~bit);
}

// --- Tree walks ---

bool nodeShowsCharacter(const SObject* node, const SCharacter* record)
{
    if (!node)
        return false;
    if (node->character == record)
        return true;
    for (const SObject* child = node->firstChild.value(); child; child = child->nextSibling.value()) {
        if (nodeShowsCharacter(child, record))
            return true;
    }
    return false;
}

} // namespace vello
