// What the player's ActionScript 2 services keep between calls: the record a native
// function reads its call from, the deferred calls, the global object of the player's
// security domain, and the small native table that stands for the older engine's own
// functions until that engine exists.
#pragma once

#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"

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

// The call a native function runs for: its target clip, its arguments (first argument
// first), whether it constructs, the receiver and the native data. The function
// writes `result`.
struct ScriptNativeCall {
    Script2Host* player = nullptr;
    SObject* target = nullptr;
    int32_t argc = 0;
    const ScriptAtom* args = nullptr;
    bool construct = false;
    ScriptAtom result;
    ScriptAtom thisAtom;
    uintptr_t data = 0;
};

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

// The functions of the native tables that exist before the older engine does: table
// 101 index 9 constructs a plain object, table 11 index 0 is the capabilities query;
// table 2100 and the constructors of Date, NetConnection and SharedObject answer
// undefined and leave "this" alone; tables 2150 and 2151 are TextRenderer's, 2104 the
// Microphone's, 2106 the shared objects' (the entry's index is the operation).
ScriptNativeFunction nativeTableFunction(int32_t table, int32_t index);

// The shared objects live above the player: their library installs the natives the
// "SharedObject" class calls, the operations of table 2106 and getLocal (the lookup,
// then a new instance of the class and its creation). None installed: they answer
// undefined.
struct SharedObjectNatives {
    ScriptNativeFunction operation = nullptr;
    ScriptNativeFunction getLocal = nullptr;
};
void installSharedObjectNatives(const SharedObjectNatives& natives);
// A new function object calling `function` with `data`.
ScriptObject* makeNativeFunction(Script2Host& player, ScriptNativeFunction function, uintptr_t data);

} // namespace vello
