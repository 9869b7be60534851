// The registries of the player's broadcast events: weak dispatcher lists (the player's
// "activate" and "deactivate" lists, kept with its virtual machine core, and the display
// lists' frame-event lists) and each display list's render listener records.
//
// A weak dispatcher list holds a weak reference per dispatcher; snapshots drop the
// entries whose dispatcher was collected and copy the live ones. A render listener
// record is a collected RenderListener (weak reference, toplevel identity, count) in the
// display list's fourth listener list. Every list grows as the collector's lists grow:
// 0 to 128, doubling below 16, then by half.
#pragma once

#include "memory/List.h"

namespace vello {

class CorePlayer;
class DisplayList;
class ScriptPlayer;

void addWeakDispatcher(Gelmo::List<void*>& list, void* dispatcher);
// Removes the dispatcher's first entry; nothing when it has none.
void removeWeakDispatcher(CorePlayer* player, Gelmo::List<void*>& list, void* dispatcher);
// Drops the dead entries of `list`, then appends its live dispatchers to `out`.
void snapshotWeakDispatchers(Gelmo::List<void*>& list, Gelmo::List<void*>& out);
// Removes the display objects of `movie` from `list`.
void removeUnloadedListeners(CorePlayer* player, Gelmo::List<void*>& list, ScriptPlayer* movie);

// A registration of `dispatcher` for "render" in the name of `toplevel`: a new record, or
// from SWF 10 one more count on the existing one.
void addRenderListener(DisplayList* list, void* dispatcher, const void* toplevel);
// From SWF 10 one count less, the record going at 0; before SWF 10 the record goes at once.
void removeRenderListener(DisplayList* list, void* dispatcher, const void* toplevel);
// Drops the records whose dispatcher was collected, then appends the others to `out`.
void snapshotRenderListeners(DisplayList* list, Gelmo::List<void*>& out);

} // namespace vello
