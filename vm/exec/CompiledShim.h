// The call shim of a compiled method.
//
// A compiled method is a C++ function with one parameter per value: the receiver, every
// declared parameter (callers supply the defaults of the optional ones), for a method
// with a rest array or `arguments` three more (a copy of the Array's atoms or null,
// their count, the Array), and its MethodEnv last. A call that arrives as a vector goes
// through the method's shim instead, which takes those values as a call block of
// ArgWords in the same order and calls the method with them. The module generator
// writes one shim per compiled method, and a module's method table holds the shims.
#pragma once

#include "vm/abc/AotModule.h"
#include "vm/exec/ArgWord.h"

namespace ovrik {

// The shim of a method whose result is one word (an atom, a pointer, an integer, a
// Boolean as 0 or 1, the undefined atom for void).
using CompiledShim = ArgWord (*)(const ArgWord* block);
// The shim of a method declared to return Number.
using CompiledDoubleShim = double (*)(const ArgWord* block);

// The method table stores code pointers; whoever calls one knows from the method's
// declared result which shim it is.
inline CompiledShim compiledShim(AotMethodCode code) { return reinterpret_cast<CompiledShim>(code); }
inline CompiledDoubleShim compiledDoubleShim(AotMethodCode code) { return reinterpret_cast<CompiledDoubleShim>(code); }

} // namespace ovrik
