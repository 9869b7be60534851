// How far the invalidation of a node's render caches reaches: the node's own caches,
// then for a button its current state node; text nodes end the walk. Invalidation
// never climbs the parent chain, so only the marking of ancestors goes up.
#include "player/display/Surface.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"

#include "player/display/EditTextEngine.h"
#include "player/display/DisplayHost.h"

#include "memory/FixedAlloc.h"
#include "render/software/RColor.h"

#include <vector>

namespace vello {

// The buttons one invalidation went through: a button whose state node leads back to
// a button already met ends the walk there.
struct InvalidationWalk {
    std::vector<const SObject*> buttons;

    bool firstVisit(const SObject* button)
    {
        for (const SObject* seen : buttons) {
            if (seen == button)
                return false;
        }
        buttons.push_back(button);
        return true;
    }
};

void DisplayList::releaseColours(DisplayList*, render::RColor*& head)
{
    render::RColor* colour = std::exchange(head, nullptr);
    while (colour) {
        // The node's colours chain through their list link; the rasteriser's colour
        // stack reuses `m_next` while it paints.
        render::RColor* const following = colour->m_link;
        colour->m_link = nullptr;
        delete colour;
        colour = following;
    }
}

void SObject::releaseRenderCache()
{
    // Edge blocks chain through their first word.
    void* block = std::exchange(edges, nullptr);
    while (block) {
        void* const following = *static_cast<void**>(block);
        Gelmo::FixedAlloc::free(block);
        block = following;
    }
    if (colors)
        DisplayList::releaseColours(getDisplayList(), colors);
    // The fill and sides its cache was composited with, and the background and clip it
    // was drawn over directly, go with the node's own.
    if (coreplayer::Surface* const cache = attr().cacheSurface) {
        cache->releaseComposite();
        cache->releaseDirectShapes();
    }
}

void SObject::invalidateTree()
{
    InvalidationWalk walk;
    invalidateTree(walk);
}

void SObject::invalidateTree(InvalidationWalk& walk)
{
    SObject* node = this;
    for (;;) {
        node->releaseRenderCache();
        if (!node->character)
            return;
        switch (node->characterType) {
        case int32_t(CharacterType::EditText):
            if (EditTextEngine* engine = node->attr().textEditor.value())
                engine->releaseCachedSurfaces();
            return;
        case int32_t(CharacterType::TextLine):
            // The cached line bitmap comes with the text engine.
            return;
        case int32_t(CharacterType::Button): {
            // A button met before (its state leads back to it, or to itself) ends here.
            if (!walk.firstVisit(node))
                return;
            ScriptObject* const object = node->getScriptObject();
            DisplayHost* const owner = object ? node->player() : nullptr;
            SObject* const state = owner ? owner->buttonStateNode(object) : nullptr;
            if (!state)
                return;
            if (node->isDescendantOf(state)) {
                // An ancestor: go on with it alone, never back down into the button.
                node = state;
                continue;
            }
            state->invalidateSubtree(false, walk);
            return;
        }
        default:
            return;
        }
    }
}

void SObject::invalidateSubtree(bool deep)
{
    InvalidationWalk walk;
    invalidateSubtree(deep, walk);
}

void SObject::invalidateSubtree(bool deep, InvalidationWalk& walk)
{
    invalidateTree(walk);
    if (deep) {
        if (coreplayer::Surface* cache = attr().cacheSurface)
            cache->invalidateWhole();
    }
    for (SObject* child = firstChild.value(); child; child = child->nextSibling.value())
        child->invalidateSubtree(deep, walk);
}

void SObject::invalidateEach()
{
    invalidateTree();
    for (SObject* child = firstChild.value(); child; child = child->nextSibling.value())
        child->invalidateEach();
}

namespace {

// The cache bitmaps of a subtree go back to the player's bitmap cache.
void releaseCacheBitmaps(SObject* node)
{
    if (coreplayer::Surface* const cache = node->attr().cacheSurface)
        cache->releaseCanvases(true);
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
        releaseCacheBitmaps(child);
}

} // namespace

void DisplayList::dropRenderCaches()
{
    if (SObject* top = root.value()) {
        top->invalidateEach();
        releaseCacheBitmaps(top);
    }
    // The stage rasteriser context keeps no cache of its own here.
}

void SObject::markAncestorsDirty()
{
    if (flags & kNodeDescendantChanged)
        return;
    DisplayHost* const owner = player();
    for (SObject* node = this; node;) {
        if (node->flags & kNodeIsMask) {
            SObject* const masked = node->attr().mask.value();
            if (masked && masked->attr().cacheSurface) {
                masked->flags |= kNodeChanged;
                const bool hostBusy = owner && owner->doActionsPending();
                if (!hostBusy)
                    masked->markAncestorsDirty();
            }
        }
        SObject* const parent = node->parent.value();
        if (!parent || (parent->flags & kNodeDescendantChanged))
            return;
        parent->flags |= kNodeDescendantChanged;
        node = parent;
    }
}

} // namespace vello
