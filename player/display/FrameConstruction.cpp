// Frame construction: a timeline that goes back rebuilds its frame from the first and
// merges the rebuilt children with the ones it had, so that what stays on the stage
// keeps its identity. Beside it, the removal of a node, which the merge, the remove
// tags and the button states share.
#include "player/display/ClipActions.h"
#include "player/display/Surface.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/ActionList.h"
#include "player/display/DisplayList.h"
#include "player/display/EditTextEngine.h"
#include "player/display/DisplaySeams.h"
#include "player/display/SObject.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayObjectLink.h"

#include "memory/GCWeakRef.h"

#include <cmath>

namespace vello {

namespace {

constexpr int32_t kScriptDepth = -61440;
constexpr uint32_t kFirstScriptDepth = 16384;
constexpr uint32_t kEventUnload = 0x4;

bool isClipType(int32_t type)
{
    return type == int32_t(CharacterType::Sprite) || type == int32_t(CharacterType::Reserved97);
}

DisplayMovie* movieOfNode(const SObject* node)
{
    return node->character ? node->character->movie : nullptr;
}

bool actionScript3(const SObject* node)
{
    const DisplayMovie* movie = movieOfNode(node);
    return movie && movie->actionScript3;
}

// The version that decides whether a node is kept: its timeline's movie, 10 without.
int32_t timelineVersion(const SObject* node)
{
    const DisplayTimeline* thread = node->timeline.value();
    const DisplayMovie* movie = thread ? thread->displayMovie() : nullptr;
    return movie ? movie->getSwfVersion() : 10;
}

// The node's own timeline (not the one it shares with its parent), or null.
DisplayTimeline* ownTimeline(const SObject* node)
{
    DisplayTimeline* thread = node->timeline.value();
    return thread && thread->rootObject == node ? thread : nullptr;
}

bool cachesAsBitmap(const SObject* node)
{
    const coreplayer::Surface* cache = node->attr().cacheSurface;
    return cache && (cache->settings.flags & coreplayer::Surface::kCacheAsBitmap);
}

// The node's area on the surface it draws into: its cache's rectangle, or its device
// bounds once drawn.
void invalidateArea(SObject* node)
{
    if (!node->surface)
        return;
    if (const coreplayer::Surface* cache = node->attr().cacheSurface)
        node->surface->invalidateRect(cache->cacheRect, true);
    else if (node->flags & kNodeDrawn)
        node->surface->invalidateRect(node->devBounds, true);
}

// Queues the Unload event of the clip's timeline; true when a handler will run.
bool runUnload(DisplayTimeline* thread)
{
    const ClipActionHolder* holder = thread ? thread->clipActionHolder() : nullptr;
    return holder && (holder->eventMask() & kEventUnload) && thread->triggerClipEvent(kEventUnload);
}

// Runs the Unload event of `node`'s descendants, depth first, and deletes the children
// that need not wait for a handler. Once a handler has run (or a clip met is already
// unloading), every later clip child stays in the chain for its handlers, and so does an
// edit text whose own descendants ran one. True when a handler ran below `node`.
bool unloadDescendants(DisplayHost* owner, SObject* node, DisplayList* list)
{
    bool ran = false;
    SObject* lastKept = nullptr;
    SObject* child = node->firstChild.value();
    while (child) {
        SObject* const next = child->nextSibling.value();
        const bool ranBelow = unloadDescendants(owner, child, list);
        ran |= ranBelow;
        invalidateArea(child);
        if (list)
            list->forgetButton(child);
        const bool clip = isClipType(child->characterType);
        if (DisplayTimeline* thread = clip ? ownTimeline(child) : nullptr) {
            if (thread->unloading) {
                ran = true;
            } else {
                const bool handled = runUnload(thread);
                if (ActionList* actions = owner->actions())
                    actions->neutraliseThread(thread, handled);
                thread->unloading = true;
                ran |= handled;
            }
        }
        const bool stays = (ran && clip) || (child->characterType == int32_t(CharacterType::EditText) && ranBelow);
        if (stays) {
            lastKept = child;
        } else {
            if (lastKept)
                lastKept->nextSibling = next;
            else
                node->firstChild = next;
            child->nextSibling = nullptr;
            node->setFirstChildMirror(node->firstChild.value());
            // Nodes are collected; an unlinked child is freed at once.
            Gelmo::freeNow(child);
        }
        child = next;
    }
    node->flags |= kNodeChildArrayStale;
    return ran;
}

// Deletes every descendant, depth first, each with its area invalidated and its
// tracked-button state forgotten.
void destroyChildren(SObject* node, DisplayList* list)
{
    while (SObject* child = node->firstChild.value()) {
        destroyChildren(child, list);
        invalidateArea(child);
        if (list)
            list->forgetButton(child);
        node->firstChild = child->nextSibling.value();
        child->nextSibling = nullptr;
        // Nodes are collected; an unlinked child is freed at once.
        Gelmo::freeNow(child);
    }
    node->flags |= kNodeChildArrayStale;
}

bool matricesEqual(const MATRIX& a, const MATRIX& b)
{
    if (a.tx != b.tx || a.ty != b.ty)
        return false;
    const bool floatA = render::matrixIsFloat(a);
    const bool floatB = render::matrixIsFloat(b);
    if (!floatA && !floatB)
        return a._fixed.a == b._fixed.a && a._fixed.b == b._fixed.b && a._fixed.c == b._fixed.c && a._fixed.d == b._fixed.d;
    const auto coefficients = [](const MATRIX& m, bool isFloat, float (&out)[4]) {
        constexpr float kScale = 1.0f / 65536.0f;
        if (isFloat) {
            out[0] = m._fp.a, out[1] = m._fp.b, out[2] = m._fp.c, out[3] = m._fp.d;
        } else {
            out[0] = float(m._fixed.a) * kScale, out[1] = float(m._fixed.b) * kScale;
            out[2] = float(m._fixed.c) * kScale, out[3] = float(m._fixed.d) * kScale;
        }
    };
    float ca[4];
    float cb[4];
    coefficients(a, floatA, ca);
    coefficients(b, floatB, cb);
    return ca[0] == cb[0] && ca[1] == cb[1] && ca[2] == cb[2] && ca[3] == cb[3];
}

bool colorTransformsEqual(const ColorTransform& a, const ColorTransform& b)
{
    return a.flags == b.flags && a.alphaMultiplier == b.alphaMultiplier && a.alphaOffset == b.alphaOffset
        && a.redMultiplier == b.redMultiplier && a.redOffset == b.redOffset && a.greenMultiplier == b.greenMultiplier
        && a.greenOffset == b.greenOffset && a.blueMultiplier == b.blueMultiplier && a.blueOffset == b.blueOffset;
}

bool sameTransform(const SObject* a, const SObject* b)
{
    return matricesEqual(a->matrix, b->matrix) && colorTransformsEqual(a->attr().colorTransform, b->attr().colorTransform);
}

// Visibility the timeline set on the new node differs from the kept one's.
bool visibilityToCopy(const SObject* kept, const SObject* fresh)
{
    return (fresh->flags & kNodePlacedVisibility) && ((kept->flags ^ fresh->flags) & kNodeVisible);
}

// The kept node takes the rebuilt placement, unless scripts transform it.
void takePlacement(SObject* kept, const SObject* fresh, bool copyVisibility)
{
    if (kept->flags & kNodeScriptTransform)
        return;
    kept->setModified(kNodeChanged);
    if (copyVisibility) {
        if (fresh->flags & kNodeVisible)
            kept->flags |= kNodeVisible;
        else
            kept->flags &= ~uint32_t(kNodeVisible);
        kept->flags |= kNodeRecomposite;
    }
    kept->matrix = fresh->matrix;
    kept->setColorTransform(fresh->attr().colorTransform);
    kept->refreshTransformCache();
}

// Same depth: whether the old node stays (with the placement it is to take applied).
bool keepOld(SObject* old, SObject* fresh)
{
    const SObjectAttributes& oa = old->attr();
    const SObjectAttributes& na = fresh->attr();
    bool spriteRule = false;
    if (old->character != fresh->character) {
        if (oa.ratio != na.ratio)
            return false;
        spriteRule = true;
    } else if (oa.ratio != na.ratio) {
        return false;
    } else if (((old->flags ^ fresh->flags) & kNodeScriptPlaced) || oa.clipDepth != na.clipDepth) {
        spriteRule = true;
    }
    if (spriteRule) {
        if (((old->flags ^ fresh->flags) & kNodeScriptPlaced) || !isClipType(old->characterType)
            || !isClipType(fresh->characterType))
            return false;
        const bool copyVisibility = visibilityToCopy(old, fresh);
        if (copyVisibility || !sameTransform(old, fresh))
            takePlacement(old, fresh, copyVisibility);
        return true;
    }
    const bool copyVisibility = visibilityToCopy(old, fresh);
    const bool changed = copyVisibility || !sameTransform(old, fresh);
    if (!changed)
        return true;
    const int32_t type = old->characterType;
    const bool keepable = type == int32_t(CharacterType::Sprite)
        || (timelineVersion(old) >= 6
            && (type == int32_t(CharacterType::Button) || type == int32_t(CharacterType::EditText)
                || type == int32_t(CharacterType::Video)));
    if (!keepable)
        return false;
    takePlacement(old, fresh, copyVisibility);
    return true;
}

bool sameSettings(const coreplayer::SurfaceSettings& a, const coreplayer::SurfaceSettings& b)
{
    return a.flags == b.flags && a.scrollX == b.scrollX && a.scrollY == b.scrollY && a.scrollWidth == b.scrollWidth
        && a.scrollHeight == b.scrollHeight && a.backgroundRed == b.backgroundRed && a.backgroundGreen == b.backgroundGreen
        && a.backgroundBlue == b.backgroundBlue && a.spare == b.spare;
}

// The kept node takes the rebuilt node's blend mode and cache settings.
void handOverAttributes(DisplayHost* player, SObject* old, SObject* fresh)
{
    if ((old->flags & kNodeScriptTransform) && timelineVersion(old) >= 9)
        return;
    if (old->attr().blendMode != fresh->attr().blendMode) {
        old->setBlendMode(fresh->attr().blendMode);
        old->setModified(kNodeChanged);
    }
    if (!old->attr().cacheSurface && !fresh->attr().cacheSurface)
        return;
    coreplayer::Surface* const kept = DisplayList::ensureCacheSurface(player, old);
    const coreplayer::Surface* const given = DisplayList::ensureCacheSurface(player, fresh);
    if (!sameSettings(kept->settings, given->settings)) {
        kept->settings = given->settings;
        if (!kept->filters.isEmpty() && given->filters.isEmpty())
            kept->stateFlags |= coreplayer::Surface::kStateHadFilters;
        old->setModified(kNodeChanged);
        kept->invalidateWhole();
    }
    if (!kept->filters.isEqual(given->filters)) {
        kept->filters.copyFrom(given->filters);
        old->setModified(kNodeChanged);
        kept->stateFlags |= coreplayer::Surface::kStateFiltersChanged;
        kept->invalidateWhole();
    }
}

// Moves the first old child to `link` in the rebuilt chain.
void moveOldTo(SObject* holder, Gelmo::WriteBarrier<SObject>* link, SObject* target)
{
    SObject* const old = holder->firstChild.value();
    holder->firstChild = old->nextSibling.value();
    old->nextSibling = link->value();
    *link = old;
    target->flags |= kNodeChildArrayStale;
}

// Removes the first old child; one that its removal left in place (its unload already
// runs) moves to the rebuilt chain rather than being met again.
void removeOld(DisplayHost* owner, DisplayList* list, SObject* holder, Gelmo::WriteBarrier<SObject>* link, SObject* target)
{
    SObject* const old = holder->firstChild.value();
    if (owner)
        owner->destroyChild(&holder->firstChild, list);
    if (holder->firstChild.value() == old)
        moveOldTo(holder, link, target);
}

// The unload of a clip. A script-2 clip's descendants and then the clip itself run
// their Unload handlers; the clip's queued actions are neutralised either way. While
// a handler runs, the clip stays in the tree at its complemented depth and its removal
// is deferred. True when the node is not removed now: its unload was already under way
// or has just been deferred.
bool unloadHoldsNode(DisplayHost* player, Gelmo::WriteBarrier<SObject>* link, SObject* parent, DisplayList* list,
                     bool script3)
{
    SObject* const node = link->value();
    DisplayTimeline* const thread = ownTimeline(node);
    if (!thread)
        return false;
    if (thread->unloading)
        return true;
    bool ran = false;
    if (!script3) {
        ran = unloadDescendants(player, node, list);
        ran |= runUnload(thread);
    }
    thread->unloading = true;
    for (ActionList* actionList : {player->actions(), player->deferredActions()}) {
        if (actionList)
            actionList->neutraliseThread(thread, ran);
    }
    if (!ran)
        return false;
    *link = node->nextSibling.value();
    node->nextSibling = nullptr;
    SObject::reinsertComplemented(parent, node);
    player->life().m_unloadDeferred = true;
    DisplayList::checkChain(parent);
    return true;
}

// Takes the node at `link` out of its parent's chain: its area invalidated, its
// ancestors and the list marked changed, its tracked-button state and the parent's
// text references to it forgotten.
void unlinkChild(Gelmo::WriteBarrier<SObject>* link, SObject* parent, DisplayList* list)
{
    SObject* const node = link->value();
    invalidateArea(node);
    node->markAncestorsDirty();
    if (list) {
        list->markChanged();
        list->forgetButton(node);
    }
    *link = node->nextSibling.value();
    node->nextSibling = nullptr;
    if (parent) {
        if (EditTextEngine* holder = parent->attr().textEditor.value())
            holder->forgetLinkedNode(node);
        parent->flags |= kNodeChildArrayStale;
    }
    DisplayList::checkChain(parent);
}

// A script-3 node out of the tree: its display object is told of the removal and may
// outlive the node's place in the tree (from SWF 10 without its parent). True when the
// node may be deleted now, its children already gone: no constructions wait outside a
// frame construction and its subtree is quiet.
bool releaseScript3Node(DisplayHost* player, SObject* node, DisplayList* list)
{
    node->invalidateCached();
    DisplayObjectSeams& seams = player->displayObjectSeams().get();
    PlacementSeams& placement = player->placementSeams().get();
    if (hasDisplayObject(node)) {
        dispatchRemoval(seams, node);
        if (player->version().currentSwfVersion() >= 10) {
            placement.leftParent(node);
            node->parent = nullptr;
        }
    }
    node->flags |= kNodeOrphan;
    const bool constructing = list && list->frameConstructionOpen();
    if ((player->constructionsPending() && !constructing) || !node->subtreeIsQuiet()) {
        // Kept for its script, out of the tree: its drawing holds bitmaps and ramps the
        // movie and the player may free before the node goes.
        node->invalidateEach();
        return false;
    }
    player->unqueueConstruction(node);
    destroyChildren(node, list);
    return true;
}

// A script-2 node out of the tree: its children are deleted, and a movie root with a
// script object gives up its movie's security entry.
void releaseScript2Node(SObject* node, DisplayList* list)
{
    destroyChildren(node, list);
    DisplayTimeline* const thread = ownTimeline(node);
    if (thread && node->isMovieRoot() && thread->scriptObject)
        node->player()->placementSeams()->releaseSecurityEntry(thread->displayMovie());
}

} // namespace

void SObject::destroyChildren(DisplayList* list)
{
    if (list && firstChild.value())
        list->markChanged();
    vello::destroyChildren(this, list);
}

void ButtonTracker::reset()
{
    node = nullptr;
    parent = nullptr;
    character = nullptr;
    depth = 0;
    ratio = 0;
}

void DisplayList::forgetButton(SObject* node)
{
    for (ButtonTracker* tracker : {&primaryButton, &secondaryButton}) {
        if (tracker->node && tracker->node->get() == node)
            tracker->reset();
    }
}

void DisplayList::beginFrameConstruction(SObject* node)
{
    constructionStack.add(node);
    if (!node)
        return;
    oldChildren = node->firstChild.value();
    node->firstChild = nullptr;
    editTextPlaced = 0;
    // The children are out of the tree until the frame is merged: no answer found
    // meanwhile is kept.
    forgetHitAnswers();
}

void DisplayList::constructFrame()
{
    if (constructionStack.isEmpty())
        return;
    SObject* const target = constructionStack.get(constructionStack.length() - 1);
    if (!target) {
        // An empty construction is closed too, or the stack would only grow.
        constructionStack.removeLast();
        return;
    }
    DisplayHost* const owner = player ? player : DisplayHost::fromGCObject(target);
    constructing = 1;
    // A collected node that holds the old children while the merge runs, freed at its end.
    std::unique_ptr<SObject> ownHolder(
        new (m_gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
    SObject* const holder = ownHolder.get();
    holder->firstChild = oldChildren.value();
    oldChildren = nullptr;
    Gelmo::WriteBarrier<SObject>* link = &target->firstChild;
    bool atStart = true;
    // The old child moved to the link last stands there until the walk passes it. It is
    // no new child: announcing it would run its current frame's script again, though
    // the frame it stands on did not change.
    SObject* keptAtLink = nullptr;
    const int32_t version = owner ? owner->version().currentSwfVersion() : 10;

    while (SObject* old = holder->firstChild.value()) {
        SObject* const fresh = link->value();
        if (old->depth == kScriptDepth && fresh) {
            // A script child stays next to the new child it followed.
            if (!atStart)
                link = &fresh->nextSibling;
            moveOldTo(holder, link, target);
            keptAtLink = old;
            atStart = false;
        } else if (fresh && old->depth == fresh->depth) {
            if (keepOld(old, fresh)) {
                for (ButtonTracker* tracker : {&primaryButton, &secondaryButton}) {
                    if (tracker->node && tracker->node->get() == fresh) {
                        tracker->node = m_gc->weakRefFor(old);
                        break;
                    }
                }
                if (owner)
                    handOverAttributes(owner, old, fresh);
                if (owner) {
                    owner->life().m_suppressUnload = true;
                    owner->destroyChild(link, this);
                    owner->life().m_suppressUnload = false;
                } else {
                    *link = fresh->nextSibling.value();
                }
                moveOldTo(holder, link, target);
                keptAtLink = old;
                atStart = false;
            } else {
                if (owner)
                    owner->queueConstructions(fresh);
                if (cachesAsBitmap(old))
                    old->attr().cacheSurface->invalidateWhole();
                link = &fresh->nextSibling;
                removeOld(owner, this, holder, link, target);
                atStart = false;
            }
        } else if (fresh && old->depth > fresh->depth) {
            if (owner && fresh != keptAtLink)
                owner->queueConstructions(fresh);
            link = &fresh->nextSibling;
            atStart = false;
        } else {
            // No counterpart: script depths (and every negative one) stay.
            if (version <= 9)
                atStart = false;
            if (uint32_t(old->depth) >= kFirstScriptDepth) {
                if (version >= 10)
                    atStart = false;
                moveOldTo(holder, link, target);
                keptAtLink = old;
            } else {
                if (cachesAsBitmap(old))
                    old->attr().cacheSurface->invalidateWhole();
                if (version >= 10)
                    atStart = true;
                removeOld(owner, this, holder, link, target);
                if (link->value() == old)
                    keptAtLink = old;
            }
        }
    }

    for (SObject* fresh = link->value(); fresh && owner; fresh = fresh->nextSibling.value()) {
        if (fresh != keptAtLink)
            owner->queueConstructions(fresh);
    }
    if (editTextPlaced)
        target->refreshTextStyles();
    constructionStack.set(constructionStack.length() - 1, nullptr);
    constructionStack.removeLast();
    ownHolder.reset();
    constructing = 0;
    // The old children are back in the tree, some of them moved.
    forgetHitAnswers();
    DisplayList::checkChain(target);
}

bool DisplayList::removeObjectAtDepth(DisplayHost* owner, SObject* parent, int32_t depth, DisplayTimeline* timeline)
{
    if (!parent || !owner)
        return false;
    Gelmo::WriteBarrier<SObject>* link = &parent->firstChild;
    if (!timeline) {
        while (link->value() && link->value()->depth < depth)
            link = &link->value()->nextSibling;
    } else {
        while (link->value() && link->value()->timeline.value() != timeline)
            link = &link->value()->nextSibling;
    }
    SObject* const node = link->value();
    if (!node || node->depth != depth || (node->flags & kNodeBusy))
        return false;
    node->flags |= kNodeBusy;
    const bool bound = actionScript3(node) && hasDisplayObject(node);
    DisplayList* const list = parent->getDisplayList() ? parent->getDisplayList() : this;
    if (owner->destroyChild(link, list))
        return true;
    if (bound)
        owner->placementSeams()->leftParent(node);
    node->flags &= ~uint32_t(kNodeBusy);
    return false;
}

bool DisplayHost::destroyChild(Gelmo::WriteBarrier<SObject>* link, DisplayList* list)
{
    SObject* const node = link->value();
    if (!node)
        return false;
    SObject* const parent = node->parent.value();
    const bool script3 = actionScript3(node);
    if (isClipType(node->characterType) && !m_life.m_suppressUnload && unloadHoldsNode(this, link, parent, list, script3))
        return false;
    unlinkChild(link, parent, list);
    if (script3) {
        if (!releaseScript3Node(this, node, list))
            return false;
    } else {
        releaseScript2Node(node, list);
    }
    // Nodes are collected; the removed node is freed at once.
    Gelmo::freeNow(node);
    return true;
}

} // namespace vello
