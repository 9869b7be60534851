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
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

class CodeContext;
class MethodEnv;

class MethodClosure : public ScriptObject {
public:
    MethodClosure(VTable* ivtable, ScriptObject* delegate, MethodEnv* env, Atom receiver);
    ~MethodClosure() override;

    MethodEnv* env() const { return m_env; }
    Atom receiver() const { return m_receiver; }

    // Runs the method on the bound receiver; argv[0] is replaced by it.
    Atom call(int32_t argc, Atom* argv) override;
    bool isMethodClosure() const override { return true; }
    CodeContext* getFunctionCodeContext() const override;
    MethodEnv* getCallMethodEnv() const override { return m_env; }

private:
    MethodEnv* m_env;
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
};

} // namespace ovrik
