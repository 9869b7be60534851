// The player as the older engine's objects know it: the root of the player's floors. Each
// player folder above declares the floor of what it needs of the player, over the one
// below, and `CorePlayer` is the top; a floor's code takes its own floor, never the whole
// player, and what a floor needs from above is a virtual operation the player overrides.
// A collector's owner word is this floor of its player.
#pragma once

#include "player/objects/PlayerSecurity.h"
#include "player/objects/PlayerVersion.h"
#include "player/objects/PointerState.h"
#include "player/objects/ScriptRunState.h"
#include "player/objects/TimerState.h"

#include "memory/GCRoot.h"

#include <memory>

namespace Gelmo {
class GC;
}

namespace vello {

class ScriptObject;
class StringRep16;

class ObjectHost {
public:
    virtual ~ObjectHost();

    ObjectHost(const ObjectHost&) = delete;
    ObjectHost& operator=(const ObjectHost&) = delete;

    // The player of a collector (its owner word), or null.
    static ObjectHost* forCollector(const Gelmo::GC* gc);
    // The player whose collector holds `object`; any collected object.
    static ObjectHost* fromGCObject(const void* object);

    Gelmo::GC* gc() const { return m_gc; }
    // The shared empty representation every empty result is.
    StringRep16* emptyString() const { return m_emptyString; }

    // The versions in force.
    PlayerVersion& version() { return m_version; }
    const PlayerVersion& version() const { return m_version; }
    // The security of the code that runs.
    PlayerSecurity& security() { return m_security; }
    const PlayerSecurity& security() const { return m_security; }
    // What the player keeps of the script code that runs.
    ScriptRunState& scriptRun() { return m_scriptRun; }
    const ScriptRunState& scriptRun() const { return m_scriptRun; }
    // The pointer and the keys between events.
    PointerState& pointer() { return m_pointer; }
    const PointerState& pointer() const { return m_pointer; }
    // What the player keeps for its timers.
    TimerState& timers() { return m_timers; }
    const TimerState& timers() const { return m_timers; }

    // ---- What the display list asks of the older engine's objects (the player answers).
    // The access test between movies of the older engine; kind 2 always passes.
    virtual bool canAccessObject(ScriptObject* object, int kind) = 0;
    // A new plain object of the older engine.
    virtual ScriptObject* newScriptObject() = 0;

protected:
    explicit ObjectHost(Gelmo::GC* gc);

    // Declared first so that it dies last, after everything allocated from it.
    std::unique_ptr<Gelmo::GC> m_ownedGC;
    Gelmo::GC* m_gc;
    StringRep16* m_emptyString = nullptr;
    // Keeps the empty representation alive: the player is not a collected object.
    Gelmo::GCRoot m_emptyStringRoot;
    PlayerVersion m_version;
    PlayerSecurity m_security;
    ScriptRunState m_scriptRun;
    PointerState m_pointer;
    TimerState m_timers;
};

} // namespace vello
