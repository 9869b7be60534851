// The tab order of a display list and what keyboard navigation asks of it: which nodes
// take the focus (their tabEnabled, tabChildren and tabIndex), their order, the node at
// a rectangle, the best neighbour of the focus in each arrow direction, the focus
// rectangle kept in step with the focused node, and the newer engine's focus-change
// events. The display list's focus operations (player/display/Focus.cpp) reach these
// through the player. Nothing is cached: each call collects the nodes again.
#pragma once

#include "player/display/DisplayList.h"

#include "render/software/Geometry.h"

#include <cstdint>
#include <vector>

namespace vello {

class CorePlayer;
class SObject;

// While the player restricts the focus, only the nodes of this level's movie take part.
inline constexpr int32_t kPlayerInterfaceLevel = 2130706429;
// The candidate list starts with room for this many nodes.
inline constexpr size_t kTabCandidateRoom = 128;

// Whether the node takes the focus; `tabIndex` receives its tab index (-1: none), left
// -1 for a list's root and a node outside any list.
bool isTabEnabled(SObject* node, int32_t* tabIndex);
// Appends the nodes under `container` that take the focus, depth first in child order.
// The first node met with a tab index sets `explicitOrder` and empties the list: from
// then on only nodes with a tab index are collected. Answers the list's length.
int32_t collectTabCandidates(SObject* container, bool* explicitOrder, bool restricted, std::vector<SObject*>& out);
// The list's tab order: one entry per candidate with its stage bounds, keyed by its tab
// index or by `tabOrderKey` of its bounds, in stable key order (keys then the positions
// 0, 1, 2, ... when the order is explicit), then one zeroed entry. Empty without
// candidates.
std::vector<TabOrderEntry> buildTabOrder(CorePlayer& player, DisplayList* list);
// The first candidate whose stage bounds equal `*bounds` replaces `*node` and `*bounds`;
// false when there is none.
bool findTabCandidateAt(CorePlayer& player, DisplayList* list, SObject** node, render::SRECT* bounds);
// The best candidate and its bounds in each direction (DisplayList::kFocusUp ..
// kFocusLeft) from `focus` at `bounds` (without a focus: from a point at the origin);
// null where there is none. An aligned candidate beats one that is not, else the
// nearer one wins.
void findDirectionalNeighbours(CorePlayer& player, DisplayList* list, SObject* focus, const render::SRECT& bounds,
                               SObject* (&nodes)[4], render::SRECT (&rects)[4]);
// The focused node's rectangle follows its bounds when one is shown; `refreshFocusRectFor`
// does it when the focused node is `node` or lies below it.
void refreshFocusRect(CorePlayer& player, DisplayList* list);
void refreshFocusRectFor(CorePlayer& player, SObject* node);
// "mouseFocusChange" (kind 1) or "keyFocusChange" (kind 2, with `shift`), bubbling and
// cancelable, to the list's focused object or else its stage, for the focus moving to
// `node` (its object the related one); only newer-engine objects take it. Whether a
// listener cancelled it.
bool dispatchFocusChange(DisplayList* list, SObject* node, int32_t kind, bool shift);

} // namespace vello
