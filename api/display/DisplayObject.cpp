#include "api/display/DisplayObject.h"

#include "api/display/LoaderInfoObject.h"
#include "api/system/ApplicationDomainObject.h"
#include "player/core/StringRep16.h"
#include "player/display/DisplayList.h"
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

#include <string>

namespace ovrik {

void DisplayObject::bindNode(vello::SObject* node)
{
    if (!node)
        return;
    m_sobject.set(gc(), this, node);
    // The node holds its display object counted, as it holds an older movie's object.
    Gelmo::GC::writeBarrierRC(gc(), node, reinterpret_cast<Gelmo::RCObject**>(&node->scriptObject),
                              static_cast<Gelmo::RCObject*>(this));
    node->flags |= vello::kNodeBoundDisplayObject;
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

PlayerToplevel* playerToplevelOf(const ScriptObject* object)
{
    return dynamic_cast<PlayerToplevel*>(object->toplevel());
}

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
    PlayerToplevel* toplevel = playerToplevelOf(info);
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
        PlayerToplevel* toplevel = playerToplevelOf(this);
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
    PlayerToplevel* toplevel = playerToplevelOf(this);
    // Script classes derive from Sprite and the classes below it, never from the three
    // abstract bases themselves.
    for (const uint32_t cid : {playerglobal::cid::DisplayObject, playerglobal::cid::InteractiveObject,
                               playerglobal::cid::DisplayObjectContainer})
        checkAbstractClass(cid);
    // The node the player placed waits for this object; it takes the first display object
    // built for it, and the slot is spent.
    vello::SObject* waiting = playerCore ? playerCore->nodeUnderConstruction() : nullptr;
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
    PlayerToplevel* toplevel = playerToplevelOf(this);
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
    PlayerToplevel* toplevel = playerToplevelOf(this);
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
    PlayerToplevel* toplevel = playerToplevelOf(this);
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
    vello::ScriptAtom value;
    value.setStringRep(vello::StringRep16::fromString(*player, name));
    own->name.assignWithBarrier(gc(), own, value);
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
    return player->numericClipProperty(node(), code);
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
    return player->numericClipProperty(node(), code) / 100.0;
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
    return player && player->numericClipProperty(node(), code) != 0;
}

void DisplayObject::setVisibleProperty(int32_t code, bool value)
{
    if (vello::CorePlayer* player = playerOfNode())
        player->setClipProperty(node(), code, value ? 1.0 : 0.0);
}

void DisplayObject::stageBoundsStandIn(vello::SObject* node, render::SRECT* out)
{
    node->computeBounds(out, true, true);
}

bool DisplayObject::_hitTest(bool usePoint, double, double, bool, DisplayObject* other)
{
    if (!usePoint && !other)
        playerToplevelOf(this)->throwTypeErrorWithName(errors::kNullArgument, "hitTestObject");
    vello::SObject* own = node();
    if (!own || usePoint)
        return false;
    vello::SObject* otherNode = other->node();
    if (!otherNode)
        return false;
    render::SRECT ownBounds;
    render::SRECT otherBounds;
    stageBoundsStandIn(own, &ownBounds);
    stageBoundsStandIn(otherNode, &otherBounds);
    // The other's empty bounds never overlap.
    return render::rectTestOverlap(otherBounds, ownBounds);
}

} // namespace ovrik
