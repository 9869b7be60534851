// What the bridged objects share beside the value bridge (api/events/ScriptValueBridge.h):
// their player core, and the query that tells which newer-engine object an older-engine
// peer stands for when its type does not (a shared object's peer).
#pragma once

#include "vm/core/Atom.h"

namespace vello {
class CorePlayer;
class ScriptAtom;
class ScriptObject;
} // namespace vello

namespace ovrik {

class EventDispatcherObject;
class PlayerAvmCore;
class ScriptObject;

// The player core of the object's engine, or null.
vello::CorePlayer* corePlayerOf(const EventDispatcherObject* object);

// Which newer-engine object an older-engine object stands for (installed by the classes
// whose objects have peers); null for none.
using AS3ObjectOfPeer = ScriptObject* (*)(vello::ScriptObject* peer);
void installAS3ObjectOfPeer(AS3ObjectOfPeer query);
AS3ObjectOfPeer objectOfPeerQuery();

} // namespace ovrik
