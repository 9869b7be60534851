// What the net classes share over their bridge objects (api/events/AvmBridgeObject.h):
// running a numbered method of the peer's native class with converted arguments, and
// turning a status report into a "netStatus" event.
#pragma once

#include "vm/core/Atom.h"

#include <cstdint>

#include <vector>

namespace vello {
class CorePlayer;
class ScriptAtom;
class ScriptObject;
} // namespace vello

namespace ovrik {

class AvmBridgeObject;
class EventDispatcherObject;

// Method `index` of native class `classNumber` with `self` as "this" and the values
// (which the caller holds: the value stack takes no reference); the result, uncounted.
// Undefined when the class has no such method.
vello::ScriptAtom callPeerMethod(vello::CorePlayer& player, vello::ScriptObject* self, int32_t classNumber,
                                 uint32_t index, std::vector<vello::ScriptAtom>& values);

// Method `index` of the bridge's class with `count` arguments, the peer as "this", under
// the strict-mode scope of the peer's security context; its converted result. Undefined
// without a peer.
Atom invokeBridged(AvmBridgeObject* bridge, uint32_t index, const Atom* args, uint32_t count);

// A "netStatus" event on `target`: the info object is `info` converted when given, else
// a new Object with "code", "level" and, when given, "description" and "details".
// Listeners' errors go to the uncaught-error report; the dispatch's answer.
bool dispatchNetStatus(EventDispatcherObject* target, const char* code, const char* level, const char* description,
                       const char* details, const vello::ScriptAtom* info, bool cancelable);

} // namespace ovrik
