#include "api/net/rtmfp/NetGroupObject.h"

#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace {

// The script engine runs on one thread; the recorder is set and used there.
NetGroupObject::CommandRecorder g_recorder = nullptr;
void* g_recorderContext = nullptr;

} // namespace

ScriptObject* NetGroupClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) NetGroupObject(ivtable, prototype);
}

NetGroupObject::NetGroupObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

// stand-in: the connection and specifier checks and the join come with the group.
void NetGroupObject::ctor(NetConnectionObject*, String*) {}

// stand-in: the group's statistics record comes with the group.
ScriptObject* NetGroupObject::get_info()
{
    return nullptr;
}

// stand-in: the group address comes with the group's ring.
String* NetGroupObject::convertPeerIDToGroupAddress(String*)
{
    return core()->strings().emptyString();
}

// stand-in: the coverage comes with the group's ring.
String* NetGroupObject::get_localCoverageFrom()
{
    return core()->strings().emptyString();
}

// stand-in: the coverage comes with the group's ring.
String* NetGroupObject::get_localCoverageTo()
{
    return core()->strings().emptyString();
}

// stand-in: the group's command set comes with the group.
Atom NetGroupObject::invoke(uint32_t command, const Atom* args, uint32_t count)
{
    if (!g_recorder)
        return undefinedAtom;
    return g_recorder(g_recorderContext, this, command, args, count);
}

void NetGroupObject::setCommandRecorder(CommandRecorder recorder, void* context)
{
    g_recorder = recorder;
    g_recorderContext = recorder ? context : nullptr;
}

} // namespace ovrik
