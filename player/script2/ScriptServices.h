// What the player's ActionScript 2 services keep between calls: the global object of
// the player's security domain with the built-ins' context, the class registry and the
// host's switches; and the hand-over of the "SharedObject" class's getLocal.
#pragma once

#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"

#include "memory/GCRoot.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Gelmo {
class GC;
}

namespace vello {

class Script2Host;
class ScriptObject;
class ScriptObjectHandle;
class SecurityContext;
class SObject;

struct ScriptServices {
    explicit ScriptServices(Gelmo::GC* gc);
    ~ScriptServices();
    ScriptServices(const ScriptServices&) = delete;
    ScriptServices& operator=(const ScriptServices&) = delete;

    // The global object of the player's one security domain (counted).
    ScriptAtom globalObject;
    Gelmo::GCRoot globalRoot;
    // STAND-IN for a class registry of the security contexts: the classes
    // registered for export names (members of a plain object, counted).
    ScriptAtom classRegistry;
    Gelmo::GCRoot registryRoot;
    // The context of the built-ins: a copy of the one the globals were made under.
    SecurityContext* globalsContext = nullptr;
    Gelmo::GCRoot contextRoot;
    // The global focus-rectangle flag of older-engine code.
    bool focusRect = true;
    // Set by a host whose actions manager defers calls (never on this host).
    bool deferCalls = false;
    // Non-zero while a settings panel of the player is open (never on this host).
    int32_t settingsPanelWord = 0;
};

// The shared objects live above the player: their library installs the operations of
// table 2106 into the native table and the class's getLocal and getRemote here (the
// lookup, then a new instance of the class and its creation). None installed: they
// answer undefined.
struct SharedObjectNatives {
    ScriptNativeFunction getLocal = nullptr;
    ScriptNativeFunction getRemote = nullptr;
};
void installSharedObjectNatives(const SharedObjectNatives& natives);
// A new function object calling `function` with `data`.
ScriptObject* makeNativeFunction(Script2Host& player, ScriptNativeFunction function, uintptr_t data);
// A new function object running `dispatcher` with `data` as its method index.
ScriptObject* makeDispatcherFunction(Script2Host& player, NativeDispatcher dispatcher, uintptr_t data);

} // namespace vello
