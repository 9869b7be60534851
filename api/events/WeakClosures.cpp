#include "api/events/WeakClosures.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"

#include "memory/GC.h"
#include "memory/GCWeakRef.h"

namespace ovrik {

namespace {

uint32_t addressHash(const void* pointer, int shift)
{
    const auto word = reinterpret_cast<uintptr_t>(pointer);
    return uint32_t(shift >= 0 ? word << shift : word >> -shift);
}

// The receiver object of a method closure, or null when it is bound to no object.
ScriptObject* objectReceiver(const ScriptObject* function)
{
    if (!function || !function->isMethodClosure())
        return nullptr;
    const Atom receiver = static_cast<const MethodClosure*>(function)->receiver();
    return isObject(receiver) ? atomPtr<ScriptObject>(receiver) : nullptr;
}

} // namespace

uint32_t methodListenerHash(const MethodEnv* env, const ScriptObject* receiver)
{
    return addressHash(env, 8) | addressHash(receiver, -3);
}

uint32_t listenerHash(const ScriptObject* function)
{
    if (ScriptObject* receiver = objectReceiver(function))
        return methodListenerHash(function->getCallMethodEnv(), receiver);
    return addressHash(function, -3);
}

Atom WeakClosureBase::construct(int32_t, Atom*)
{
    ErrorClass::throwError(toplevel()->typeErrorClass(), errors::kNotAConstructor);
}

// ---- WeakMethodClosure

MethodEnv* WeakMethodClosure::methodEnv() const
{
    return m_methodEnv ? static_cast<MethodEnv*>(m_methodEnv->get()) : nullptr;
}

ScriptObject* WeakMethodClosure::receiver() const
{
    return m_savedThis ? static_cast<ScriptObject*>(m_savedThis->get()) : nullptr;
}

bool WeakMethodClosure::isAlive() const
{
    return methodEnv() && receiver();
}

Atom WeakMethodClosure::call(int32_t argc, Atom* argv)
{
    MethodEnv* env = methodEnv();
    ScriptObject* self = receiver();
    if (!env || !self)
        return undefinedAtom;
    argv[0] = self->atom();
    return env->invokeAtoms(argc, argv);
}

bool WeakMethodClosure::matchesListener(const ScriptObject* function) const
{
    ScriptObject* bound = objectReceiver(function);
    return bound && isAlive() && function->getCallMethodEnv() == methodEnv() && bound == receiver();
}

bool WeakMethodClosure::equalsWeak(const WeakClosureBase* other) const
{
    if (!other || !other->isWeakClosure())
        return false;
    const auto* method = dynamic_cast<const WeakMethodClosure*>(other);
    return method && isAlive() && method->methodEnv() == methodEnv() && method->receiver() == receiver();
}

CodeContext* WeakMethodClosure::referentCodeContext() const
{
    MethodEnv* env = methodEnv();
    return env ? env->codeContext() : nullptr;
}

Atom WeakMethodClosure::get_savedThis() const
{
    ScriptObject* self = receiver();
    return self ? self->atom() : undefinedAtom;
}

// ---- WeakFunctionClosure

ScriptObject* WeakFunctionClosure::function() const
{
    return m_function ? static_cast<ScriptObject*>(m_function->get()) : nullptr;
}

bool WeakFunctionClosure::isAlive() const
{
    return function() != nullptr;
}

Atom WeakFunctionClosure::call(int32_t argc, Atom* argv)
{
    ScriptObject* live = function();
    return live ? live->call(argc, argv) : undefinedAtom;
}

bool WeakFunctionClosure::matchesListener(const ScriptObject* candidate) const
{
    ScriptObject* live = function();
    return live && candidate && live == candidate;
}

bool WeakFunctionClosure::equalsWeak(const WeakClosureBase* other) const
{
    if (!other || !other->isWeakClosure())
        return false;
    const auto* plain = dynamic_cast<const WeakFunctionClosure*>(other);
    return plain && isAlive() && plain->function() == function();
}

CodeContext* WeakFunctionClosure::referentCodeContext() const
{
    ScriptObject* live = function();
    return live ? AvmCore::codeContextOfFunction(live) : nullptr;
}

// ---- The class objects

Atom WeakMethodClosureClass::construct(int32_t, Atom*)
{
    return nullObjectAtom;
}

WeakMethodClosure* WeakMethodClosureClass::create(ClassClosure* cls, MethodEnv* env, ScriptObject* receiver)
{
    VTable* ivtable = cls->ivtable();
    Gelmo::GC* gc = cls->gc();
    auto* closure = new (gc, ivtable) WeakMethodClosure(ivtable, cls->prototypePtr());
    closure->m_methodEnv = gc->weakRefFor(env);
    closure->m_savedThis = gc->weakRefFor(receiver);
    closure->m_hashCode = methodListenerHash(env, receiver);
    return closure;
}

Atom WeakFunctionClosureClass::construct(int32_t, Atom*)
{
    return nullObjectAtom;
}

WeakFunctionClosure* WeakFunctionClosureClass::create(ClassClosure* cls, ScriptObject* function)
{
    VTable* ivtable = cls->ivtable();
    Gelmo::GC* gc = cls->gc();
    auto* closure = new (gc, ivtable) WeakFunctionClosure(ivtable, cls->prototypePtr());
    closure->m_function = gc->weakRefFor(function);
    closure->m_hashCode = listenerHash(function);
    return closure;
}

// ---- The wrapper of a weak registration

ScriptObject* PlayerAvmCore::createWeakListener(Toplevel* toplevel, ScriptObject* listener)
{
    if (!listener)
        return nullptr;
    auto* playerToplevel = dynamic_cast<PlayerToplevel*>(toplevel);
    if (!playerToplevel)
        return listener;
    if (listener->isMethodClosure()) {
        const Atom receiver = static_cast<MethodClosure*>(listener)->receiver();
        if (!isObject(receiver))
            return listener;
        ClassClosure* cls = playerToplevel->getPlayerClass(playerglobal::cid::WeakMethodClosure);
        return cls ? WeakMethodClosureClass::create(cls, listener->getCallMethodEnv(), atomPtr<ScriptObject>(receiver))
                   : listener;
    }
    ClassClosure* cls = playerToplevel->getPlayerClass(playerglobal::cid::WeakFunctionClosure);
    return cls ? WeakFunctionClosureClass::create(cls, listener) : listener;
}

} // namespace ovrik
