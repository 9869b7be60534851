// The operations of a toplevel that act on what a name is in a type: find the binding,
// then call the method through the receiver's virtual table, read the slot, call the
// getter, or fall back to the object's dynamic properties.
//
// These are the slow paths of property access, for receivers whose type compiled code
// does not know. Every error goes through the toplevel's throwers and never returns.
// A toplevel's own `getBinding`, `callProperty` and `coerce` forward to these.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/Binding.h"

#include <cstdint>

namespace ovrik {

class ClassClosure;
class Multiname;
class ScriptObject;
class Toplevel;
class Traits;
class VTable;

// The binding of `name` in `traits`, 0 when none: also for a null type and for a name
// with runtime parts, the attribute flag, no local name or no namespace. TypeError 1008
// when a namespace set finds two different bindings.
Binding getBinding(Toplevel* toplevel, Traits* traits, const Multiname* name);
// The same operation under its second name.
inline Binding getBindingB(Toplevel* toplevel, Traits* traits, const Multiname* name)
{
    return getBinding(toplevel, traits, name);
}

// Calls the property `name` of `receiver` (whose virtual table is `vtable`) that
// `binding` describes, with `argc` arguments after argv[0]. A method gets the receiver
// as argv[0]; a variable, constant or getter must give a function; a setter alone is a
// ReferenceError 1077; no binding calls the dynamic property, through the class
// prototype for a primitive receiver.
Atom callPropertyByBinding(Toplevel* toplevel, Atom receiver, const Multiname* name, int32_t argc, Atom* argv,
                           VTable* vtable, Binding binding);

// getBinding that also names the type that declared the binding (null when there is
// none), and raises ReferenceError 1008 for an ambiguous name.
Binding getBindingChecked(Toplevel* toplevel, Traits* traits, const Multiname* name, Traits*& declarer);

// `new receiver.name(args)` with argv[0] the receiver: the binding is looked up in the
// type of `vtable`. A method is not a constructor (TypeError 1064). A variable or
// constant that holds a class or a function is constructed; any other value is
// constructed only when the calling code's compatibility switch 0x02 is set (a null
// value then raises TypeError 1007) and otherwise raises TypeError 1115.
Atom constructProperty(Toplevel* toplevel, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable);

// `value.<args>`: TypeError 1127 for anything but an object.
Atom applyTypeArguments(Toplevel* toplevel, Atom value, int32_t argc, Atom* argv);

// The virtual table of a value: an object's own, a primitive's class's instance table.
// TypeError 1009 for null, 1010 for undefined.
VTable* vtableOfAtom(Toplevel* toplevel, Atom value);

// The class of a primitive value (String, Namespace, Boolean, or Number for ints and
// doubles): its prototype serves the value's properties and its instance table is the
// value's table.
ClassClosure* classOfPrimitive(Toplevel* toplevel, Atom value);

// The type whose bindings name the properties of a value: an object's own, a
// primitive's class's instance type; null for null and undefined.
Traits* traitsOfAtom(Toplevel* toplevel, Atom value);

// The value of slot `index` of `object`, as an atom.
Atom getSlotAtom(ScriptObject* object, uint32_t index);
// Stores `value` in slot `index` of `object`, in the slot's storage: int, uint, Boolean
// and Number slots take the value's conversion; a reference slot takes a value that is
// already of its type (or null), holding it counted.
void storeSlotAtom(ScriptObject* object, uint32_t index, Atom value);
// Coerces `value` to the slot's declared type (TypeError 1034 when it cannot be), then
// stores it.
void setSlotAtom(Toplevel* toplevel, ScriptObject* object, uint32_t index, Atom value);

// `value` as a value of `type` (null: the any type, which takes every value). Booleans,
// ints, uints, Numbers and Strings are converted; Object turns undefined into null;
// another type takes null and undefined as null (void as undefined) and every value of
// one of its subtypes unchanged, and raises TypeError 1034 for the rest.
Atom coerceAtom(Toplevel* toplevel, Atom value, Traits* type);

} // namespace ovrik
