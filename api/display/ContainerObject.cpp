#include "api/display/ContainerObject.h"

#include "api/display/GeometryObject.h"
#include "api/display/MovieClipObject.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "player/core/StringRep16.h"
#include "player/display/DisplayList.h"
#include "player/display/HitQuery.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/host/CorePlayer.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/Traits.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"

#include <cmath>

namespace ovrik {

Atom ContainerClass::construct(int32_t argc, Atom* argv)
{
    // The class object of a script subclass or of a player class below this one may be
    // of this kind too: only this class itself refuses.
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    if (!toplevel || ivtable()->traits() != toplevel->getPlayerClassTraits(playerglobal::cid::DisplayObjectContainer))
        return DisplayObjectClassBase::construct(argc, argv);
    ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kCantInstantiate,
                           core()->traitsToErrorString(ivtable()->traits()));
}

vello::SObject* ContainerObject::currentNode()
{
    vello::SObject* own = node();
    if (own && (own->flags & vello::kNodeChildArrayStale))
        own->rebuildChildArray();
    return own;
}

void ContainerObject::throwChildError(ClassClosure* errorClass, int32_t id)
{
    playerCore()->throwPlayerError(errorClass, id);
}

int32_t ContainerObject::get_numChildren()
{
    vello::SObject* own = currentNode();
    return own ? own->childCount : 0;
}

void ContainerObject::checkChildToAdd(DisplayObject* child)
{
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    if (!child)
        toplevel->throwTypeErrorWithName(errors::kNullArgument, "child");
    if (child == this)
        throwChildError(toplevel->argumentErrorClass(), errors::kAddChildToItself);
    // Older-engine content loaded here stays where it was put: its own code keeps paths
    // to it that a move would break.
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    if (child->node() && child->node()->parent.value() && player && player->version().currentSwfVersion() > 9
        && toplevel->isInstanceOfPlayerClass(child->atom(), "vello.display", "AVM1Movie"))
        throwChildError(toplevel->argumentErrorClass(), errors::kAvm1ContentMoved);
}

void ContainerObject::insertChild(DisplayObject* child, int32_t index)
{
    vello::SObject* own = node();
    vello::SObject* childNode = child->node();
    if (!own || !childNode)
        return;
    if (own->isDescendantOf(childNode))
        throwChildError(toplevel()->argumentErrorClass(), errors::kAddChildToDescendant);
    vello::DisplayList* list = own->getDisplayList();
    if (!list) {
        // A container off every list links its children through the player's main list,
        // whose events reach only what listens.
        auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
        list = player ? player->mainDisplayList() : nullptr;
    }
    if (list)
        list->addChild(childNode, own, index, true);
}

ScriptObject* ContainerObject::addChild(DisplayObject* child)
{
    checkChildToAdd(child);
    vello::SObject* own = currentNode();
    insertChild(child, own ? own->childCount : 0);
    return child;
}

ScriptObject* ContainerObject::addChildAt(DisplayObject* child, int32_t index)
{
    checkChildToAdd(child);
    if (index != 0) {
        vello::SObject* own = currentNode();
        if (index < 0 || index > (own ? own->childCount : 0))
            throwChildError(toplevel()->rangeErrorClass(), errors::kIndexOutOfBounds);
    }
    insertChild(child, index);
    return child;
}

ScriptObject* ContainerObject::removeChild(DisplayObject* child)
{
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    if (!child)
        toplevel->throwTypeErrorWithName(errors::kNullArgument, "child");
    vello::SObject* own = node();
    vello::SObject* childNode = child->node();
    if (!own || !childNode || childNode->parent.value() != own)
        throwChildError(toplevel->argumentErrorClass(), errors::kNotAChildOfCaller);
    unlinkChild(childNode);
    return child;
}

void ContainerObject::unlinkChild(vello::SObject* childNode)
{
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    vello::DisplayList::removeChild(player, childNode, true);
    // What the subtree drew and cached belongs to the list it left.
    childNode->invalidateSubtree(true);
}

bool ContainerObject::contains(DisplayObject* child)
{
    if (!child)
        dynamic_cast<PlayerToplevel*>(toplevel())->throwTypeErrorWithName(errors::kNullArgument, "child");
    vello::SObject* own = node();
    for (vello::SObject* level = child->node(); own && level; level = level->parent.value()) {
        if (level == own)
            return true;
    }
    return false;
}

int32_t ContainerObject::getChildIndex(DisplayObject* child)
{
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    if (!child)
        toplevel->throwTypeErrorWithName(errors::kNullArgument, "child");
    vello::SObject* own = node();
    vello::SObject* childNode = child->node();
    int32_t index = 0;
    for (vello::SObject* at = own ? own->firstChild.value() : nullptr; at; at = at->nextSibling.value(), ++index) {
        if (childNode && at == childNode)
            return index;
    }
    throwChildError(toplevel->argumentErrorClass(), errors::kNotAChildOfCaller);
}

void ContainerObject::setChildIndex(DisplayObject* child, int32_t index)
{
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    if (!child)
        toplevel->throwTypeErrorWithName(errors::kNullArgument, "child");
    vello::SObject* own = currentNode();
    if (index < 0 || index >= (own ? own->childCount : 0))
        throwChildError(toplevel->rangeErrorClass(), errors::kIndexOutOfBounds);
    if (!child->node() || child->node()->parent.value() != own)
        throwChildError(toplevel->argumentErrorClass(), errors::kNotAChildOfCaller);
    insertChild(child, index);
}

void ContainerObject::swapChildren(DisplayObject* child1, DisplayObject* child2)
{
    const int32_t index1 = getChildIndex(child1);
    const int32_t index2 = getChildIndex(child2);
    insertChild(child1, index2);
    insertChild(child2, index1);
}

void ContainerObject::set_mouseChildren(bool enable)
{
    if (enable == get_mouseChildren())
        return;
    m_displayFlags = enable ? m_displayFlags | kMouseChildren : m_displayFlags & ~kMouseChildren;
    if (vello::DisplayList* list = getDisplayList())
        list->resetHitCache();
}

bool ContainerObject::isTextLine()
{
    return PlayerToplevel::of(this)->isInstanceOfPlayerClass(atom(), playerglobal::cid::TextLine);
}

bool ContainerObject::get_tabChildren()
{
    if (isTextLine()) {
        const CompatibilityFlags* const flags = core()->currentCompatibilityFlags();
        if (flags && flags->isSet(CompatibilityFlag::TabChildren))
            return false;
    }
    return (m_displayFlags & kTabChildrenCleared) == 0;
}

void ContainerObject::set_tabChildren(bool enable)
{
    if (isTextLine())
        PlayerToplevel::of(this)->throwArgumentError(errors::kInvalidParameter);
    const bool before = (m_displayFlags & kTabChildrenCleared) == 0;
    m_displayFlags = enable ? m_displayFlags & ~kTabChildrenCleared : m_displayFlags | kTabChildrenCleared;
    if (before != enable)
        dispatchSimpleEvent(core()->internConstantString("tabChildrenChange"), true, false);
}

ScriptObject* ContainerObject::childAt(int32_t index)
{
    vello::SObject* own = currentNode();
    if (index < 0 || index >= (own ? own->childCount : 0))
        throwChildError(toplevel()->rangeErrorClass(), errors::kIndexOutOfBounds);
    return objectOfNode(own->childArray.value()->items.get(uint32_t(index)));
}

vello::SObject* ContainerObject::findChildByName(String* name)
{
    vello::SObject* own = node();
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    if (!own || !player)
        return nullptr;
    vello::StringRep16* wanted = vello::StringRep16::fromString(*player, name);
    for (vello::SObject* at = own->firstChild.value(); at; at = at->nextSibling.value()) {
        const uintptr_t tag = at->name.tag();
        if ((tag == vello::ScriptAtom::kString || tag == vello::ScriptAtom::kName)
            && vello::StringRep16::equals(at->name.stringRep(), wanted))
            return at;
    }
    return nullptr;
}

bool ContainerObject::reaches(vello::SecurityContext* caller, ScriptObject* object)
{
    auto* dispatcher = dynamic_cast<EventDispatcherObject*>(object);
    if (!dispatcher)
        return false;
    vello::SecurityContext* owner = dispatcher->getSecurityContext();
    return owner == caller || (owner && caller && caller->getAccessStatus(owner) == 1);
}

ScriptObject* ContainerObject::accessibleChild(vello::SObject* child, const char* method)
{
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    vello::SecurityContext* caller = toplevel->getCurrentSecurityContext();
    ScriptObject* object = objectOfNode(child);
    auto* dispatcher = dynamic_cast<EventDispatcherObject*>(object);
    if (!dispatcher)
        return nullptr;
    vello::SecurityContext* owner = dispatcher->getSecurityContext();
    // STAND-IN for the security layer, which gives every movie its context: movies of
    // this player may carry none yet, and code and objects that both have none are one
    // side. A context on one side only keeps the object out of reach.
    if (owner == caller)
        return object;
    if (!caller || !owner)
        return nullptr;
    const int status = caller->getAccessStatus(owner);
    if (status == 1)
        return object;
    toplevel->throwSecurityErrorForReason(status, method, caller->getUrl().m_url.c_str(), owner->getUrl().m_url.c_str());
    return nullptr;
}

ScriptObject* ContainerObject::removeChildAt(int32_t index)
{
    vello::SObject* own = currentNode();
    if (index < 0 || index >= (own ? own->childCount : 0))
        throwChildError(toplevel()->rangeErrorClass(), errors::kIndexOutOfBounds);
    vello::SObject* childNode = own->childArray.value()->items.get(uint32_t(index));
    if (!childNode)
        return nullptr;
    ScriptObject* child = accessibleChild(childNode, "removeChildAt");
    if (!child)
        return nullptr;
    unlinkChild(childNode);
    return child;
}

ScriptObject* ContainerObject::getChildAt(int32_t index)
{
    // The running code's context first: without running code, SecurityError
    // NoSecurityContext before the index is checked.
    dynamic_cast<PlayerToplevel*>(this->toplevel())->getCurrentSecurityContext();
    ScriptObject* child = childAt(index);
    if (!child)
        return nullptr;
    return accessibleChild(static_cast<DisplayObject*>(child)->node(), "getChildAt");
}

ScriptObject* ContainerObject::getChildByName(String* name)
{
    if (!name)
        dynamic_cast<PlayerToplevel*>(toplevel())->throwTypeErrorWithName(errors::kNullArgument, "name");
    vello::SObject* found = findChildByName(name);
    return found ? accessibleChild(found, "getChildByName") : nullptr;
}

void ContainerObject::swapChildrenAt(int32_t index1, int32_t index2)
{
    auto* first = dynamic_cast<DisplayObject*>(childAt(index1));
    auto* second = dynamic_cast<DisplayObject*>(childAt(index2));
    if (!first || !second)
        return;
    insertChild(first, index2);
    insertChild(second, index1);
}

namespace {

// Gathers the display objects a subtree hit test hits, in its order.
class ArrayCollector final : public vello::HitCollector {
public:
    explicit ArrayCollector(ArrayObject* array)
        : m_array(array)
    {
    }
    void add(vello::ScriptObject* object) override
    {
        // A node's slot holds the newer engine's object as a counted object.
        auto* found = dynamic_cast<ScriptObject*>(reinterpret_cast<Gelmo::RCObject*>(object));
        if (found)
            m_array->setUintProperty(m_count++, found->atom());
    }

private:
    ArrayObject* m_array;
    uint32_t m_count = 0;
};

// Truncated toward zero to whole pixels first, then twips.
int32_t pixelsToTwips(double value)
{
    const double whole = std::trunc(value);
    if (!(std::fabs(whole) < 100000000.0))
        return 0;
    return int32_t(whole) * 20;
}

} // namespace

ArrayObject* ContainerObject::collectObjectsUnderPoint(ScriptObject* point)
{
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    auto* given = dynamic_cast<PointObject*>(point);
    if (!given)
        toplevel->throwTypeErrorWithName(errors::kNullArgument, "point");
    auto* arrays = static_cast<ArrayClass*>(toplevel->arrayClass());
    ArrayObject* result = arrays->newArray();
    vello::SObject* own = node();
    vello::DisplayList* list = own ? own->getDisplayList() : nullptr;
    if (!list || !list->root.value())
        return result;
    render::SPOINT at{pixelsToTwips(given->m_slots.x), pixelsToTwips(given->m_slots.y)};
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    player->localToGlobal(list->root.value(), &at, true);
    const int32_t level = list->stageSurface ? list->stageSurface->scaleLevel : 1;
    at.x = render::wrapTo32(int64_t(at.x) * level);
    at.y = render::wrapTo32(int64_t(at.y) * level);
    ArrayCollector collector(result);
    vello::SObject* found = nullptr;
    own->hitTestTree(&found, list->baseTransform, nullptr, at, at, nullptr, false, false, &collector);
    return result;
}

ScriptObject* ContainerObject::getObjectsUnderPoint(ScriptObject* point)
{
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    ArrayObject* collected = collectObjectsUnderPoint(point);
    vello::SecurityContext* caller = toplevel->getCurrentSecurityContext();
    ArrayObject* result = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < collected->getLength(); ++i) {
        const Atom item = collected->getUintProperty(i);
        if (reaches(caller, atomPtr<ScriptObject>(item)))
            result->setUintProperty(kept++, item);
    }
    return result;
}

bool ContainerObject::areInaccessibleObjectsUnderPoint(ScriptObject* point)
{
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    ArrayObject* collected = collectObjectsUnderPoint(point);
    vello::SecurityContext* caller = toplevel->getCurrentSecurityContext();
    for (uint32_t i = 0; i < collected->getLength(); ++i) {
        if (!reaches(caller, atomPtr<ScriptObject>(collected->getUintProperty(i))))
            return true;
    }
    return false;
}

void ContainerObject::restartMovieClips()
{
    if (auto* clip = dynamic_cast<MovieClipObject*>(this))
        clip->gotoFrame(1, stringAtom(core()->internConstantString("1")), nullptr);
    const int32_t count = get_numChildren();
    for (int32_t i = 0; i < count; ++i) {
        if (auto* child = dynamic_cast<ContainerObject*>(childAt(i)))
            child->restartMovieClips();
    }
}

} // namespace ovrik
