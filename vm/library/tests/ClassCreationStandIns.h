// A stand-in for class creation of compiled code that throws a given value, so that
// toplevel creation can be tested when its entry script fails. The definition lookup is
// stood in for too, as the two are linked together.
#pragma once

#include "vm/core/Atom.h"

namespace ovrik::test {

// The value class creation throws.
extern Atom classCreationThrows;

} // namespace ovrik::test
