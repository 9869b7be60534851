// What the bodies of the built-in block share while its families are being built.
#pragma once

#include "vm/core/Atom.h"

namespace ovrik {
class MethodEnv;
class ScriptObject;
} // namespace ovrik

namespace ovrik::builtin::compiled {

// The class initialiser of a class whose prototype functions are not made yet: it
// stores the class's slots and leaves the prototype empty.
Atom storeClassSlots(ScriptObject* self, MethodEnv* env);

} // namespace ovrik::builtin::compiled
