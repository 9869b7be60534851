// The toplevel every running program has: the core's view of a toplevel completed with
// property access through types.
//
// Reading, writing and testing a property by name look for the name's binding in the
// receiver's type first and act on its kind: a slot is read or written in the object, an
// accessor runs its getter or setter, a method read gives the method bound to the
// receiver; a name the type does not bind is one of the object's dynamic properties,
// or, for a primitive, one of its class prototype's. The player's toplevel derives from
// this one.
#pragma once

#include "vm/core/Binding.h"
#include "vm/core/Toplevel.h"

#include <cstdint>

namespace ovrik {

class AbcEnv;

class ExecToplevel : public Toplevel {
public:
    explicit ExecToplevel(AvmCore* core);

    // --- Built-in classes ---

    // The class at `id`'s index of the core's built-in block: its defining script run
    // once, the class object read from that script's global object. Null before the
    // entry script has made Object and Class, and while the defining script is running
    // (or after it failed) without having made the class.
    ClassClosure* createBuiltinClass(BuiltinClassId id) override;
    // The class object of class type `ctraits`, found by name from `abcEnv`: its defining
    // script run once, the class read from the script's global; null while the script
    // has not stored it (or when no script defines the name).
    ClassClosure* classFromDefiningScript(AbcEnv* abcEnv, Traits* ctraits);

    // --- The execution side's lookups ---

    Atom coerce(Atom value, Traits* type) override;
    Atom callProperty(Atom receiver, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable) override;
    uint32_t getBinding(Traits* traits, const Multiname* name) override;

    // The binding and the type that declared it; ReferenceError 1008 for a name two
    // namespaces of its set bind differently.
    Binding getBindingChecked(Traits* traits, const Multiname* name, Traits*& declarer);

    // --- Properties ---

    // `receiver.name`, with `vtable` the receiver's table. A slot's value, a getter's
    // result, a method bound to the receiver, else the dynamic property (along the
    // prototype chain). TypeError 1009 and 1010 for null and undefined; ReferenceError
    // 1077 for a property with a setter alone, and 1069 for a name a sealed object does
    // not have.
    Atom getProperty(Atom receiver, const Multiname* name, VTable* vtable);
    // `receiver.name = value`, the binding looked up in the type of `vtable`.
    void setProperty(Atom receiver, const Multiname* name, Atom value, VTable* vtable);
    // `receiver.name = value` through `binding`: a variable takes the value coerced to its
    // type (TypeError 1034), a setter runs, anything else is a dynamic store, which a
    // sealed object or a primitive refuses (ReferenceError 1056). ReferenceError 1074
    // for a constant or a getter alone, 1037 for a method; TypeError 1009 and 1010 for
    // null and undefined.
    void setPropertyWithBinding(Atom receiver, const Multiname* name, Atom value, VTable* vtable, Binding binding);
    // Whether `receiver` has the property: a binding of its type, else a dynamic
    // property along its prototype chain. TypeError 1009 and 1010 for null and undefined.
    bool hasProperty(Atom receiver, const Multiname* name, VTable* vtable);

    // --- Types of values ---

    // The type whose bindings name a value's properties; null for null and undefined.
    Traits* traitsOfAtom(Atom value);
    // The instance type of a class object. TypeError 1009 and 1010 for null and
    // undefined, 1041 for a value that is not a class.
    Traits* toClassITraits(Atom value);
    // `value` as a value of `type`; TypeError 1034 when it cannot be.
    Atom coerceAtom(Atom value, Traits* type);

private:
    [[noreturn]] void throwNullOrUndefined(Atom value);
    Atom getDynamic(Atom receiver, const Multiname* name, VTable* vtable);
    void setDynamic(Atom receiver, const Multiname* name, Atom value, VTable* vtable);
    // The prototype a primitive value's dynamic properties are read from.
    ScriptObject* primitivePrototype(Atom value);
};

} // namespace ovrik
