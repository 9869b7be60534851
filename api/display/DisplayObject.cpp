#include "api/display/DisplayObject.h"

#include "api/display/GeometryObject.h"
#include "api/display/LoaderInfoObject.h"
#include "api/system/ApplicationDomainObject.h"
#include "player/core/StringRep16.h"
#include "player/display/DisplayList.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptAtom.h"
#include "player/script3/DisplayObjectStandIns.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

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
    m_sobject.set(gc(), this, nullptr);
    m_displayFlags = 0;
    Gelmo::GC::clearRC(&m_loaderInfo);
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
    // The 3-D properties take the 2-D path until display objects keep a 3-D record: they
    // read 0 (scaleZ 1) and their writes change nothing.
    return code == kZ || code == kRotationX || code == kRotationY || code == kRotationZ || code == kScaleZ;
}

double DisplayObject::getPositionProperty(int32_t code)
{
    vello::CorePlayer* player = playerOfNode();
    if (!player || isDepthProperty(code))
        return 0;
    return player->getDisplayProperty(node(), code);
}

void DisplayObject::setPositionProperty(int32_t code, double value)
{
    vello::CorePlayer* player = playerOfNode();
    if (!player || isDepthProperty(code) || code == kMouseX || code == kMouseY)
        return;
    player->setClipProperty(node(), code, value);
}

double DisplayObject::getScaleProperty(int32_t code)
{
    vello::CorePlayer* player = playerOfNode();
    if (!player)
        return 0;
    if (code == kScaleZ)
        return 1.0;
    return player->getDisplayProperty(node(), code) / 100.0;
}

void DisplayObject::setScaleProperty(int32_t code, double value)
{
    vello::CorePlayer* player = playerOfNode();
    if (!player || isDepthProperty(code))
        return;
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
    const render::SRECT local = *out;
    render::rectSetEmpty(out);
    for (int32_t k = 0; k < 4; ++k) {
        render::SPOINT corner;
        render::rectGetCorner(local, k, &corner);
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

} // namespace ovrik
