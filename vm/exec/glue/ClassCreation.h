// Class creation for compiled code: every class of every block comes into existence
// through `aotNewClass`, which script initialisers call once per class they define.
#pragma once

#include "vm/core/Atom.h"

#include <cstdint>

namespace ovrik {

class ClassClosure;
class MethodEnv;
class Traits;

// Makes the class of class index `classIndex` of the environment's pool. The first call
// for a class sets its types up once: the instance type takes its module's class entry,
// both types get their declaring scopes (the running method's, extended by the types in
// the `scopeCount` cells of `scopeCells`, then by the class type for the instance side)
// and are resolved, the two cells are filled, the types' activations prepared, and the
// scripts of the interfaces the class implements initialised. Every call then makes a
// class object whose scopes past the running method's are `scopeValues`. `baseClass` is
// the base class object (not tagged), 0 for none; a value that is not a class is a
// TypeError 1034.
ClassClosure* aotNewClass(MethodEnv* env, Traits** classTraitsCell, Traits** instanceTraitsCell,
                          Traits** const* scopeCells, uint32_t scopeCount, const Atom* scopeValues,
                          uintptr_t baseClass, uint32_t classIndex);

} // namespace ovrik
