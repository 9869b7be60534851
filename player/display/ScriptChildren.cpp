// Children added and removed by script: the tree work of the container operations, the
// standard events, the listener counters of the lists and the pre-render queue.
#include "player/display/Surface.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayObjectLink.h"

#include "memory/GCWeakRef.h"
#include "platform/Assert.h"
#include "vm/core/PlayerErrorMessages.h"

#include <unordered_set>

namespace vello {

namespace {

// The depth of every child placed by script: it keeps its place in the chain.
constexpr int32_t kScriptDepth = -61440;

// The link in `parent`'s chain that holds `child`, or null.
Gelmo::WriteBarrier<SObject>* findLink(SObject* parent, const SObject* child)
{
    Gelmo::WriteBarrier<SObject>* link = &parent->firstChild;
    while (link->value()) {
        if (link->value() == child)
            return link;
        link = &link->value()->nextSibling;
    }
    return nullptr;
}

void enterStageOverSubtree(SObject* node)
{
    enterStage(node);
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
        enterStageOverSubtree(child);
}

// Moves the subtree's touch and gesture listener counts into (sign 1) or out of (-1)
// the list's counters.
void countSubtreeListeners(DisplayList* list, SObject* node, int32_t sign)
{
    if (!list)
        return;
    int32_t touch = 0;
    int32_t gesture = 0;
    vello::countSubtreeListeners(node, &touch, &gesture);
    list->touchListenerCount += sign * touch;
    list->gestureListenerCount += sign * gesture;
}

bool tracksBelow(const ButtonTracker& tracker, const SObject* node)
{
    const auto* tracked = tracker.node ? static_cast<const SObject*>(tracker.node->get()) : nullptr;
    return tracked && tracked->isDescendantOf(node);
}

} // namespace

void dispatchRemoval(DisplayObjectSeams& seams, SObject* node)
{
    DisplayHost* player = node->player();
    player->dispatchSimpleEvent(node, "removed", true);
    if (isNodeOnStage(node))
        player->dispatchSimpleEventToSubtree(node, "removedFromStage");
}

void DisplayList::addChild(SObject* child, SObject* parent, int32_t index, bool dispatchEvents)
{
    if (!child || !parent)
        return;
    // The container natives raise IndexOutOfBounds, AddChildToItself and AddChildToDescendant
    // before a call could break these.
    TARMO_ASSERT(index >= 0);
    TARMO_ASSERT(child != parent && !parent->isDescendantOf(child));
    DisplayObjectSeams& seams = child->player()->displayObjectSeams().get();
    SObject* const previous = child->parent.value();
    bool dispatching = dispatchEvents;
    bool crossesLists = true;
    if (previous == parent) {
        dispatching = false;
        crossesLists = false;
    } else if (previous) {
        crossesLists = previous->getDisplayList() != this;
    }

    if (previous) {
        Gelmo::WriteBarrier<SObject>* const link = findLink(previous, child);
        if (!link)
            return;
        if (dispatching && hasDisplayObject(child))
            dispatchRemoval(seams, child);
        // A handler may have moved the child meanwhile.
        Gelmo::WriteBarrier<SObject>* const current = findLink(previous, child);
        if (!current)
            return;
        *current = child->nextSibling.value();
        previous->flags |= kNodeChildArrayStale;
        // The list the child leaves sees the change as much as the one it joins.
        if (DisplayList* left = previous->getDisplayList(); crossesLists && left)
            left->markChanged();
        if (crossesLists)
            countSubtreeListeners(previous->getDisplayList(), child, -1);
    }

    Gelmo::WriteBarrier<SObject>* link = &parent->firstChild;
    if (!(parent->flags & kNodeChildArrayStale) && parent->childArray && index != 0) {
        TARMO_ASSERT(uint32_t(index) <= parent->childArray->items.length());
        link = &parent->childArray->items.get(uint32_t(index) - 1)->nextSibling;
    } else {
        for (int32_t step = 0; step < index && link->value(); ++step)
            link = &link->value()->nextSibling;
    }

    const CacheMatrixBlock* const block = child->attr().cacheAsBitmapMatrix;
    const bool needsQueuing = !child->getDisplayList() && child->cacheMatrixIfCached() && block && !block->queued;

    child->nextSibling = link->value();
    child->parent = parent;
    child->flags &= ~uint32_t(kNodeOrphan);
    // The text-field hook is refreshed by the classic text fields when they land.
    child->depth = kScriptDepth;
    *link = child;
    child->attachToSurfaces();

    if (needsQueuing) {
        if (DisplayList* list = child->getDisplayList())
            list->queuePreRender(child);
    }
    if (crossesLists)
        countSubtreeListeners(this, child, 1);

    child->setModified(kNodeChanged);
    child->flags |= kNodeScriptTransform | kNodeRecomposite;

    if (child->nextSibling.value()) {
        parent->flags |= kNodeChildArrayStale;
    } else if (!(parent->flags & kNodeChildArrayStale) && parent->childArray) {
        parent->childArray->items.add(child);
        ++parent->childCount;
    } else {
        parent->flags |= kNodeChildArrayStale;
    }

    parent->markAncestorsDirty();
    parent->flags |= kNodeDescendantChanged;
    checkChain(parent);

    if (!hasDisplayObject(child))
        return;
    if (isShapeNode(child))
        child->setTimeline(parent->timeline.value());
    if (!dispatching)
        return;
    DisplayHost* player = child->player();
    player->dispatchSimpleEvent(child, "added", true);
    if (isNodeOnStage(child)) {
        enterStageOverSubtree(child);
        player->dispatchSimpleEventToSubtree(child, "addedToStage");
    }
}

namespace {

// A removal that takes the node under the pointer off the stage keeps that node's event
// path, so that the pointer's next move sends its roll-outs along it.
void saveRollOverChain(DisplayHost* owner, SObject* removed)
{
    auto* const weak = owner ? static_cast<Gelmo::GCWeakRef*>(owner->pointer().m_rollOverTarget) : nullptr;
    SObject* const over = weak ? static_cast<SObject*>(weak->get()) : nullptr;
    if (!over || !over->isDescendantOf(removed) || !isNodeOnStage(over))
        return;
    Gelmo::WeakRefList<SObject>& saved = owner->pointer().savedRollOverChain(owner->gc());
    saved.clear();
    appendEventPath(scriptObjectOfNode(over), &saved);
}

} // namespace

void DisplayList::removeChild(DisplayHost* owner, SObject* node, bool dispatchEvents)
{
    if (!node || !node->parent.value())
        return;
    DisplayObjectSeams& seams = node->player()->displayObjectSeams().get();
    if (node->flags & kNodeRemoving) {
        seams.raiseError(owner, ovrik::errors::kEventDispatchRecursion);
        return;
    }
    node->flags |= kNodeRemoving;
    // Cleared however the removal ends, a throwing handler included: otherwise every
    // later removal of the node would raise the recursion error.
    struct ClearRemoving {
        SObject* node;
        ~ClearRemoving() { node->flags &= ~uint32_t(kNodeRemoving); }
    } clearRemoving{node};

    if (dispatchEvents && hasDisplayObject(node))
        dispatchRemoval(seams, node);

    // A focused display object in the subtree loses the focus with it.
    if (DisplayList* const focusList = node->getDisplayList()) {
        SObject* const focused = focusList->scriptFocusNode();
        if (focused && focused->isDescendantOf(node) && hasDisplayObject(focused))
            focusList->setFocus(nullptr);
    }

    SObject* const parent = node->parent.value();
    Gelmo::WriteBarrier<SObject>* const link = parent ? findLink(parent, node) : nullptr;
    if (!link)
        return;
    DisplayList* const list = node->getDisplayList();

    saveRollOverChain(owner, node);
    node->setModified(kNodeChanged);
    node->flags |= kNodeScriptTransform;
    node->depth = kScriptDepth;
    *link = node->nextSibling.value();
    parent->flags |= kNodeChildArrayStale;
    checkChain(parent);

    coreplayer::Surface* const cache = node->attr().cacheSurface;
    if (cache)
        cache->displayList = nullptr;

    node->invalidateCached();
    // Out of the tree the subtree is no longer drawn, and the shutdown's release of the
    // drawings walks the tree only: colours kept here would hold bitmaps and ramps of
    // movies that may go first. A node added again draws itself afresh.
    node->invalidateEach();
    node->parent = nullptr;
    node->flags |= kNodeOrphan;
    node->nextSibling = nullptr;
    node->setSurface(cache);
    node->attachToSurfaces();

    if (!list)
        return;
    if (SObject* rectOwner = list->focusRectOwner.value(); rectOwner && rectOwner->isDescendantOf(node)) {
        list->updateFocusRect(rectOwner);
        render::rectSetEmpty(&list->focusRect);
        list->focusRectOwner = nullptr;
    }
    if (tracksBelow(list->secondaryButton, node))
        list->secondaryButton.reset();
    if (tracksBelow(list->primaryButton, node))
        list->primaryButton.reset();
    countSubtreeListeners(list, node, -1);
}

void DisplayList::checkChain(const SObject* parent)
{
#ifndef NDEBUG
    TARMO_ASSERT(!parent || chainIsIntact(parent));
#else
    (void)parent;
#endif
}

bool DisplayList::chainIsIntact(const SObject* parent)
{
    std::unordered_set<const SObject*> seen;
    bool ordered = false;
    int32_t last = 0;
    for (const SObject* child = parent->firstChild.value(); child; child = child->nextSibling.value()) {
        if (!seen.insert(child).second || child->parent.value() != parent)
            return false;
        if (child->depth == kScriptDepth)
            continue;
        // Equal depths are allowed: movies before SWF 6 place in front of an occupant.
        if (ordered && child->depth < last)
            return false;
        ordered = true;
        last = child->depth;
    }
    return true;
}

} // namespace vello
