// The class object of Object.
//
// It registers in its toplevel first, so that its own prototype (a plain object whose
// delegate is null) can be made and ends every prototype chain. `Object(x)` and
// `new Object(x)` give x itself unless it is null or undefined (or missing), else a new
// plain object. Its private statics are what the compiled prototype methods of Object
// are built on; they use the class object only to reach the toplevel and core. A name
// they take is interned first, a null one read as "null".
#pragma once

#include "vm/builtins/CoreClasses.h"

namespace ovrik {

class ObjectClass : public RegisteredClass<BuiltinClassId::Object, builtin::slots::Object_class> {
public:
    using RegisteredClass::RegisteredClass;

    Atom call(int32_t argc, Atom* argv) override;
    Atom construct(int32_t argc, Atom* argv) override;

    // --- Natives ---

    // Whether the type of `o` declares `name` in the public namespace, or `o` is an
    // object with a dynamic property of that name. False for null and undefined.
    bool _hasOwnProperty(Atom o, String* name);
    // Whether `o`'s dynamic property `name` is enumerable; for a namespace, whether the
    // name is "uri" or "prefix"; false for anything else.
    bool _propertyIsEnumerable(Atom o, String* name);
    // Makes `name` of `o` enumerable or not; only dynamic properties of objects change.
    // ReferenceError 1056 for a value that is not an object.
    void _setPropertyIsEnumerable(Atom o, String* name, bool enumerable);
    // Whether `o` is on the prototype chain of `V` (V itself not counted); a primitive
    // V's chain starts at its class's prototype. False for a null or undefined V.
    bool _isPrototypeOf(Atom o, Atom V);
    // "[object " + the class name + "]" ("[class ...]" for a class object, an object's
    // own description). TypeError 1009 for null, 1010 for undefined.
    String* _toString(Atom o);

private:
    String* internedName(String* name);
    // The class of a primitive value; null for null and undefined.
    ClassClosure* primitiveClass(Atom value);
};

} // namespace ovrik
