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

#include "memory/GCWeakRef.h"
#include "memory/List.h"

#include <cstdint>
#include <vector>

namespace Gelmo {
class GC;
}

namespace vello {

class DisplayList;
class Script3Host;
class ScriptPlayer;

void addWeakDispatcher(Gelmo::List<void*>& list, void* dispatcher);
// Removes the dispatcher's first entry; nothing when it has none.
void removeWeakDispatcher(Script3Host* player, Gelmo::List<void*>& list, void* dispatcher);
// Drops the dead entries of `list`, then appends its live dispatchers to `out`.
void snapshotWeakDispatchers(Gelmo::List<void*>& list, Gelmo::List<void*>& out);
// Removes the display objects of `movie` from `list`.
void removeUnloadedListeners(Script3Host* player, Gelmo::List<void*>& list, ScriptPlayer* movie);

// A registration of `dispatcher` for "render" in the name of `toplevel`: a new record, or
// from SWF 10 one more count on the existing one.
void addRenderListener(DisplayList* list, void* dispatcher, const void* toplevel);
// From SWF 10 one count less, the record going at 0; before SWF 10 the record goes at once.
void removeRenderListener(DisplayList* list, void* dispatcher, const void* toplevel);
// Drops the records whose dispatcher was collected, then appends the others to `out`.
void snapshotRenderListeners(DisplayList* list, Gelmo::List<void*>& out);

// ---- Render listeners: a display object of one toplevel that asked to hear of
// renders, held weakly, with the number of its registrations. The weak reference is a
// collected block: the list's memory must be one the collector scans.
struct RenderListener {
    Gelmo::GCWeakRef* m_object = nullptr;
    // Compared only, never followed.
    const void* m_toplevel = nullptr;
    int32_t m_count = 0;
};
// The index of the record whose object still lives and is `object`, of `toplevel`;
// -1 when none.
int32_t findRenderListener(const std::vector<RenderListener>& listeners, const void* object,
                           const void* toplevel);
// A first registration: count 1, a weak reference to `object` and the toplevel.
void initRenderListener(RenderListener& record, Gelmo::GC* gc, const void* object, const void* toplevel);

} // namespace vello
