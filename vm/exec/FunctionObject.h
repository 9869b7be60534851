// A function made at run time: the value of a nested function or a function expression.
//
// A function object is a class-object-like script object: it has a prototype, the
// delegate of the objects `new f()` makes, and it runs one method environment when
// called. That environment belongs to the function alone; it was bound to the scope
// chain the function was made in.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"

#include <cstdint>

namespace ovrik {

class CodeContext;
class MethodEnv;
class String;
class VTable;

class FunctionObject : public ClassClosure {
public:
    // A function of `vtable` (the Function class's instance table) that runs `call`.
    FunctionObject(VTable* vtable, ScriptObject* delegate, MethodEnv* call);
    ~FunctionObject() override;

    // Runs the method with the receiver in argv[0] made fit for it.
    Atom call(int32_t argc, Atom* argv) override;
    // A new plain object delegating to the prototype, on which the method runs; the
    // method's result instead when it is an object or null.
    Atom construct(int32_t argc, Atom* argv) override;
    // "[object Function-" + the method id + "]".
    String* objectDescription() const override;
    CodeContext* getFunctionCodeContext() const override;
    MethodEnv* getCallMethodEnv() const override { return m_call; }

    // The receiver a call runs with: the global object of the function's scope for
    // null and undefined, else `thisArg` coerced to the method's receiver type
    // (TypeError 1034 when it cannot be).
    virtual Atom coerceThis(Atom thisArg) const;

    // --- Natives ---

    // `length`: the number of declared parameters, a rest parameter not counted.
    int32_t get_length();
    // `call`: runs the function on the coerced `thisArg` with the given arguments.
    Atom callWithArguments(Atom thisArg, const Atom* args, uint32_t argc);
    // `apply`: runs the function on the coerced `thisArg` with the elements of an Array,
    // or with no argument for null and undefined; TypeError 1116 for any other value.
    Atom apply(Atom thisArg, Atom argArray);

private:
    MethodEnv* m_call;
};

} // namespace ovrik
