// A method bound to the object it was read from: what `o.m` is when `m` is a method of
// o's class.
//
// A closure calls its method's environment with its receiver in place of whatever
// receiver the call brings, so it can be passed around as a function value. Reading the
// same method of the same receiver again answers the same closure while it lives: the
// environment keeps a cache from receiver to closure. The cache holds both weakly, since
// a closure holds its receiver and a strong entry would keep every receiver alive as
// long as its class.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/exec/FunctionObject.h"

#include <cstdint>

namespace ovrik {

class CodeContext;
class MethodEnv;

// A closure is a function in every respect a script sees (its class extends Function):
// `length`, `call` and `apply` work on it as on any function, with its bound receiver in
// place of the one they are given.
class MethodClosure : public FunctionObject {
public:
    MethodClosure(VTable* ivtable, ScriptObject* delegate, MethodEnv* env, Atom receiver);
    ~MethodClosure() override;

    MethodEnv* env() const { return getCallMethodEnv(); }
    Atom receiver() const { return m_receiver; }

    // Runs the method on the bound receiver; argv[0] is replaced by it.
    Atom call(int32_t argc, Atom* argv) override;
    // A method is no constructor: the plain object's answer.
    Atom construct(int32_t argc, Atom* argv) override { return ScriptObject::construct(argc, argv); }
    // The bound receiver, whatever receiver a call brings.
    Atom coerceThis(Atom) const override { return m_receiver; }
    // Described by its class, as a plain object is.
    String* objectDescription() const override { return ScriptObject::objectDescription(); }
    bool isMethodClosure() const override { return true; }

private:
    Atom m_receiver = 0;
};

// The class object of MethodClosure.
class MethodClosureClass : public ClassClosure {
public:
    // Registers the class as its toplevel's MethodClosure class.
    explicit MethodClosureClass(VTable* cvtable);

    // The closure of `env` bound to `receiver`: the one the environment's cache holds
    // while it lives, else a new instance of `cls`, which the cache then holds.
    static MethodClosure* create(ClassClosure* cls, MethodEnv* env, Atom receiver);

private:
    // The delegate of the class's closures, made on first use.
    static ScriptObject* closurePrototype(ClassClosure* cls);
};

} // namespace ovrik
