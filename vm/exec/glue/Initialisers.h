// What the generated initialisers call: the initialisers nobody declared (a class's
// constructor and class initialiser, every script initialiser) and the initialisers of
// activations whose slots start with values other than zeroed memory.
#pragma once

#include "vm/core/Atom.h"

#include <cstdint>
#include <span>

namespace ovrik {
class MethodEnv;
class ScriptObject;
class Traits;
} // namespace ovrik

namespace ovrik::glue {

// A base class of a class a script defines: the lazy value that finds the script that
// defines the base, and the base's slot in that script's global object.
struct ClassBase {
    std::uint32_t lazyValue = 0;
    std::uint32_t slotId = 0;
};

// A class a script initialiser defines.
struct ScriptClass {
    std::uint32_t classIndex = 0;
    // The class's slot in the script's global object.
    std::uint32_t slotId = 0;
    Traits** classTraitsCell = nullptr;
    Traits** instanceTraitsCell = nullptr;
    // The static types of the scopes the class closes over: the script's global object,
    // then its bases' class objects, Object first.
    Traits** const* scopeCells = nullptr;
    std::uint32_t scopeCount = 0;
    // Its bases, Object first and the direct base last; none for Object and interfaces.
    const ClassBase* bases = nullptr;
    std::uint32_t baseCount = 0;
};

// Stores into `object` the initial value of every slot its type (the type whose
// initialiser `env` runs) declares with a value that zeroed memory does not hold.
void initSlots(MethodEnv* env, ScriptObject* object);
// Runs the base class's constructor on `self` with no arguments: `super()`.
void constructSuper(MethodEnv* env, ScriptObject* self);
// The same with `arguments` on a receiver of any form (Boolean's is a boolean atom): the
// base constructor's atom invoker gets their count and {receiver, arguments...}.
void constructSuper(MethodEnv* env, Atom receiver, std::span<const Atom> arguments);
// Creates each class in order, its scopes the global object and its bases' class
// objects, and stores it into its slot of the global object (ClassCreation.cpp).
void defineScriptClasses(MethodEnv* env, ScriptObject* global, std::span<const ScriptClass> classes);

} // namespace ovrik::glue
