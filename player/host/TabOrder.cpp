#include "player/host/TabOrder.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/EditTextEngine.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerSupport.h"
#include "player/movie/ScriptPlayer.h"
#include "player/textfields/RichEdit.h"

#include <algorithm>

namespace vello {

namespace {

bool hasType(const SObject* node, CharacterType type)
{
    return node->characterType == int32_t(type);
}

bool isClip(const SObject* node)
{
    return hasType(node, CharacterType::Sprite) || hasType(node, CharacterType::Reserved97);
}

// The named flags, from the newer engine's object when the node has one, else from the
// older engine's clip.
bool tabEnabled(SObject* node, bool fallback)
{
    bool value = fallback;
    if (tabEnabledOf(node, fallback, &value))
        return value;
    return node->getBooleanProperty("tabEnabled", fallback);
}

bool tabChildren(SObject* node)
{
    bool value = true;
    if (tabChildrenOf(node, &value))
        return value;
    return node->getBooleanProperty("tabChildren", true);
}

bool onPlayerInterfaceLevel(const SObject* node)
{
    const auto* const movie = node->character ? static_cast<const ScriptPlayer*>(node->character->movie) : nullptr;
    return movie && movie->depth == kPlayerInterfaceLevel;
}

// Twice the room below 16 entries, else half as much again.
void append(std::vector<SObject*>& out, SObject* node)
{
    if (out.size() == out.capacity()) {
        const size_t room = out.capacity();
        out.reserve(room == 0 ? kTabCandidateRoom : room < 16 ? room * 2 : room + room / 2);
    }
    out.push_back(node);
}

std::vector<SObject*> collectFromRoot(CorePlayer& player, DisplayList* list, bool* explicitOrder)
{
    std::vector<SObject*> nodes;
    nodes.reserve(kTabCandidateRoom);
    if (SObject* const root = list ? list->root.value() : nullptr)
        collectTabCandidates(root, explicitOrder, player.m_focusRestricted, nodes);
    return nodes;
}

// Which of two neighbours in `direction` of `from` is better: an aligned one, then (going
// down, neither aligned) one not entirely below, then the nearer; a tie keeps the one
// kept.
bool beats(const render::SRECT& candidate, const render::SRECT& kept, const render::SRECT& from, int32_t direction)
{
    const bool candidateAligned = overlapsOnAxis(from, direction, candidate);
    const bool keptAligned = overlapsOnAxis(from, direction, kept);
    if (candidateAligned != keptAligned)
        return candidateAligned;
    if (!candidateAligned && direction == DisplayList::kFocusDown) {
        const bool candidateBelow = candidate.ymin >= from.ymax;
        const bool keptBelow = kept.ymin >= from.ymax;
        if (candidateBelow != keptBelow)
            return !candidateBelow;
    }
    return render::rectDistance(candidate, from) < render::rectDistance(kept, from);
}

bool liesInDirection(const render::SRECT& r, const render::SRECT& from, int32_t direction)
{
    switch (direction) {
    case DisplayList::kFocusUp:
        return r.ymax < from.ymax;
    case DisplayList::kFocusDown:
        return from.ymax < r.ymax;
    case DisplayList::kFocusRight:
        return from.xmax < r.xmax;
    case DisplayList::kFocusLeft:
        return r.xmin < from.xmin;
    default:
        return false;
    }
}

} // namespace

bool isTabEnabled(SObject* node, int32_t* tabIndex)
{
    *tabIndex = -1;
    if (!node || !node->character)
        return false;
    bool enabled = false;
    const EditTextEngine* const field = node->attr().textEditor.value();
    if (hasType(node, CharacterType::Button)
        || (hasType(node, CharacterType::EditText) && !(field && (field->m_editFlags & RichEdit::kReadOnly)))) {
        enabled = tabEnabled(node, true);
    } else if (node->actsAsButton()) {
        enabled = tabEnabled(node, true);
    } else if (isClip(node)) {
        // A plain clip takes the focus once it has a tab index or is tab-enabled. (Text
        // lines of the text engine would take it at once; that engine is not here.)
        enabled = node->attr().tabIndex >= 0 || tabEnabled(node, false);
        if (enabled)
            enabled = tabEnabled(node, true);
    } else {
        return false;
    }
    const DisplayList* const list = node->getDisplayList();
    if (list && list->root.value() != node)
        *tabIndex = node->attr().tabIndex;
    return enabled;
}

int32_t collectTabCandidates(SObject* container, bool* explicitOrder, bool restricted, std::vector<SObject*>& out)
{
    for (SObject* child = container->firstChild.value(); child; child = child->nextSibling.value()) {
        const bool indexed = child->attr().tabIndex >= 0;
        if (indexed && !*explicitOrder) {
            *explicitOrder = true;
            out.clear();
        }
        if (!(child->flags & kNodeVisible))
            continue;
        if (restricted && !onPlayerInterfaceLevel(child))
            continue;
        int32_t index = -1;
        if (isTabEnabled(child, &index) && (!*explicitOrder || indexed))
            append(out, child);
        // A button's children are its states; a clip may hide its own.
        if (hasType(child, CharacterType::Button))
            continue;
        const bool clipOrRoot = isClip(child) || hasType(child, CharacterType::Reserved98);
        if (!clipOrRoot || tabChildren(child))
            collectTabCandidates(child, explicitOrder, restricted, out);
    }
    return int32_t(out.size());
}

std::vector<TabOrderEntry> buildTabOrder(CorePlayer& player, DisplayList* list)
{
    bool explicitOrder = false;
    const std::vector<SObject*> nodes = collectFromRoot(player, list, &explicitOrder);
    if (nodes.empty())
        return {};
    std::vector<TabOrderEntry> order;
    order.reserve(nodes.size() + 1);
    for (SObject* node : nodes) {
        TabOrderEntry entry;
        entry.node = node;
        player.getStageBounds(node, &entry.bounds, false);
        const int32_t index = node->attr().tabIndex;
        explicitOrder = explicitOrder || index >= 0;
        entry.key = index >= 0 ? index : tabOrderKey(entry.bounds);
        order.push_back(entry);
    }
    sortByKey(order.data(), int32_t(order.size()));
    if (explicitOrder) {
        for (size_t i = 0; i < order.size(); ++i)
            order[i].key = int32_t(i);
    }
    order.push_back(TabOrderEntry{});
    return order;
}

bool findTabCandidateAt(CorePlayer& player, DisplayList* list, SObject** node, render::SRECT* bounds)
{
    bool explicitOrder = false;
    for (SObject* candidate : collectFromRoot(player, list, &explicitOrder)) {
        render::SRECT at;
        player.getStageBounds(candidate, &at, false);
        if (render::rectNearlyEqual(at, *bounds, 0)) {
            *node = candidate;
            *bounds = at;
            return true;
        }
    }
    return false;
}

void findDirectionalNeighbours(CorePlayer& player, DisplayList* list, SObject* focus, const render::SRECT& bounds,
                               SObject* (&nodes)[4], render::SRECT (&rects)[4])
{
    for (int32_t d = 0; d < DisplayList::kFocusDirections; ++d) {
        nodes[d] = nullptr;
        render::rectSetEmpty(&rects[d]);
    }
    const render::SRECT from = focus ? bounds : render::SRECT{0, 0, 0, 0};
    bool explicitOrder = false;
    for (SObject* candidate : collectFromRoot(player, list, &explicitOrder)) {
        if (candidate == focus)
            continue;
        render::SRECT r;
        player.getStageBounds(candidate, &r, false);
        for (int32_t d = 0; d < DisplayList::kFocusDirections; ++d) {
            if (liesInDirection(r, from, d) && (!nodes[d] || beats(r, rects[d], from, d))) {
                nodes[d] = candidate;
                rects[d] = r;
            }
        }
    }
}

void refreshFocusRect(CorePlayer& player, DisplayList* list)
{
    SObject* const focused = list ? list->scriptFocusNode() : nullptr;
    if (!focused || player.life().m_shutDown || player.invalidData())
        return;
    const int32_t setting = focused->focusRect();
    const bool shown = setting < 0 ? list->focusRectEnabled != 0 : setting > 0;
    if (!shown || render::rectIsEmpty(list->focusRect))
        return;
    list->invalidateRect(list->focusRect);
    focused->getHitAreaBounds(&list->focusRect, SObject::kHitArea);
    list->invalidateRect(list->focusRect);
}

void refreshFocusRectFor(CorePlayer& player, SObject* node)
{
    DisplayList* const list = node ? node->getDisplayList() : nullptr;
    SObject* const focused = list ? list->scriptFocusNode() : nullptr;
    if (focused && focused->isDescendantOf(node))
        refreshFocusRect(player, list);
}

bool dispatchFocusChange(DisplayList* list, SObject* node, int32_t kind, bool shift)
{
    SObject* const focused = list->scriptFocusNode();
    if ((node && node == focused && kind != DisplayList::kFocusChangeKey)
        || (kind != DisplayList::kFocusChangeMouse && kind != DisplayList::kFocusChangeKey))
        return false;
    SObject* const targetNode = focused ? focused : list->root.value();
    ovrik::ScriptObject* const target = targetNode ? scriptObjectOfNode(targetNode) : nullptr;
    if (!target)
        return false;
    ovrik::ScriptObject* const related = node ? scriptObjectOfNode(node) : nullptr;
    const bool key = kind == DisplayList::kFocusChangeKey;
    return dispatchFocusEventTo(target, key ? FocusEventType::KeyFocusChange : FocusEventType::MouseFocusChange, true,
                                true, related, key && shift, 0, nullptr);
}

// ---- What the display list's focus asks of the player.

std::vector<TabOrderEntry> CorePlayer::tabOrder(DisplayList* list)
{
    return buildTabOrder(*this, list);
}

int32_t CorePlayer::tabKeyOfPoint(const render::SRECT& rect)
{
    return tabOrderKey(rect);
}

void CorePlayer::findDirectionalCandidates(DisplayList* list, SObject* target, const render::SRECT& rect,
                                           SObject* (&nodes)[4], render::SRECT (&rects)[4])
{
    findDirectionalNeighbours(*this, list, target, rect, nodes, rects);
}

bool CorePlayer::dispatchFocusChange(DisplayList* list, SObject* node, int32_t kind, bool shift)
{
    return vello::dispatchFocusChange(list, node, kind, shift);
}

} // namespace vello
