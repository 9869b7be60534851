// The part of the value bridge between the two script engines that the bridged objects
// (the net classes' shared object) pass and answer: undefined, null, Boolean, Number,
// int and String by kind, a bridge object as its older-engine peer, and an older-engine
// object as the newer engine's object it stands for; any other value crosses as
// undefined.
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

// A newer-engine value as an older-engine one, into `out` (released first).
void toScriptAtom(vello::CorePlayer& player, Atom value, vello::ScriptAtom& out);
// An older-engine value as a newer-engine one.
Atom toAtom(PlayerAvmCore* core, const vello::ScriptAtom& value);

// Which newer-engine object an older-engine object stands for (installed by the classes
// whose objects have peers); null for none.
using AS3ObjectOfPeer = ScriptObject* (*)(vello::ScriptObject* peer);
void installAS3ObjectOfPeer(AS3ObjectOfPeer query);

} // namespace ovrik
