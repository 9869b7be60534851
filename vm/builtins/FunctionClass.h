// The class object of the built-in class Function.
//
// Its construction makes `Function.prototype` by running the class's empty-constructor
// method, and completes the delegate links of the first built-in objects, which are
// made before any function prototype exists: the function prototype and the main
// script's global object delegate to `Object.prototype`, and the Object class object to
// `Class.prototype`. It runs once per toplevel, after the Object and Class class objects
// of that toplevel exist.
#pragma once

#include "vm/core/Binding.h"
#include "vm/core/ClassClosure.h"

namespace ovrik {

class FunctionClass : public ClassClosure {
public:
    // Registers the class as its toplevel's Function class and builds the prototype.
    explicit FunctionClass(VTable* cvtable);

    // `new Function()` and `Function()`: a new empty function. EvalError 1066 for any
    // argument (a function body given as text is not supported).
    Atom call(int32_t argc, Atom* argv) override;
    Atom construct(int32_t argc, Atom* argv) override;

    // A new function that does nothing and returns undefined.
    ScriptObject* createEmptyFunction();

private:
    // The binding of "emptyCtor" (the very String of the core's constant) along the
    // class type's bindings; 0 when no table binds it.
    Binding findEmptyConstructor() const;
    // Runs the empty constructor with this class as receiver; null when it answers no
    // object.
    ScriptObject* runEmptyConstructor(Binding binding);
    void linkEarlyDelegates(ScriptObject* prototype);
};

} // namespace ovrik
