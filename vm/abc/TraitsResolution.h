// Making and resolving types from their block.
//
// The type record (vm/core/Traits.h) is the core's; what it says is read here from the
// type's trait records: its interfaces when it is made, and, when it is resolved, its
// full bindings, sizes, property table, the types of its methods, the override
// signatures and the map of its counted slots.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/Traits.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class MethodInfo;
class Namespace;
class PoolObject;
class PrintWriter;
class ScopeTypeChain;
class String;
class TraitsBindings;
class VTable;
class VerifyErrorThrower;

// Visits the slots whose initial value is not what zeroed memory holds.
class InitVisitor {
public:
    virtual ~InitVisitor() = default;
    virtual void visitSlot(Atom value, uint32_t slotIndex, Traits* slotType) = 0;
};

// A new unresolved type of `kind` in `pool`, whose trait records start at `traitsPos`
// (null for a type without any), with the interfaces its instance record names.
Traits* newTraits(AvmCore* core, PoolObject* pool, Traits* base, uint16_t sizeofInstance, uint16_t offsetOfSlots,
                  const uint8_t* traitsPos, TraitsKind kind);
// The resolved type of a catch block's scope object: one variable `name` in `ns`,
// typed by the u30 type index at `typeIndexPos` in the catch record.
Traits* newCatchTraits(VerifyErrorThrower* toplevel, AvmCore* core, PoolObject* pool, const uint8_t* typeIndexPos,
                       String* name, Namespace* ns);

// Resolves the type and, first, its unresolved supertypes: full bindings, sizes,
// the property table, the methods' types, the override signatures and the map of
// counted slots. Errors are raised through `toplevel` when it is given.
void resolveSignatures(Traits& type, VerifyErrorThrower* toplevel);
// Makes an initialiser for a type whose slots need values and that has none.
void genInitBody(Traits& type, VerifyErrorThrower* toplevel, TraitsBindings* bindings);
// Calls `visitor` for every slot whose default is not the value of zeroed memory.
void forEachSlotDefault(Traits& type, InitVisitor& visitor, VerifyErrorThrower* toplevel, TraitsBindings* bindings);

// Sets up the activations of the methods the type declares, its initialiser
// included (prepareActivation); called when the type's class is made at run time,
// once the type has its declaring scope.
void prepareActivations(Traits& type);
// When `method` needs an activation: gives the activation type the compiled
// initialiser the method's module names for it, if any and it has none, and, when
// it has no declaring scope yet, `type`'s declaring scope made the activation type's
// (the chain itself when it already is), which the method's activation word then
// designates.
void prepareActivation(Traits& type, MethodInfo* method);
// The same for a method declared in `declaringScope`: a function expression, whose
// declaring scope is its own chain rather than a type's.
void prepareActivation(MethodInfo* method, ScopeTypeChain* declaringScope);

// The byte offset inside instances of the variable `name` (UTF-8) that the class of
// `ivtable` or a base declares; also stored through `out` when it is given. A name
// that is not such a variable is a fault of the native code asking.
uint32_t slotOffsetByName(uint32_t* out, VTable* ivtable, const char* name);

// "uri::name, type:kind,domain:builtin" and the like.
void printLong(const Traits& type, PrintWriter& out);

} // namespace ovrik
