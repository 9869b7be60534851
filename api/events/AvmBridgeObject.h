// The base of the script objects that wrap a core object shared with the older engine
// (the net classes' connection, stream and shared object): the movie whose code made
// the object, the hidden older-engine object that does the work (its peer, counted,
// null until made), the native class number of the peer's methods (-1 for none) and the
// flag that asks the value conversion to keep a table of objects already converted.
//
// The operations the net classes share over it (calling a numbered method of the peer,
// the peer calling a named method back, status events) are api/net/NetBridge.h.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "memory/WriteBarrier.h"
#include "player/objects/ScriptObject.h"

#include <cstdint>

namespace vello {
class CorePlayer;
class ScriptAtom;
class ScriptPlayer;
struct NativeCallInfo;
} // namespace vello

namespace ovrik {

class AvmBridgeObject : public EventDispatcherObject {
public:
    AvmBridgeObject(VTable* vtable, ScriptObject* delegate);
    // Releases the peer (a counted field).
    ~AvmBridgeObject() override;

    // The peer calls a named method of this object: `name` read on `target` (this object
    // when null) and called with the converted arguments; the result, converted, into
    // `result` when given. False when the method is missing or failed (an "asyncError"
    // event then tells why). The net classes override it to change the target.
    virtual bool callScriptMethod(const char* name, const vello::ScriptAtom* args, int32_t count, ScriptObject* target,
                                  vello::ScriptAtom* result);

    // `value` converted for the peer into `out` (overwritten, not released): copied by
    // value through a table of its own when the flag asks so, else wrapped. The out
    // pointer.
    vello::ScriptAtom* toScriptAtom(vello::ScriptAtom* out, Atom value);
    // Stores `value`, converted, as member `name` of the peer, with the running code's
    // movie the active one for the store.
    void setCoreMember(const char* name, Atom value);
    // Method `index` of `dispatcher` with `self` as "this" and the arguments, under the
    // strict-mode scope of `self`'s movie; its result moves into `out` (which takes over
    // its reference). The out pointer.
    static vello::ScriptAtom* callNativeMethod(vello::ScriptAtom* out, vello::CorePlayer& player,
                                               void (*dispatcher)(vello::NativeCallInfo*), vello::ScriptObject* self,
                                               int32_t index, vello::ScriptAtom* args, int32_t count);
    // Method `index` of `dispatcher` on the peer, without arguments, its answer as text:
    // null when it answers undefined or there is no player.
    String* callNativeForText(void (*dispatcher)(vello::NativeCallInfo*), int32_t index);
    // A native method object of the bridged class (no prototype) bound to `data`, into
    // `out` (uncounted); undefined without a bridged class.
    void newNativeMethod(uintptr_t data, vello::ScriptAtom& out);

    vello::ScriptObject* peer() const { return m_peer; }
    void setPeer(vello::ScriptObject* peer) { m_peer = peer; }
    int32_t bridgedClass() const { return m_bridgedClass; }
    void setBridgedClass(int32_t number) { m_bridgedClass = number; }
    // The movie of the code that made the object.
    vello::ScriptPlayer* creatorPlayer() const { return getScriptPlayer(); }
    bool bridgeFlag() const { return m_bridgeFlag; }
    // Values handed to the peer are copied rather than wrapped.
    void setBridgeFlag(bool copy) { m_bridgeFlag = copy; }

private:
    Gelmo::WriteBarrierRC<vello::ScriptObject> m_peer;
    int32_t m_bridgedClass = -1;
    bool m_bridgeFlag = false;
};

} // namespace ovrik
