#include "player/script3/BroadcastRegistries.h"

#include "player/display/DisplayObjectLink.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/movie/ScriptPlayer.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/script3/Script3Host.h"

#include "memory/GC.h"
#include "memory/GCWeakRef.h"

#include <new>

namespace vello {

namespace {

// The version rules follow the SWF version of the current call.
bool countsRegistrations(const DisplayList* list)
{
    Script3Host* player = list ? Script3Host::fromGCObject(list) : nullptr;
    return player && player->version().currentSwfVersion() >= 10;
}

int32_t findRecord(const Gelmo::List<void*>& records, const void* dispatcher, const void* toplevel)
{
    for (uint32_t i = 0; i < records.length(); ++i) {
        const auto* record = static_cast<const RenderListener*>(records.get(i));
        if (record->m_object && record->m_object->get() == dispatcher && record->m_toplevel == toplevel)
            return int32_t(i);
    }
    return -1;
}

} // namespace

void addWeakDispatcher(Gelmo::List<void*>& list, void* dispatcher)
{
    if (dispatcher)
        list.add(Gelmo::GC::getGC(dispatcher)->weakRefFor(dispatcher));
}

void removeWeakDispatcher(Script3Host*, Gelmo::List<void*>& list, void* dispatcher)
{
    if (!dispatcher)
        return;
    const int32_t index = list.indexOf(Gelmo::GC::getGC(dispatcher)->weakRefFor(dispatcher));
    if (index >= 0)
        list.removeAt(uint32_t(index));
}

void snapshotWeakDispatchers(Gelmo::List<void*>& list, Gelmo::List<void*>& out)
{
    DisplayList::snapshotListeners(list, out);
}

void removeUnloadedListeners(Script3Host* player, Gelmo::List<void*>& list, ScriptPlayer* movie)
{
    Gelmo::List<void*> snapshot(list.gc());
    snapshotWeakDispatchers(list, snapshot);
    for (uint32_t i = snapshot.length(); i-- > 0;) {
        auto* dispatcher = static_cast<ovrik::ScriptObject*>(snapshot.get(i));
        SObject* node = nodeOfDisplayObject(dispatcher);
        for (; node && !node->timeline.value(); node = node->parent.value()) {
        }
        if (node && node->timeline.value()->player == movie)
            removeWeakDispatcher(player, list, dispatcher);
    }
    if (!snapshot.isEmpty())
        snapshot.clear();
}

void addRenderListener(DisplayList* list, void* dispatcher, const void* toplevel)
{
    Gelmo::List<void*>& records = list->fourthListeners;
    const int32_t index = findRecord(records, dispatcher, toplevel);
    if (index >= 0) {
        if (countsRegistrations(list))
            ++static_cast<RenderListener*>(records.get(uint32_t(index)))->m_count;
        return;
    }
    Gelmo::GC* gc = records.gc();
    void* memory = gc->alloc(sizeof(RenderListener), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers);
    auto* record = new (memory) RenderListener();
    initRenderListener(*record, gc, dispatcher, toplevel);
    records.add(record);
}

void removeRenderListener(DisplayList* list, void* dispatcher, const void* toplevel)
{
    Gelmo::List<void*>& records = list->fourthListeners;
    const int32_t index = findRecord(records, dispatcher, toplevel);
    if (index < 0)
        return;
    auto* record = static_cast<RenderListener*>(records.get(uint32_t(index)));
    if (countsRegistrations(list) && --record->m_count > 0)
        return;
    records.removeAt(uint32_t(index));
}

void snapshotRenderListeners(DisplayList* list, Gelmo::List<void*>& out)
{
    Gelmo::List<void*>& records = list->fourthListeners;
    for (uint32_t i = 0; i < records.length();) {
        const auto* record = static_cast<const RenderListener*>(records.get(i));
        if (!record->m_object || !record->m_object->get()) {
            records.removeAt(i);
            continue;
        }
        ++i;
    }
    for (uint32_t i = 0; i < records.length(); ++i)
        out.add(records.get(i));
}

// ---- Render listeners.

int32_t findRenderListener(const std::vector<RenderListener>& listeners, const void* object,
                           const void* toplevel)
{
    for (size_t i = 0; i < listeners.size(); ++i) {
        const RenderListener& record = listeners[i];
        if (record.m_object && record.m_object->get() == object && object && record.m_toplevel == toplevel)
            return int32_t(i);
    }
    return -1;
}

void initRenderListener(RenderListener& record, Gelmo::GC* gc, const void* object, const void* toplevel)
{
    record.m_count = 1;
    record.m_object = gc->weakRefFor(object);
    record.m_toplevel = toplevel;
}

} // namespace vello
