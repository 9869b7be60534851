// Functions, activations and catch scopes for compiled code: what the newfunction,
// newactivation and newcatch operations of a compiled body call. (Object literals call
// `MethodEnv::newObject` directly.)
#pragma once

#include "vm/core/Atom.h"

#include <cstdint>

namespace ovrik {

class FunctionObject;
class MethodEnv;
class ScriptObject;
class Traits;

// Makes a function object of method `methodIndex` of the environment's pool, closing
// over the running method's scopes and `scopeValues`. The first call for the method
// sets its types up once: its scope type chain (the Function type's, over the running
// method's declaring chain extended by the types in the `scopeCount` cells of
// `scopeCells`, a null cell an untyped scope, the last `withCount` of them `with`
// scopes) becomes its declaring scope, whose tagged word fills `declaringTypeCell`, and
// its activation type, if any, is recorded in the module, given the module's compiled
// initialiser and a declaring scope.
FunctionObject* aotNewFunction(MethodEnv* env, uintptr_t* declaringTypeCell, Traits** const* scopeCells,
                               uint32_t scopeCount, uint32_t withCount, const Atom* scopeValues,
                               uint32_t methodIndex);

// The running method's activation object, its initialiser (when its type has one) run
// on it after its environment is registered where the module's compiled code finds it.
ScriptObject* aotNewActivation(MethodEnv* env);

// The scope object of a catch block of type `catchTraits`: an empty Object for the
// Object type, else an object of that type with no delegate.
ScriptObject* aotNewCatchScope(MethodEnv* env, Traits* catchTraits);

} // namespace ovrik
