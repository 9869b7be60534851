#include "api/display/DisplayObject.h"

#include "api/display/GeometryObject.h"
#include "api/display/LoaderInfoObject.h"
#include "api/display/Matrix3DObject.h"
#include "api/system/ApplicationDomainObject.h"
#include "player/core/SCharacter.h"
#include "player/core/StringRep16.h"
#include "player/display/DisplayList.h"
#include "player/display/Surface.h"
#include "player/display/Surface3D.h"
#include "player/display/TransformBlock.h"
#include "player/display/Viewport3D.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptAtom.h"
#include "player/script3/DisplayObjectStandIns.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "render/software/Matrix4x4.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"

#include "memory/GC.h"
#include "player/display/SObject.h"

#include <cmath>
#include <string>

namespace ovrik {

void DisplayObject::bindNode(vello::SObject* node)
{
    if (!node)
        return;
    // What a node knows of its object's frame scripts is the object's it holds now.
    if (vello::SObject* previous = this->node())
        previous->frameWithScript = -1;
    m_sobject.set(gc(), this, node);
    // The node holds its display object counted, as it holds an older movie's object.
    Gelmo::GC::writeBarrierRC(gc(), node, reinterpret_cast<Gelmo::RCObject**>(&node->scriptObject),
                              static_cast<Gelmo::RCObject*>(this));
    node->flags |= vello::kNodeBoundDisplayObject;
    node->frameWithScript = -1;
}

ScriptObject* DisplayObject::objectOfNode(const vello::SObject* node)
{
    if (!node || (node->flags & vello::kNodeWeakScriptObject))
        return nullptr;
    if (node->flags & vello::kNodeBoundDisplayObject)
        return static_cast<DisplayObject*>(static_cast<Gelmo::RCObject*>(node->scriptObject));
    // The slot holds an older movie's object for the nodes of such a movie: both kinds
    // are counted objects first.
    return dynamic_cast<ScriptObject*>(static_cast<Gelmo::RCObject*>(node->scriptObject));
}

DisplayObject* DisplayObject::ofNode(const vello::SObject* node)
{
    if (node && (node->flags & (vello::kNodeBoundDisplayObject | vello::kNodeWeakScriptObject)) ==
                    vello::kNodeBoundDisplayObject)
        return static_cast<DisplayObject*>(static_cast<Gelmo::RCObject*>(node->scriptObject));
    return dynamic_cast<DisplayObject*>(objectOfNode(node));
}

uint64_t DisplayObject::bytesUsed() const
{
    return EventDispatcherObject::bytesUsed() + (node() ? sizeof(vello::SObject) : 0);
}

vello::DisplayList* DisplayObject::getDisplayList() const
{
    vello::SObject* own = node();
    return own ? own->getDisplayList() : nullptr;
}

namespace {

DisplayObject* displayObjectOf(const vello::SObject* node)
{
    return DisplayObject::ofNode(node);
}

// The movie of a node: the first timeline up its parents.
vello::ScriptPlayer* movieOfNode(const vello::SObject* node)
{
    for (; node; node = node->parent.value()) {
        if (auto* timeline = static_cast<vello::ScriptThread*>(node->timeline.value()))
            return timeline->player;
    }
    return nullptr;
}

// A root's new LoaderInfo learns its movie through the movie's handle, and the movie's
// application domain: its own domain environment, owned by its security context (the
// code that runs when the LoaderInfo is made may be the player's, which has neither).
void bindToMovie(LoaderInfoObject* info, vello::ScriptPlayer* movie)
{
    if (!movie)
        return;
    ApplicationDomainObject* domain = nullptr;
    auto* domainEnv = static_cast<DomainEnv*>(movie->domainEnvironment);
    PlayerToplevel* toplevel = PlayerToplevel::of(info);
    if (domainEnv && toplevel) {
        if (auto* domainClass = dynamic_cast<ApplicationDomainClass*>(
                toplevel->getPlayerClass(playerglobal::cid::ApplicationDomain)))
            domain = domainClass->createForDomainEnv(movie->securityContext, domainEnv);
    }
    info->init(movie->getHandle(), nullptr, nullptr, domain, false);
}

} // namespace

Atom DisplayObjectClassBase::construct(int32_t argc, Atom* argv)
{
    auto* playerCore = dynamic_cast<PlayerAvmCore*>(core());
    if (m_playerOnly && !(playerCore && playerCore->nodeUnderConstruction()))
        ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kCantInstantiate,
                               core()->traitsToErrorString(ivtable()->traits()));
    return ClassClosure::construct(argc, argv);
}

DisplayObject::~DisplayObject()
{
    // A node still bound to the object holds it counted, so a node that outlives it has
    // let go of it already; the pointer alone goes.
    forgetBridgeClipNode();
    m_sobject.set(gc(), this, nullptr);
    m_displayFlags = 0;
    m_blendProgram.reset();
    Gelmo::GC::clearRC(&m_blendShader);
    Gelmo::GC::clearRC(&m_accessibilityProperties);
    Gelmo::GC::clearRC(&m_loaderInfo);
}

void DisplayObject::set_accessibilityProperties(ScriptObject* value)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_accessibilityProperties, value);
}

ScriptObject* DisplayObject::getLoaderInfoFor()
{
    auto* rootObject = dynamic_cast<DisplayObject*>(get_root());
    auto* playerCore = dynamic_cast<PlayerAvmCore*>(core());
    if (!rootObject && playerCore && playerCore->getStage() == this) {
        // One LoaderInfo per movie: the stage's is its root movie's.
        auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
        vello::ScriptPlayer* movie = player ? player->m_rootMovie : nullptr;
        rootObject = movie && movie->rootObject ? displayObjectOf(movie->rootObject) : nullptr;
    }
    if (!rootObject || !rootObject->node())
        return nullptr;
    if (!rootObject->m_loaderInfo && playerCore) {
        PlayerToplevel* toplevel = PlayerToplevel::of(this);
        auto* made = dynamic_cast<LoaderInfoObject*>(
            playerCore->constructNative(toplevel, toplevel->getPlayerClass(playerglobal::cid::LoaderInfo), ""));
        if (!made)
            return nullptr;
        made->recordCreationStack();
        Gelmo::GC::writeBarrierRC(gc(), rootObject, &rootObject->m_loaderInfo, static_cast<ScriptObject*>(made));
        bindToMovie(made, movieOfNode(rootObject->node()));
    }
    return rootObject->m_loaderInfo;
}

void DisplayObject::forgetBridgeClipNode()
{
    // The collector keeps an object's finalised mark until its destructor has run.
    vello::ScriptObject* const clip = m_bridgeClipObject;
    if (clip && Gelmo::GC::isFinalized(clip))
        clip->forgetDisplayObject();
}

vello::ScriptObject* DisplayObject::bridgeClipObject()
{
    vello::SObject* const own = node();
    if (!own)
        return nullptr;
    if (!m_bridgeClipObject) {
        vello::ObjectHost& host = *vello::ObjectHost::fromGCObject(own);
        auto* const made = new (Gelmo::GC::getGC(own)) vello::ThreadScriptObject(host, own);
        made->setSecurityContext(own->movieContext());
        m_bridgeClipObject.set(gc(), this, made);
    }
    return m_bridgeClipObject;
}

EventDispatcherObject* DisplayObject::movieLoaderInfo()
{
    return dynamic_cast<EventDispatcherObject*>(getLoaderInfoFor());
}

EventDispatcherObject* DisplayObject::keptLoaderInfo() const
{
    return dynamic_cast<EventDispatcherObject*>(m_loaderInfo);
}

Atom DisplayObjectClass::construct(int32_t, Atom*)
{
    ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kCantInstantiate,
                           core()->traitsToErrorString(ivtable()->traits()));
}

void DisplayObject::construct()
{
    auto* playerCore = dynamic_cast<PlayerAvmCore*>(core());
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    // Script classes derive from Sprite and the classes below it, never from the three
    // abstract bases themselves.
    for (const uint32_t cid : {playerglobal::cid::DisplayObject, playerglobal::cid::InteractiveObject,
                               playerglobal::cid::DisplayObjectContainer})
        checkAbstractClass(cid);
    // The node the player placed waits for the object of the class it constructs, which
    // takes it, and the slot is spent.
    vello::SObject* waiting = playerCore ? playerCore->nodeWaitingFor(this) : nullptr;
    if (waiting && !objectOfNode(waiting)) {
        bindNode(waiting);
        m_displayFlags |= kTimelinePlaced;
        playerCore->setNodeUnderConstruction(nullptr);
    }
    m_displayFlags = (m_displayFlags | kMouseEnabled | kMouseChildren) & ~(kDoubleClickEnabled | kNeedsSoftKeyboard);
    if (toplevel && toplevel->isInstanceOfPlayerClass(atom(), playerglobal::cid::MovieClip))
        m_displayFlags |= kMovieClip;
}

void DisplayObject::checkAbstractClass(uint32_t cid)
{
    auto* playerCore = dynamic_cast<PlayerAvmCore*>(core());
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    if (!playerCore || !toplevel)
        return;
    Traits* own = vtable()->traits();
    Traits* library = own;
    while (library && library->pool() != playerCore->playerGlobalPool())
        library = library->base();
    if (library && own != library && library == toplevel->getPlayerClassTraits(cid))
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kCantInstantiate,
                               core()->traitsToErrorString(own));
}

bool DisplayObject::isShape()
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    return toplevel && toplevel->isInstanceOfPlayerClass(atom(), playerglobal::cid::Shape);
}

void DisplayObject::enterStage()
{
    flushPendingRender();
    if (vello::DisplayObjectStandIn* display = vello::DisplayObjectStandIn::of(core()); display && display->learnStage)
        display->learnStage(this);
}

void DisplayObject::countSubtreeListeners(const vello::SObject* node, int32_t* touch, int32_t* gesture)
{
    if (DisplayObject* object = ofNode(node)) {
        *touch += object->countTouchTypesListened();
        *gesture += object->countGestureTypesListened();
    }
    for (vello::SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
        countSubtreeListeners(child, touch, gesture);
}

ScriptObject* DisplayObject::get_root()
{
    for (vello::SObject* level = node(); level; level = level->parent.value()) {
        if (level->isMovieRoot())
            return displayObjectOf(level);
    }
    return nullptr;
}

DisplayObject* DisplayObject::stageObject()
{
    vello::SObject* own = node();
    vello::DisplayList* list = own ? own->getDisplayList() : nullptr;
    if (!list)
        return nullptr;
    // The stage object stands for the list's root node: it lies on the path up when the
    // top of the path is that node.
    vello::SObject* top = own;
    while (top->parent.value())
        top = top->parent.value();
    return top == list->root.value() ? displayObjectOf(top) : nullptr;
}

ScriptObject* DisplayObject::get_parent()
{
    vello::SObject* own = node();
    vello::SObject* parent = own ? own->parent.value() : nullptr;
    return parent ? displayObjectOf(parent) : nullptr;
}

String* DisplayObject::get_name()
{
    vello::SObject* own = node();
    auto* playerCore = dynamic_cast<PlayerAvmCore*>(core());
    if (!own || !playerCore)
        return nullptr;
    const uintptr_t tag = own->name.tag();
    if (tag != vello::ScriptAtom::kString && tag != vello::ScriptAtom::kName)
        return nullptr;
    String* text = playerCore->newStringFromRep(own->name.stringRep());
    return text ? core()->internString(text) : nullptr;
}

void DisplayObject::set_name(String* name)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    if (!name)
        toplevel->throwTypeErrorWithName(errors::kNullArgument, "name");
    vello::SObject* own = node();
    if (!own)
        return;
    if (m_displayFlags & kTimelinePlaced)
        playerCore()->throwPlayerError(toplevel->getPlayerClass(playerglobal::cid::IllegalOperationError),
                                       errors::kTimelineNameReadOnly);
    if (get_name() == core()->internString(name))
        return;
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    vello::ScriptAtom text;
    text.setStringRep(vello::StringRep16::fromString(*player, name));
    // The node's name is the player's interned name of the text, as target paths and
    // the older engine's lookups compare it.
    vello::ScriptAtom value;
    player->toName(value, text);
    text.release();
    own->name.assignWithBarrier(gc(), own, value);
    value.release();
    // The target paths built through the old name are stale.
    own->clearSubtreeTargetPathCaches();
}

vello::CorePlayer* DisplayObject::playerOfNode()
{
    return node() ? static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this)) : nullptr;
}

bool DisplayObject::isDepthProperty(int32_t code)
{
    return code == kZ || code == kRotationX || code == kRotationY || code == kRotationZ || code == kScaleZ;
}

namespace {

constexpr double kTwipsPerPixel = 20;
// The smallest normal float: a 3-D scale never reaches 0, which would leave the matrix
// without an inverse.
constexpr double kSmallestDepthScale = 1.175494351e-36;

// The bounds of a 3-D node's content under the flat part of its placement (twips).
render::SRECT flatBounds(vello::SObject* node, const render::Matrix4x4& m)
{
    render::MATRIX flat;
    render::matrixIdentity(&flat, render::MatrixForm::kFloat);
    render::matrixSetABCD(&flat, m.m[0], m.m[1], m.m[4], m.m[5], 0, 0);
    render::SRECT bounds;
    render::rectSetEmpty(&bounds);
    node->computeBounds3D(flat, &bounds, false, true, true);
    return bounds;
}

double extentOf(const render::SRECT& bounds, bool wide)
{
    if (render::rectIsEmpty(bounds))
        return 0;
    return wide ? double(bounds.xmax) - bounds.xmin : double(bounds.ymax) - bounds.ymin;
}

} // namespace

vello::coreplayer::Surface3D* DisplayObject::depthRecord(bool make)
{
    vello::SObject* own = node();
    if (!own)
        return nullptr;
    if (!own->has3DMatrix()) {
        if (!make)
            return nullptr;
        own->makeSurface3D();
        own->propagate3D(own->nearest3DAncestor());
    }
    return own->attr().cacheSurface->transform3D.get();
}

void DisplayObject::depthRecordChanged()
{
    vello::SObject* own = node();
    own->setModified(vello::kNodeChanged);
    own->flags |= vello::kNodeScriptTransform;
    if (auto* bound = static_cast<Matrix3DObject*>(own->attr().matrix3D.value()))
        bound->pullFromOwner();
}

bool DisplayObject::readDepthPosition(vello::coreplayer::Surface3D& record, int32_t code, double* out)
{
    switch (code) {
    case kX:
    case kY:
    case kZ:
        *out = record.m_matrix.m[12 + (code == kZ ? 2 : code)] / kTwipsPerPixel;
        return true;
    case kWidth:
    case kHeight:
        *out = extentOf(flatBounds(node(), record.m_matrix), code == kWidth) / kTwipsPerPixel;
        return true;
    case kRotationX:
        record.ensureDecomposition();
        *out = record.m_rotationX;
        return true;
    case kRotationY:
        record.ensureDecomposition();
        *out = record.m_rotationY;
        return true;
    case kRotation:
    case kRotationZ:
        record.ensureDecomposition();
        *out = record.m_rotationZ;
        return true;
    default:
        return false;
    }
}

bool DisplayObject::writeDepthPosition(vello::coreplayer::Surface3D& record, int32_t code, double value)
{
    const double v = std::isnan(value) ? 0 : value;
    switch (code) {
    case kX:
    case kY:
    case kZ:
        record.m_matrix.m[12 + (code == kZ ? 2 : code)] = float(v * kTwipsPerPixel);
        return true;
    case kRotationX:
    case kRotationY:
    case kRotation:
    case kRotationZ:
        record.ensureDecomposition();
        (code == kRotationX ? record.m_rotationX : code == kRotationY ? record.m_rotationY : record.m_rotationZ) = v;
        record.recompose();
        return true;
    case kWidth:
    case kHeight: {
        if (node()->characterType == int32_t(vello::CharacterType::EditText))
            return false;
        const bool wide = code == kWidth;
        const double extent = extentOf(flatBounds(node(), record.m_matrix), wide);
        const float factor = extent > 0 ? float(v * kTwipsPerPixel / extent) : 0.0f;
        for (int i = 0; i < 3; ++i)
            record.m_matrix.m[(wide ? 0 : 4) + i] *= factor;
        record.m_decompositionValid = false;
        return true;
    }
    default:
        return false;
    }
}

double DisplayObject::getPositionProperty(int32_t code)
{
    vello::CorePlayer* player = playerOfNode();
    if (!player)
        return 0;
    double value = 0;
    if (vello::coreplayer::Surface3D* record = depthRecord(false); record && readDepthPosition(*record, code, &value))
        return value;
    if (isDepthProperty(code))
        return 0;
    return player->getDisplayProperty(node(), code);
}

void DisplayObject::setPositionProperty(int32_t code, double value)
{
    vello::CorePlayer* player = playerOfNode();
    if (!player || code == kMouseX || code == kMouseY)
        return;
    if (vello::coreplayer::Surface3D* record = depthRecord(isDepthProperty(code));
        record && writeDepthPosition(*record, code, value)) {
        depthRecordChanged();
        return;
    }
    if (isDepthProperty(code))
        return;
    player->setClipProperty(node(), code, value);
}

double DisplayObject::getScaleProperty(int32_t code)
{
    vello::CorePlayer* player = playerOfNode();
    if (!player)
        return 0;
    if (vello::coreplayer::Surface3D* record = depthRecord(false); record && code != kAlpha) {
        record->ensureDecomposition();
        return code == kScaleX ? record->m_scaleX : code == kScaleY ? record->m_scaleY : record->m_scaleZ;
    }
    if (code == kScaleZ)
        return 1.0;
    return player->getDisplayProperty(node(), code) / 100.0;
}

void DisplayObject::setScaleProperty(int32_t code, double value)
{
    vello::CorePlayer* player = playerOfNode();
    if (!player)
        return;
    if (vello::coreplayer::Surface3D* record = depthRecord(code == kScaleZ); record && code != kAlpha) {
        const double scale = std::isnan(value) || std::fabs(value) < kSmallestDepthScale ? kSmallestDepthScale : value;
        record->ensureDecomposition();
        (code == kScaleX ? record->m_scaleX : code == kScaleY ? record->m_scaleY : record->m_scaleZ) = scale;
        record->recompose();
        depthRecordChanged();
        return;
    }
    player->setClipProperty(node(), code, value * 100.0);
}

bool DisplayObject::getVisibleProperty(int32_t code)
{
    vello::CorePlayer* player = playerOfNode();
    return player && player->getDisplayProperty(node(), code) != 0;
}

void DisplayObject::setVisibleProperty(int32_t code, bool value)
{
    if (vello::CorePlayer* player = playerOfNode())
        player->setClipProperty(node(), code, value ? 1.0 : 0.0);
}

namespace {

// Pixels to twips, truncated toward zero; NaN and values past the twips range give 0 (a
// conversion of those would be undefined).
int32_t twipsOf(double pixels)
{
    const double twips = std::trunc(pixels * 20.0);
    return std::fabs(twips) < 2147483647.0 ? int32_t(twips) : 0;
}

} // namespace

bool DisplayObject::_hitTest(bool usePoint, double x, double y, bool shapeFlag, DisplayObject* other)
{
    if (!usePoint && !other)
        PlayerToplevel::of(this)->throwTypeErrorWithName(errors::kNullArgument, "hitTestObject");
    vello::SObject* own = node();
    vello::CorePlayer* player = playerOfNode();
    if (!own || !player)
        return false;
    if (!usePoint) {
        vello::SObject* otherNode = other->node();
        if (!otherNode)
            return false;
        render::SRECT ownBounds;
        render::SRECT otherBounds;
        player->getStageBounds(own, &ownBounds, false);
        player->getStageBounds(otherNode, &otherBounds, false);
        // The other's empty bounds never overlap.
        return render::rectTestOverlap(otherBounds, ownBounds);
    }
    render::SPOINT point{twipsOf(x), twipsOf(y)};
    if (!shapeFlag) {
        vello::ScriptPlayer* root = player->m_rootMovie;
        player->localToGlobal(root ? root->rootObject : nullptr, &point, false);
        render::SRECT bounds;
        player->getStageBounds(own, &bounds, false);
        return render::rectPointIn(bounds, point);
    }
    vello::DisplayList* list = own->getDisplayList();
    if (list && list->root.value()) {
        player->localToGlobal(list->root.value(), &point, true);
        const int32_t level = list->stageSurface ? list->stageSurface->scaleLevel : 1;
        point = {render::wrapTo32(int64_t(point.x) * level), render::wrapTo32(int64_t(point.y) * level)};
    }
    vello::ScopedTransformBlock state;
    if (!own->getStageState(&state.block())) {
        if (!list)
            return false;
        // The list's root has no parent: it stands under the list's own transform.
        vello::TransformBlock::copy(&state.block(), list->baseTransform);
    }
    vello::SObject* hit = nullptr;
    own->hitTestTree(&hit, state.block(), nullptr, point, point, nullptr, true, false);
    return hit != nullptr;
}

void DisplayObject::computeBoundsIn(vello::SObject* own, vello::SObject* targetNode, render::SRECT* out,
                                    bool excludeStrokes)
{
    render::rectSetEmpty(out);
    vello::CorePlayer* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    vello::ScriptPlayer* root = player ? player->m_rootMovie : nullptr;
    // The node's own space: its matrix is left out. Movies of SWF 10 on measure through
    // the 3-D-aware walk.
    if (root && root->getSwfVersion() <= 9) {
        const render::MATRIX kept = own->matrix;
        render::matrixIdentity(&own->matrix, render::MatrixForm(kept.flags & render::MATRIX::kFloatForm));
        own->computeBounds(out, false, !excludeStrokes);
        own->matrix = kept;
    } else {
        render::MATRIX identity;
        render::matrixIdentity(&identity, render::MatrixForm::kFloat);
        own->computeBounds3D(identity, out, true, !excludeStrokes, false);
    }
    if (!targetNode || targetNode == own || render::rectIsEmpty(*out) || !player)
        return;
    // A node placed in 3-D measures at its projected place on the stage.
    const bool projected = own->has3DMatrix();
    if (projected) {
        render::SRECT global;
        render::rectSetEmpty(&global);
        render::MATRIX above;
        render::matrixIdentity(&above, render::MatrixForm::kFloat);
        own->subtreeBounds3D(above, &global);
        *out = global;
        if (render::rectIsEmpty(*out))
            return;
    }
    const render::SRECT local = *out;
    render::rectSetEmpty(out);
    for (int32_t k = 0; k < 4; ++k) {
        render::SPOINT corner;
        render::rectGetCorner(local, k, &corner);
        if (!projected)
            player->localToGlobal(own, &corner, false);
        player->globalToLocal(targetNode, &corner, false);
        render::rectUnionPoint(corner, out);
    }
}

ScriptObject* DisplayObject::getBoundsRect(DisplayObject* target, bool excludeStrokes)
{
    vello::SObject* own = node();
    if (!own)
        return nullptr;
    vello::SObject* targetNode = target ? target->node() : own;
    render::SRECT bounds;
    computeBoundsIn(own, targetNode, &bounds, excludeStrokes);
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    ClassClosure* rectangles = toplevel->getPlayerClass(playerglobal::cid::Rectangle);
    if (render::rectIsEmpty(bounds))
        return toplevel->constructObject(rectangles, "nnnn", 0.0, 0.0, 0.0, 0.0);
    const double left = bounds.xmin / 20.0;
    const double top = bounds.ymin / 20.0;
    return toplevel->constructObject(rectangles, "nnnn", left, top, bounds.xmax / 20.0 - left,
                                     bounds.ymax / 20.0 - top);
}

ScriptObject* DisplayObject::convertPoint(ScriptObject* point, bool toGlobal)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    auto* given = dynamic_cast<PointObject*>(point);
    if (!given)
        toplevel->throwTypeErrorWithName(errors::kNullArgument, "point");
    render::SPOINT at{twipsOf(given->m_slots.x), twipsOf(given->m_slots.y)};
    if (vello::CorePlayer* player = playerOfNode()) {
        if (toGlobal)
            player->localToGlobal(node(), &at, false);
        else
            player->globalToLocal(node(), &at, false);
    }
    return toplevel->createPoint(at.x / 20.0, at.y / 20.0);
}

ScriptObject* DisplayObject::globalToLocal3D(ScriptObject* point)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    auto* given = dynamic_cast<PointObject*>(point);
    if (!given)
        toplevel->throwTypeErrorWithName(errors::kNullArgument, "point");
    vello::SObject* own = node();
    if (!own)
        return nullptr;
    if (!own->has3DMatrix())
        playerCore()->throwPlayerError(toplevel->argumentErrorClass(), errors::kInvalidParameter);
    render::SPOINT at{twipsOf(given->m_slots.x), twipsOf(given->m_slots.y)};
    if (vello::CorePlayer* player = playerOfNode())
        player->globalToLocal(own, &at, false);
    return createVector3D(toplevel, at.x / 20.0, at.y / 20.0, 0, 1);
}

ScriptObject* DisplayObject::local3DToGlobal(Vector3DObject* position)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    if (!position)
        toplevel->throwTypeErrorWithName(errors::kNullArgument, "position");
    const playerglobal::slots::Vector3D_instance& v = position->m_slots;
    const render::Vector3 at{float(v.x * 20.0), float(v.y * 20.0), float(v.z * 20.0)};
    vello::SObject* own = node();
    if (!own)
        return nullptr;
    // Only a node placed in 3-D under a projection shows its depth; asking leaves a flat
    // node flat.
    vello::Viewport3D* viewport = own->has3DMatrix() ? own->findViewport() : nullptr;
    if (!viewport)
        return toplevel->createPoint(0, 0);
    render::Matrix4x4 toEye;
    if (!own->local3DToGlobal(&toEye, nullptr, viewport))
        return nullptr;
    // Eye space through the projection onto the raster, whole raster units.
    render::IntVector3 raster;
    render::projectPoint3D(toEye, at, &raster, &viewport->m_projection);
    // Back from the display's raster to the stage's, then from raster units to pixels. A
    // stage transform that cannot be undone leaves the raster point as it is.
    render::MATRIX toPixels;
    own->stagePixelMatrix(&toPixels);
    render::Matrix4x4 fromPixels;
    render::matrix4x4SetFrom2D(&fromPixels, toPixels, 1.0f);
    render::Vector4 stage{float(raster.x), float(raster.y), 0, 1};
    if (render::matrix4x4Invert(&fromPixels))
        render::matrix4x4TransformPoint4(fromPixels, &stage, render::Vector3{stage.x, stage.y, 0});
    return toplevel->createPoint(double(stage.x) / viewport->m_scale, double(stage.y) / viewport->m_scale);
}

} // namespace ovrik
