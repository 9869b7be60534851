// The wrappers a weak listener registration stands on: vello.events.WeakMethodClosure
// (a method bound to its receiver) and vello.events.WeakFunctionClosure (any other
// function), each holding what it calls only through the collector's weak references.
//
// A wrapper is alive while its referents are; calling a dead one does nothing and
// answers undefined. The listener lists compare a wrapper with the function a script
// hands to `removeEventListener` through `matchesListener`, and two wrappers through
// `equalsWeak`; `hashCode` agrees with the hash the lists give a strong registration of
// the same listener, so a weak and a strong registration of one listener meet in the
// list's index. It is taken once, while the referents live, so a wrapper keeps its
// bucket after they die.
//
// Script cannot make either class: `new` answers null. The player makes them through
// `WeakMethodClosureClass::create` and `WeakFunctionClosureClass::create`.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace Gelmo {
class GCWeakRef;
}

namespace ovrik {

class CodeContext;
class MethodEnv;

class WeakClosureBase : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    // TypeError NotAConstructor: a wrapper stands for a function, never a class.
    Atom construct(int32_t argc, Atom* argv) override;

    virtual bool isAlive() const = 0;
    // Whether `function` is the listener the wrapper stands for.
    virtual bool matchesListener(const ScriptObject* function) const = 0;
    uint32_t hashCode() const { return m_hashCode; }
    virtual bool isWeakClosure() const { return true; }
    virtual bool equalsWeak(const WeakClosureBase* other) const = 0;
    // The code context the referent's code runs in; null once it is gone.
    virtual CodeContext* referentCodeContext() const = 0;
    // A listener call runs in the referent's context.
    CodeContext* getFunctionCodeContext() const override { return referentCodeContext(); }

protected:
    uint32_t m_hashCode = 0;
};

class WeakMethodClosure : public WeakClosureBase {
public:
    using WeakClosureBase::WeakClosureBase;

    // Runs the method on the live receiver in place of the one the call brings.
    Atom call(int32_t argc, Atom* argv) override;

    bool isAlive() const override;
    // A method closure of the same method environment and the same receiver.
    bool matchesListener(const ScriptObject* function) const override;
    bool equalsWeak(const WeakClosureBase* other) const override;
    CodeContext* referentCodeContext() const override;

    MethodEnv* methodEnv() const;
    ScriptObject* receiver() const;
    // `savedThis`: the receiver, undefined once it was collected.
    Atom get_savedThis() const;

private:
    friend class WeakMethodClosureClass;
    Gelmo::GCWeakRef* m_methodEnv = nullptr;
    Gelmo::GCWeakRef* m_savedThis = nullptr;
};

class WeakFunctionClosure : public WeakClosureBase {
public:
    using WeakClosureBase::WeakClosureBase;

    // Calls the live function with the arguments as they are.
    Atom call(int32_t argc, Atom* argv) override;

    bool isAlive() const override;
    bool matchesListener(const ScriptObject* function) const override;
    // Two wrappers of one live function are equal, so the list's index finds a second
    // weak registration of a plain function as its linear scan does.
    bool equalsWeak(const WeakClosureBase* other) const override;
    CodeContext* referentCodeContext() const override;

    ScriptObject* function() const;

private:
    friend class WeakFunctionClosureClass;
    Gelmo::GCWeakRef* m_function = nullptr;
};

// The hash the listener lists give a function: (receiver >> 3) | (environment << 8) for
// a method closure bound to an object, else the function's address >> 3.
uint32_t listenerHash(const ScriptObject* function);
uint32_t methodListenerHash(const MethodEnv* env, const ScriptObject* receiver);

class WeakMethodClosureClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;

    // `new WeakMethodClosure()` and `WeakMethodClosure()` answer null.
    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }

    static WeakMethodClosure* create(ClassClosure* cls, MethodEnv* env, ScriptObject* receiver);
};

class WeakFunctionClosureClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;

    Atom construct(int32_t argc, Atom* argv) override;
    Atom call(int32_t argc, Atom* argv) override { return construct(argc, argv); }

    static WeakFunctionClosure* create(ClassClosure* cls, ScriptObject* function);
};

} // namespace ovrik
