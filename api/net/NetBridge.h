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

class ArrayObject;
class AvmBridgeObject;
class EventDispatcherObject;

// Method `index` of native class `classNumber` with `self` as "this" and the values
// (which the caller holds and releases: the call's arguments get references of their
// own); the result, uncounted.
// Undefined when the class has no such method.
vello::ScriptAtom callPeerMethod(vello::CorePlayer& player, vello::ScriptObject* self, int32_t classNumber,
                                 uint32_t index, std::vector<vello::ScriptAtom>& values);

// Method `index` of the bridge's class with `count` arguments, the peer as "this", under
// the strict-mode scope of the peer's security context; its converted result. Undefined
// without a peer.
Atom invokeBridged(AvmBridgeObject* bridge, uint32_t index, const Atom* args, uint32_t count);

// The same with the arguments an Array holds (none for null), in its order.
Atom invokeBridgedArray(AvmBridgeObject* bridge, uint32_t index, ArrayObject* args);

// The same with one more value after the converted ones: `last`, an older-engine value
// handed on as it is (the caller holds it).
Atom invokeWithLastScriptAtom(AvmBridgeObject* bridge, uint32_t index, const Atom* args, uint32_t count,
                              const vello::ScriptAtom& last);

// A "netStatus" event on `target`: the info object is `info` converted when given, else
// a new Object with "code", "level" and, when given, "description" and "details".
// Listeners' errors go to the uncaught-error report; the dispatch's answer.
bool dispatchNetStatus(EventDispatcherObject* target, const char* code, const char* level, const char* description,
                       const char* details, const vello::ScriptAtom* info, bool cancelable);
// The same, and a made info object has, after "level", a member for each of the
// null-terminated `extraNames` (UTF-8) holding the matching one of `extraValues`.
bool dispatchNetStatus(EventDispatcherObject* target, const char* code, const char* level, const char* description,
                       const char* details, const vello::ScriptAtom* info, const char* const* extraNames,
                       const Atom* extraValues, bool cancelable);

// Makes the bridge's peer: `className` of the older engine's global object (or of its
// member `scopeName` when that holds an object) constructed with the `count` arguments,
// converted, under the strict-mode scope of the running code's security context (Error
// 2000 without one). The bridge records `classNumber`; a construction that gives no
// object leaves the peer null.
void createPeer(AvmBridgeObject* bridge, const char* className, int32_t classNumber, const Atom* args, uint32_t count,
                const char* scopeName);

// Makes the bridge's hidden object, a plain older-engine object of class `className`
// that becomes its peer, and runs its native constructor `operation` of `classNumber`
// on it with four values: a plain object whose newer-engine peer is the bridge, the
// hidden object, `connection` and `last`, both converted. Under the strict-mode scope of
// the running code's security context; nothing without a player or an object.
void constructHidden(AvmBridgeObject* bridge, const char* className, int32_t classNumber, uint32_t operation,
                     Atom connection, Atom last);

} // namespace ovrik
