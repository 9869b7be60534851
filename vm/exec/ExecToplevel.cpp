#include "vm/exec/ExecToplevel.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/DomainManager.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Multiname.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/ScriptInit.h"

#include "platform/Assert.h"

namespace ovrik {

namespace {

ScriptObject* objectOf(Atom value)
{
    return isObject(value) ? atomPtr<ScriptObject>(value) : nullptr;
}

// The object a slot binding is read from or written to: only objects have slots.
ScriptObject* slotHolder(Atom receiver)
{
    ScriptObject* object = objectOf(receiver);
    TARMO_ASSERT(object);
    return object;
}

MethodEnv* methodEnvAt(VTable* vtable, uint32_t index)
{
    MethodEnv* env = vtable->methodEnv(index);
    TARMO_ASSERT(env);
    return env;
}

} // namespace

ExecToplevel::ExecToplevel(AvmCore* core)
    : Toplevel(core)
{
}

// --- Built-in classes ---

ClassClosure* ExecToplevel::createBuiltinClass(BuiltinClassId id)
{
    if (!objectClass() || !classClass())
        return nullptr;
    AvmCore* core = this->core();
    PoolObject* pool = core->builtinPool();
    AbcEnv* abcEnv = this->abcEnv();
    if (!pool || !abcEnv || !abcEnv->domainEnv() || !core->domainMgr())
        return nullptr;
    Traits* ctraits = pool->classTraitsAt(uint32_t(id));
    if (!ctraits || !ctraits->itraits())
        return nullptr;
    return classFromDefiningScript(abcEnv, ctraits);
}

ClassClosure* ExecToplevel::classFromDefiningScript(AbcEnv* abcEnv, Traits* ctraits)
{
    AvmCore* core = this->core();
    Traits* itraits = ctraits->itraits();
    const Multiname name(itraits->ns(), itraits->name());
    ScriptEnv* script = abcEnv->domainEnv()->findScriptEnv(*core->domainMgr(), abcEnv, name);
    if (!script || isAmbiguous(script))
        return nullptr;
    ScriptObject* global = runScriptOnce(script);
    const Binding binding = getBinding(global->traits(), &name);
    if (!isSlotBinding(binding))
        return nullptr;
    const Atom value = getSlotAtom(global, bindingIndex(binding));
    // Until the script has stored the class, the slot holds no object of its class side.
    if (!isObject(value) || atomPtr<ScriptObject>(value)->traits() != ctraits)
        return nullptr;
    return atomPtr<ClassClosure>(value);
}

// --- The execution side's lookups ---

Atom ExecToplevel::coerce(Atom value, Traits* type)
{
    return ovrik::coerceAtom(this, value, type);
}

Atom ExecToplevel::coerceAtom(Atom value, Traits* type)
{
    return ovrik::coerceAtom(this, value, type);
}

Atom ExecToplevel::callProperty(Atom receiver, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable)
{
    return callPropertyByBinding(this, receiver, name, argc, argv, vtable, getBinding(vtable->traits(), name));
}

uint32_t ExecToplevel::getBinding(Traits* traits, const Multiname* name)
{
    return ovrik::getBinding(this, traits, name);
}

Binding ExecToplevel::getBindingChecked(Traits* traits, const Multiname* name, Traits*& declarer)
{
    return ovrik::getBindingChecked(this, traits, name, declarer);
}

// --- Properties ---

Atom ExecToplevel::getProperty(Atom receiver, const Multiname* name, VTable* vtable)
{
    if (isNullOrUndefined(receiver))
        throwNullOrUndefined(receiver);
    const Binding binding = getBinding(vtable->traits(), name);
    switch (bindingKind(binding)) {
    case BindingKind::Method: {
        ClassClosure* closureClass = builtinClass(BuiltinClassId::MethodClosure);
        TARMO_ASSERT(closureClass);
        return MethodClosureClass::create(closureClass, methodEnvAt(vtable, bindingIndex(binding)), receiver)->atom();
    }
    case BindingKind::Var:
    case BindingKind::Const:
        return getSlotAtom(slotHolder(receiver), bindingIndex(binding));
    case BindingKind::Getter:
    case BindingKind::GetSet: {
        Atom argv[1] = {receiver};
        return methodEnvAt(vtable, getterIndex(binding))->invokeAtoms(0, argv);
    }
    case BindingKind::Setter:
        throwReferenceError(errors::kReadWriteOnly, name, vtable->traits());
    case BindingKind::None:
    case BindingKind::Unused:
        break;
    }
    return getDynamic(receiver, name, vtable);
}

Atom ExecToplevel::getDynamic(Atom receiver, const Multiname* name, VTable* vtable)
{
    // A primitive's properties are its class prototype's; primitive types are sealed.
    ScriptObject* object = objectOf(receiver);
    ScriptObject* holder = object ? object : primitivePrototype(receiver);
    const Atom value = holder->getMultinameProperty(name);
    if (!isUndefined(value))
        return value;
    // An object that can take properties answers undefined for one it lacks; a sealed
    // one only for a property that exists along its chain with that value.
    const bool sealed = !object || !object->traits()->needsHashtable();
    if (sealed && !holder->hasMultinameProperty(name))
        throwReferenceError(errors::kReadSealed, name, vtable->traits());
    return value;
}

void ExecToplevel::setProperty(Atom receiver, const Multiname* name, Atom value, VTable* vtable)
{
    setPropertyWithBinding(receiver, name, value, vtable, getBinding(vtable->traits(), name));
}

void ExecToplevel::setPropertyWithBinding(Atom receiver, const Multiname* name, Atom value, VTable* vtable,
                                          Binding binding)
{
    if (isNullOrUndefined(receiver))
        throwNullOrUndefined(receiver);
    switch (bindingKind(binding)) {
    case BindingKind::Method:
        throwReferenceError(errors::kAssignToMethod, name, vtable->traits());
    case BindingKind::Var:
        setSlotAtom(this, slotHolder(receiver), bindingIndex(binding), value);
        return;
    case BindingKind::Const:
    case BindingKind::Getter:
        throwReferenceError(errors::kWriteReadOnly, name, vtable->traits());
    case BindingKind::Setter:
    case BindingKind::GetSet: {
        Atom argv[2] = {receiver, value};
        methodEnvAt(vtable, setterIndex(binding))->invokeAtoms(1, argv);
        return;
    }
    case BindingKind::None:
    case BindingKind::Unused:
        break;
    }
    setDynamic(receiver, name, value, vtable);
}

void ExecToplevel::setDynamic(Atom receiver, const Multiname* name, Atom value, VTable* vtable)
{
    ScriptObject* object = objectOf(receiver);
    // A primitive takes no properties; an object refuses them itself when it is sealed.
    if (!object)
        throwReferenceError(errors::kWriteSealed, name, vtable->traits());
    object->setMultinameProperty(name, value);
}

bool ExecToplevel::hasProperty(Atom receiver, const Multiname* name, VTable* vtable)
{
    if (isNullOrUndefined(receiver))
        throwNullOrUndefined(receiver);
    if (getBinding(vtable->traits(), name) != kBindingNone)
        return true;
    ScriptObject* object = objectOf(receiver);
    return (object ? object : primitivePrototype(receiver))->hasMultinameProperty(name);
}

// --- Types of values ---

Traits* ExecToplevel::traitsOfAtom(Atom value)
{
    return ovrik::traitsOfAtom(this, value);
}

Traits* ExecToplevel::toClassITraits(Atom value)
{
    if (isNullOrUndefined(value))
        throwNullOrUndefined(value);
    const ScriptObject* object = objectOf(value);
    Traits* itraits = object && object->traits()->kind() == TraitsKind::Class ? object->traits()->itraits() : nullptr;
    if (!itraits)
        throwTypeError(errors::kNotAClass);
    return itraits;
}

// --- Helpers ---

void ExecToplevel::throwNullOrUndefined(Atom value)
{
    throwTypeError(isUndefined(value) ? errors::kUndefinedTerm : errors::kNullObject);
}

ScriptObject* ExecToplevel::primitivePrototype(Atom value)
{
    ScriptObject* prototype = classOfPrimitive(this, value)->prototypePtr();
    TARMO_ASSERT(prototype);
    return prototype;
}

} // namespace ovrik
