#include "player/objects/ObjectHost.h"

#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObject.h"

#include "memory/GC.h"

namespace vello {

namespace {

// The players of the process, for finding the collector that holds an address.
// Main thread only.
ObjectHost* g_players = nullptr;

} // namespace

ObjectHost::ObjectHost(Gelmo::GC* gc)
    : SecurityHost(gc)
    , m_emptyStringRoot(gc, &m_emptyString, sizeof m_emptyString)
    , m_scriptNames(*this, gc)
    , m_stack(gc)
{
}

ObjectHost::~ObjectHost() = default;

ObjectHost* ObjectHost::forCollector(const Gelmo::GC* gc)
{
    return gc ? static_cast<ObjectHost*>(gc->owner()) : nullptr;
}

ObjectHost* ObjectHost::fromGCObject(const void* object)
{
    return object ? forCollector(Gelmo::GC::getGC(object)) : nullptr;
}

Gelmo::GC* ObjectHost::collectorHolding(const void* address)
{
    for (ObjectHost* player = g_players; player; player = player->m_nextPlayer) {
        if (player->m_gc->ownsPage(address))
            return player->m_gc;
    }
    return Gelmo::GC::getGC(address);
}

void ObjectHost::joinPlayerList()
{
    m_nextPlayer = g_players;
    g_players = this;
}

void ObjectHost::leavePlayerList()
{
    bool listed = false;
    for (ObjectHost** link = &g_players; *link; link = &(*link)->m_nextPlayer) {
        if (*link == this) {
            *link = m_nextPlayer;
            listed = true;
            break;
        }
    }
    // A collector that served an older player too answers that one again. Once out of
    // the list the collector may be gone.
    if (listed && m_gc->owner() == this) {
        ObjectHost* previous = g_players;
        while (previous && previous->m_gc != m_gc)
            previous = previous->m_nextPlayer;
        m_gc->setOwner(previous);
    }
}

ScriptObject* ObjectHost::newScriptObject()
{
    ScriptObject* const object = ScriptObject::create(*this, 0);
    object->setSecurityContext(m_security.currentContext());
    return object;
}

ScriptNameHashTable* ObjectHost::makeNameTable(int32_t buckets)
{
    return new (m_gc, Gelmo::GCAllocFlags::ContainsPointers) RCObjectScriptNameHashTable(uint32_t(buckets));
}

ScriptObject* ObjectHost::newArray(int32_t count)
{
    ScriptObject* const array = ScriptObject::create(*this, count + 3);
    array->setSecurityContext(m_security.currentContext());
    array->setType(ScriptObject::kTypeArray);
    ScriptAtom length;
    length.setInt(0, *this);
    array->setMember(m_scriptNames.names().m_nameLength, length);
    return array;
}

void* ObjectHost::allocMayFail(size_t bytes, Gelmo::GCAllocFlags flags)
{
    return m_gc->alloc(bytes, flags | Gelmo::GCAllocFlags::CanFail);
}

} // namespace vello
