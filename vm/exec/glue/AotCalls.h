// Calls, constructions and literals for compiled code: the callproperty, call,
// constructprop, construct, newarray and newobject operations.
//
// Each routine takes its variable part as a value list: a signature word (up to eight
// type codes, vm/exec/TypedValueLists.h) or a type-code text, and one machine word per
// code in the form of its type. For calls and constructions the first value is the
// receiver (the this value of a function call, the object a property is looked up on),
// the others the arguments; for an Array literal every value is an element; for an
// Object literal the values alternate name, value.
//
// The values are boxed once, here, into a buffer of one atom per code: on the stack up
// to 4,000 bytes, else in the collector's scratch memory, released when the routine
// returns and, on a throw, by the catching try frame. A call that binds to a method
// boxes nothing: a compiled callee gets its call block through its call shim, any
// other callee an argument area of its declared types.
#pragma once

#include "vm/core/Atom.h"
#include "vm/exec/MachineTypes.h"

#include <cstdint>

namespace ovrik {

class MethodEnv;
class Multiname;
class Namespace;
class ScriptObject;
class String;

// --- Calls ---

// receiver.name(args) with the result discarded; `receiver` is values[0] as an atom.
// A method binding calls the method with the list as it is; any other binding calls
// through the boxed list. TypeError 1009 and 1010 for a null and an undefined receiver.
void aotCallProperty(MethodEnv* env, const Multiname* name, Atom receiver, uint32_t signature,
                     const ArgWord* values);
// The same, answering the result as an atom.
Atom aotCallPropertyB(MethodEnv* env, const Multiname* name, Atom receiver, uint32_t signature,
                      const ArgWord* values);
// The same on an object pointer: TypeError 1009 for null.
Atom aotCallPropertyObject(MethodEnv* env, const Multiname* name, ScriptObject* receiver, uint32_t signature,
                           const ArgWord* values);

// callee(args) with values[0] as this: TypeError 1006 "value is not a function." for
// null, and for an atom that is not an object.
Atom aotCallValue(MethodEnv* env, ScriptObject* callee, uint32_t signature, const ArgWord* values);
Atom aotCallValueAtom(MethodEnv* env, Atom callee, uint32_t signature, const ArgWord* values);

// Calls `callee`'s method with the list, values[0] the receiver. Too few arguments, or
// more than the parameters where the method takes no extra ones, raise ArgumentError
// 1063 with the required count as "Expected". The result is discarded.
void aotCallMethodEnv(MethodEnv* callee, uint32_t signature, const ArgWord* values);
// The same, answering the result as an atom by the declared return type: a Boolean as
// true or false, a void method's as undefined.
Atom aotCallMethodEnvBoxed(MethodEnv* callee, uint32_t signature, const ArgWord* values);

// --- Constructions ---

// new receiver.name(args), values[0] the receiver: the new object, its tag cleared.
// TypeError 1009 and 1010 for a null and an undefined receiver; a method is not a
// constructor (TypeError 1064). A construction that answers a primitive (Number,
// String, Boolean, int, uint, or Object of a primitive) raises TypeError 1034: code
// that may construct such a class uses aotConstruct or aotConstructPropertyNoArgs.
ScriptObject* aotConstructProperty(MethodEnv* env, const Multiname* name, uint32_t signature,
                                   const ArgWord* values);
ScriptObject* aotConstructPropertyB(MethodEnv* env, const Multiname* name, uint32_t signature,
                                    const ArgWord* values);
ScriptObject* aotConstructPropertyText(MethodEnv* env, const Multiname* name, const uint8_t* text,
                                       const ArgWord* values);
// new constructor(args); values[0] stands in the receiver's place. TypeError 1007 for
// a constructor that is not an object. An untagged word is an object pointer.
Atom aotConstruct(MethodEnv* env, Atom constructor, uint32_t signature, const ArgWord* values);

// --- Literals ---

// An Array of the values, in order.
ScriptObject* aotNewArray(MethodEnv* env, uint32_t signature, const ArgWord* values);
ScriptObject* aotNewArrayText(MethodEnv* env, const uint8_t* text, const ArgWord* values);
// An Object of the name/value pairs (MethodEnv::newObject: the last pair is stored
// first, so of two pairs with one name the first one's value stays). Names are
// interned.
Atom aotNewObject(MethodEnv* env, uint32_t signature, const ArgWord* values);
Atom aotNewObjectText(MethodEnv* env, const uint8_t* text, const ArgWord* values);

// --- Bound forms ---
//
// The generic routines above with a name or a signature fixed by the call site: `name`
// is the static name record of the module whose code calls them (its `mn::` record).

// new receiver.name(): the new object as an atom.
Atom aotConstructPropertyNoArgs(MethodEnv* env, const Multiname* name, Atom receiver);
// new receiver.name(ns, localName): the new object when it is a QName, else null.
ScriptObject* aotNewQName(MethodEnv* env, const Multiname* name, Atom receiver, Namespace* ns, String* localName);
// aotConstructProperty with the name fixed.
ScriptObject* aotConstructStringProperty(MethodEnv* env, const Multiname* name, uint32_t signature,
                                         const ArgWord* values);
// Number(new receiver.name()).
double aotNewNumberValue(MethodEnv* env, const Multiname* name, Atom receiver);
// receiver.name(args) with the result discarded; TypeError 1009 for a null receiver.
// values[0] is the receiver.
void aotCallPushOnObject(MethodEnv* env, const Multiname* name, ScriptObject* receiver, uint32_t signature,
                         const ArgWord* values);
// receiver.name() on a Number receiver.
Atom aotCallToStringOnNumber(MethodEnv* env, const Multiname* name, double receiver);
// new constructor(value).
Atom aotConstructWithUint(MethodEnv* env, Atom constructor, uint32_t value);

} // namespace ovrik
