#include "api/display/ContainerObject.h"

#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"

namespace ovrik {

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
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    vello::DisplayList::removeChild(player, childNode, true);
    return child;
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

} // namespace ovrik
