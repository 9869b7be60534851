#include "vm/exec/MethodClosure.h"

#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/MethodEnv.h"

#include "memory/GC.h"
#include "memory/GCWeakRef.h"

namespace ovrik {

namespace {

// A cache value: the closure's weak reference, tagged as a value the table does not
// count.
Atom weakValue(Gelmo::GC* gc, MethodClosure* closure)
{
    return reinterpret_cast<Atom>(gc->weakRefFor(closure)) | kDoubleType;
}

MethodClosure* closureOfWeakValue(Atom value)
{
    if (!isDouble(value))
        return nullptr;
    return static_cast<MethodClosure*>(atomPtr<Gelmo::GCWeakRef>(value)->get());
}

} // namespace

MethodClosure::MethodClosure(VTable* ivtable, ScriptObject* delegate, MethodEnv* env, Atom receiver)
    : FunctionObject(ivtable, delegate, env)
{
    atomWriteBarrierInit(gc(), this, &m_receiver, receiver);
}

MethodClosure::~MethodClosure()
{
    releaseAtomInTeardown(gc(), m_receiver);
    m_receiver = 0;
}

Atom MethodClosure::call(int32_t argc, Atom* argv)
{
    argv[0] = m_receiver;
    return env()->invokeAtoms(argc, argv);
}

MethodClosureClass::MethodClosureClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    toplevel()->setBuiltinClass(BuiltinClassId::MethodClosure, this);
}

ScriptObject* MethodClosureClass::closurePrototype(ClassClosure* cls)
{
    if (ScriptObject* prototype = cls->prototypePtr())
        return prototype;
    // The class extends Function: its prototype is a plain object over Function's, so a
    // closure reaches every prototype function of a function.
    Toplevel* toplevel = cls->toplevel();
    ClassClosure* function = toplevel->functionClass();
    ScriptObject* prototype = ScriptObject::create(cls->gc(), toplevel->objectIVTable(), function ? function->prototypePtr() : nullptr);
    cls->setPrototypePtr(prototype);
    return prototype;
}

MethodClosure* MethodClosureClass::create(ClassClosure* cls, MethodEnv* env, Atom receiver)
{
    WeakKeyHashtable* cache = env->getMethodClosureTable();
    if (MethodClosure* cached = closureOfWeakValue(cache->get(receiver)))
        return cached;
    VTable* ivtable = cls->ivtable();
    Gelmo::GC* gc = cls->gc();
    auto* closure = new (gc, ivtable) MethodClosure(ivtable, closurePrototype(cls), env, receiver);
    cache->add(receiver, weakValue(gc, closure));
    return closure;
}

} // namespace ovrik
