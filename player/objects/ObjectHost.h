// The player as the older engine's objects know it: the root of the player's floors. Each
// player folder above declares the floor of what it needs of the player, over the one
// below, and `CorePlayer` is the top; a floor's code takes its own floor, never the whole
// player, and what a floor needs from above is a virtual operation the player overrides.
// A collector's owner word is this floor of its player.
#pragma once

#include "net/http/security/SecurityHost.h"
#include "player/objects/ActionScriptStack.h"
#include "player/objects/PlayerVersion.h"
#include "player/objects/PointerState.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptRunState.h"
#include "player/objects/TimerState.h"

#include "memory/GCFlags.h"
#include "memory/GCRoot.h"

#include <cstddef>
#include <cstdint>

#include <memory>

namespace Gelmo {
class GC;
}

namespace vello {

class BoundTextFields;
class OwnedObjectWatcher;
class PlayerDebugger;
class ScriptObject;
class ScriptPlayer;
class ScriptThread;
class SObject;
class StringRep16;

class ObjectHost : public SecurityHost {
public:
    virtual ~ObjectHost();

    ObjectHost(const ObjectHost&) = delete;
    ObjectHost& operator=(const ObjectHost&) = delete;

    // The player of a collector (its owner word), or null.
    static ObjectHost* forCollector(const Gelmo::GC* gc);
    // The player whose collector holds `object`; any collected object.
    static ObjectHost* fromGCObject(const void* object);

    // The collector and the shared empty text are the text heap's: gc(), emptyString();
    // the security of the code that runs and the security contexts are the security
    // floor's: security(), securityContexts().

    // The versions in force.
    PlayerVersion& version() { return m_version; }
    const PlayerVersion& version() const { return m_version; }
    // What the player keeps of the script code that runs.
    ScriptRunState& scriptRun() { return m_scriptRun; }
    const ScriptRunState& scriptRun() const { return m_scriptRun; }
    // The pointer and the keys between events.
    PointerState& pointer() { return m_pointer; }
    const PointerState& pointer() const { return m_pointer; }
    // What the player keeps for its timers.
    TimerState& timers() { return m_timers; }
    const TimerState& timers() const { return m_timers; }

    // ---- The older engine's names, objects and calls, as its object kernel uses them.
    // The collector whose pages hold `address` (inside a block or not): the collector of
    // the listed player that owns the page, else the one of the block.
    static Gelmo::GC* collectorHolding(const void* address);
    // The older engine's name table and pre-built names.
    ScriptNames& scriptNames() { return m_scriptNames; }
    const ScriptNames& scriptNames() const { return m_scriptNames; }
    // The value stack of older-engine code.
    ActionScriptStack& stack() { return m_stack; }
    PlayerDebugger* debugger() const { return m_debugger; }
    void setDebugger(PlayerDebugger* debugger) { m_debugger = debugger; }
    // Told of the stores into and deletions from owned objects (OwnedObjectWatcher.h).
    OwnedObjectWatcher* ownedObjectWatcher() const { return m_ownedObjectWatcher; }
    void setOwnedObjectWatcher(OwnedObjectWatcher* watcher) { m_ownedObjectWatcher = watcher; }
    BoundTextFields* boundTextFields() const { return m_boundTextFields; }
    void setBoundTextFields(BoundTextFields* fields) { m_boundTextFields = fields; }
    // A new plain object in the current security context: an object belongs to the
    // movie whose code made it. Made while no movie's code runs, it has no context, and
    // the access test refuses it to every movie.
    ScriptObject* newScriptObject();
    // An array: an object of type 7 with its "length" (which setMember keeps), in the
    // current security context as a plain object is.
    ScriptObject* newArray(int32_t count);
    // Collector memory that may be refused (null).
    virtual void* allocMayFail(size_t bytes, Gelmo::GCAllocFlags flags);
    // A security domain's name table.
    ScriptNameHashTable* makeNameTable(int32_t buckets) override;

    // The access test between movies of the older engine; kind 2 always passes.
    virtual bool canAccessObject(ScriptObject* object, int kind) = 0;
    // Calls `name` on object (the object itself for an empty name) with `argc`
    // arguments from the stack and leaves the result there; true when it queued a
    // function body, which the caller answers with abortPendingActions(1).
    virtual bool callMethod(ScriptObject* object, ScriptPlayer* caller, const ScriptAtom& name, int32_t argc) = 0;
    // Calls `function` with `self` as this and `argc` arguments from the stack, leaving
    // the result there; true when it queued a function body, as callMethod.
    virtual bool callFunctionOn(ScriptObject* self, ScriptObject* function, int32_t argc) = 0;
    // Discards the actions queued for after the frame, unless the host has actions of
    // its own pending. The result means nothing to callers.
    virtual bool abortPendingActions(int reason) = 0;
    // The player's invalid-data flag, which stops every timeline; the intake raises it too.
    virtual bool invalidData() const = 0;
    virtual void raiseInvalidData() = 0;
    // The older engine's conversions of a value: to a number (NaN as it is), to an
    // object (null for none), to its truth under the rules of the version in force.
    virtual double toNumber(const ScriptAtom& value) = 0;
    virtual ScriptObject* toObject(const ScriptAtom& value) = 0;
    virtual bool toBoolean(const ScriptAtom& value) = 0;

    // ---- What the object kernel asks of the display nodes and timelines above it.
    // The script object bound to a node, made, bound and given the node's movie's
    // security context when it has none.
    virtual ScriptObject* clipObjectOf(SObject* node) = 0;
    // The script object bound to a node, or null.
    virtual ScriptObject* nodeScriptObject(const SObject* node) const = 0;
    // The version of the movie that defines a node; 10 without one.
    virtual int nodeSwfVersion(const SObject* node) const = 0;
    // A node's character type; -1 without a character.
    virtual int32_t nodeCharacterType(const SObject* node) const = 0;
    // A node's target path with `separator` ('.': what its handles record; '/'), owned
    // by the node, or null.
    virtual const char* nodeTargetPath(const SObject* node, char separator) const = 0;
    // The timeline a node shows, unless it has none or it is the `_global` pseudo-level.
    virtual ScriptThread* scopeTimelineOf(const SObject* node) const = 0;
    // The object now at a target path from the root movie's root clip (the clip of a
    // handle by path died); null without a root clip or its object.
    virtual ScriptObject* resolveClipPath(const char* path) = 0;

protected:
    explicit ObjectHost(Gelmo::GC* gc);

    // The process's list of players, for collectorHolding (main thread only): a player
    // joins once its record is made, and leaves before its collector goes; once its
    // collector is gone, a player is found no more.
    void joinPlayerList();
    void leavePlayerList();

    // Declared first so that it dies last, after everything allocated from it.
    std::unique_ptr<Gelmo::GC> m_ownedGC;
    // Keeps the empty representation alive: the player is not a collected object.
    Gelmo::GCRoot m_emptyStringRoot;
    PlayerVersion m_version;
    ScriptRunState m_scriptRun;
    PointerState m_pointer;
    TimerState m_timers;
    ScriptNames m_scriptNames;
    ActionScriptStack m_stack;
    PlayerDebugger* m_debugger = nullptr;
    BoundTextFields* m_boundTextFields = nullptr;
    OwnedObjectWatcher* m_ownedObjectWatcher = nullptr;
    ObjectHost* m_nextPlayer = nullptr;
};

} // namespace vello
