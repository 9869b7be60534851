// The two routines a compiled module's lazy values are computed with. A lazy-value
// record names one of them and its argument; the value is computed in the environment
// of a method of the module's pool, the first time it is read.
#pragma once

#include <cstdint>

namespace ovrik {

class MethodEnv;

// The String at string index `index` of the environment's pool.
std::uintptr_t aotPoolStringByIndex(MethodEnv* env, std::uintptr_t index);
// The global object of the script that defines the name at multiname index `index` of
// the environment's pool, as `aotFindDefinition` (ScriptGlobals.h) finds it.
std::uintptr_t aotFindDefinitionByIndex(MethodEnv* env, std::uintptr_t index);

using AotLazyResolver = std::uintptr_t (*)(MethodEnv* env, std::uintptr_t argument);

} // namespace ovrik
