#include "vm/exec/glue/AotPropertyAccess.h"

#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitNames.h"
#include "vm/core/AvmCore.h"
#include "vm/core/Binding.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/QNameObject.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ExecToplevel.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/MethodEnv.h"

#include "platform/Assert.h"

#include <optional>

namespace ovrik {
namespace {

ExecToplevel* execOf(Toplevel* toplevel) { return static_cast<ExecToplevel*>(toplevel); }

Atom objectAtom(const ScriptObject* o) { return reinterpret_cast<Atom>(o) | kObjectType; }

// `receiver.name = value` through the binding of `name` in the table's type.
void setThroughBinding(Toplevel* toplevel, Atom receiver, const Multiname* name, Atom value, VTable* vtable)
{
    const Binding binding = getBinding(toplevel, vtable->traits(), name);
    execOf(toplevel)->setPropertyWithBinding(receiver, name, value, vtable, binding);
}

// A runtime name in the public namespace of the running method's pool: what a routine
// whose static record was left empty uses.
Multiname defaultTemplate(MethodEnv* env)
{
    Multiname name(publicNamespaceFor(*env->method()->pool()), nullptr);
    name.setFlags(name.flags() | Multiname::kRuntimeName);
    return name;
}

// The template copy named by the String `name` (not null), interned.
Multiname namedCopy(MethodEnv* env, const Multiname* templ, String* name)
{
    Multiname copy = *templ;
    copy.setName(env->core()->internString(name));
    copy.setFlags(copy.flags() & ~Multiname::kRuntimeName);
    return copy;
}

// The interned string form of a name atom: objects and namespaces through their
// conversion to String.
String* internedStringOf(AvmCore* core, Atom name)
{
    if (isObject(name) || isNamespace(name))
        return core->internString(core->atomToString(name));
    return core->internAtom(name);
}

// A QName object's traits are the core's QName type.
bool isQName(MethodEnv* env, Atom name)
{
    if (!isObject(name))
        return false;
    const BuiltinTypeTable* types = env->core()->builtinTypes();
    return types && atomPtr<ScriptObject>(name)->traits() == types->type(BuiltinType::QName);
}

// The template copy named by the atom `name`: a QName's own name (an attribute name when
// `keepAttribute` and the template is one), else the interned string form of the atom.
Multiname atomNamedCopy(MethodEnv* env, const Multiname* templ, Atom name, bool keepAttribute)
{
    if (isQName(env, name)) {
        Multiname copy = atomPtr<QNameObject>(name)->getMultiname();
        if (keepAttribute && templ->isAttr())
            copy.setAttr(true);
        return copy;
    }
    Multiname copy = *templ;
    copy.setName(internedStringOf(env->core(), name));
    copy.setFlags(copy.flags() & ~Multiname::kRuntimeName);
    return copy;
}

// Whether the receiver's type holds its property table through a pointer, which takes
// runtime names as atoms.
bool takesAtomNames(const Multiname* templ, Atom receiver)
{
    return !templ->isRuntimeNamespace() && isObject(receiver) &&
           atomPtr<ScriptObject>(receiver)->traits()->isTableThroughPointer();
}


} // namespace

AotStaticTemplates& aotStaticTemplates()
{
    static AotStaticTemplates templates;
    return templates;
}

const Multiname* aotStaticTemplate(const Multiname* bound, Multiname& fallback, MethodEnv* env)
{
    if (bound)
        return bound;
    fallback = defaultTemplate(env);
    return &fallback;
}

std::optional<int32_t> aotIntegralIndex(Atom name)
{
    if (isInteger(name))
        return atomGetInt(name);
    if (!isDouble(name))
        return std::nullopt;
    const double d = atomGetDouble(name);
    if (!(d >= -2147483648.0 && d < 2147483648.0) || double(int32_t(d)) != d)
        return std::nullopt;
    return int32_t(d);
}

Atom aotGetPropertyNamedBy(MethodEnv* env, const Multiname* templ, Atom name, Atom receiver)
{
    Toplevel* toplevel = env->toplevel();
    VTable* vtable = aotReceiverVTable(toplevel, receiver);
    const Multiname copy = atomNamedCopy(env, templ, name, false);
    return execOf(toplevel)->getProperty(receiver, &copy, vtable);
}

void aotSetPropertyNamedBy(MethodEnv* env, const Multiname* templ, Atom name, Atom receiver, Atom value)
{
    Toplevel* toplevel = env->toplevel();
    VTable* vtable = aotReceiverVTable(toplevel, receiver);
    const Multiname copy = atomNamedCopy(env, templ, name, false);
    setThroughBinding(toplevel, receiver, &copy, value, vtable);
}

// --- Fixed names ---

Atom aotGetPropertyOnAtom(Toplevel* toplevel, const Multiname* name, Atom receiver)
{
    VTable* vtable = aotReceiverVTable(toplevel, receiver);
    return execOf(toplevel)->getProperty(receiver, name, vtable);
}

int32_t aotGetPropertyOnAtomInt(Toplevel* toplevel, const Multiname* name, Atom receiver)
{
    const Atom value = aotGetPropertyOnAtom(toplevel, name, receiver);
    if (isInteger(value))
        return atomGetInt(value);
    if (isDouble(value))
        return AvmCore::doubleToInt32(atomGetDouble(value));
    return AvmCore::toInt32(value);
}

void aotSetPropertyOnAtom(Toplevel* toplevel, const Multiname* name, Atom receiver, Atom value)
{
    setThroughBinding(toplevel, receiver, name, value, aotReceiverVTable(toplevel, receiver));
}

void aotSetPropertyOnAtomString(Toplevel* toplevel, const Multiname* name, Atom receiver, String* value)
{
    aotSetPropertyOnAtom(toplevel, name, receiver, stringAtom(value));
}

void aotSetPropertyOnAtomObject(Toplevel* toplevel, const Multiname* name, Atom receiver, ScriptObject* value)
{
    aotSetPropertyOnAtom(toplevel, name, receiver, objectAtom(value));
}

void aotInitProperty(MethodEnv* env, Atom receiver, const Multiname* name, Atom value, VTable* vtable)
{
    Toplevel* toplevel = env->toplevel();
    Traits* declarer = nullptr;
    Binding binding = getBindingChecked(toplevel, vtable->traits(), name, declarer);
    if (bindingKind(binding) == BindingKind::Const) {
        // Only the declaring type's initialiser may fill a constant, and only as this
        // one store: the binding stays constant for every later write.
        if (!declarer || env->method() != declarer->init())
            toplevel->throwReferenceError(errors::kWriteReadOnly, name, vtable->traits());
        binding = makeBinding(BindingKind::Var, bindingIndex(binding));
    }
    execOf(toplevel)->setPropertyWithBinding(receiver, name, value, vtable, binding);
}

void aotInitPropertyObjects(MethodEnv* env, const Multiname* name, ScriptObject* receiver, ScriptObject* value)
{
    if (!receiver)
        aotThrowNullObjectError(env->toplevel());
    aotInitProperty(env, receiver->atom(), name, objectAtom(value), receiver->vtable());
}

// --- Runtime names given as Strings ---

namespace {

Atom getByString(MethodEnv* env, const Multiname* templ, String* name, Atom receiver, VTable* vtable)
{
    if (!name)
        return aotGetPropertyByAtomName(env, receiver, templ, vtable, nullStringAtom);
    const Multiname copy = namedCopy(env, templ, name);
    return execOf(env->toplevel())->getProperty(receiver, &copy, vtable);
}

void setByString(MethodEnv* env, const Multiname* templ, String* name, Atom receiver, VTable* vtable, Atom value)
{
    if (!name) {
        aotSetIndexByAtom(env, receiver, templ, value, vtable, nullStringAtom);
        return;
    }
    const Multiname copy = namedCopy(env, templ, name);
    setThroughBinding(env->toplevel(), receiver, &copy, value, vtable);
}

ScriptObject* nonNull(MethodEnv* env, ScriptObject* receiver)
{
    if (!receiver)
        aotThrowNullObjectError(env->toplevel());
    return receiver;
}

} // namespace

Atom aotGetPropertyRuntimeName(MethodEnv* env, const Multiname* templ, String* name, Atom receiver)
{
    VTable* vtable = aotReceiverVTable(env->toplevel(), receiver);
    return getByString(env, templ, name, receiver, vtable);
}

Atom aotGetPropertyRuntimeNameStatic(MethodEnv* env, String* name, Atom receiver)
{
    Multiname fallback;
    return aotGetPropertyRuntimeName(env, aotStaticTemplate(aotStaticTemplates().runtimeName, fallback, env), name,
                                     receiver);
}

Atom aotGetPropertyRuntimeNameOnObject(MethodEnv* env, const Multiname* templ, String* name, ScriptObject* receiver)
{
    TARMO_ASSERT(receiver);
    return getByString(env, templ, name, receiver->atom(), receiver->vtable());
}

Atom aotGetPropertyRuntimeNameObject(MethodEnv* env, const Multiname* templ, String* name, ScriptObject* receiver)
{
    nonNull(env, receiver);
    return getByString(env, templ, name, receiver->atom(), receiver->vtable());
}

void aotSetPropertyRuntimeName(MethodEnv* env, const Multiname* templ, String* name, Atom receiver, Atom value)
{
    VTable* vtable = aotReceiverVTable(env->toplevel(), receiver);
    setByString(env, templ, name, receiver, vtable, value);
}

void aotSetPropertyRuntimeNameString(MethodEnv* env, String* name, Atom receiver, String* value)
{
    Multiname fallback;
    aotSetPropertyRuntimeName(env, aotStaticTemplate(aotStaticTemplates().runtimeNameString, fallback, env), name,
                              receiver, stringAtom(value));
}

void aotSetPropertyRuntimeNameStringB(MethodEnv* env, String* name, Atom receiver, String* value)
{
    Multiname fallback;
    aotSetPropertyRuntimeName(env, aotStaticTemplate(aotStaticTemplates().runtimeNameStringB, fallback, env), name,
                              receiver, stringAtom(value));
}

void aotSetPropertyRuntimeNameObjectValue(MethodEnv* env, const Multiname* templ, String* name, Atom receiver,
                                          ScriptObject* value)
{
    aotSetPropertyRuntimeName(env, templ, name, receiver, objectAtom(value));
}

void aotSetPropertyRuntimeNameOnObject(MethodEnv* env, const Multiname* templ, String* name,
                                       ScriptObject* receiver, String* value)
{
    TARMO_ASSERT(receiver);
    setByString(env, templ, name, receiver->atom(), receiver->vtable(), stringAtom(value));
}

void aotSetPropertyRuntimeNameFunction(MethodEnv* env, String* name, ScriptObject* receiver, FunctionObject* value)
{
    nonNull(env, receiver);
    Multiname fallback;
    setByString(env, aotStaticTemplate(aotStaticTemplates().runtimeNameFunction, fallback, env), name,
                receiver->atom(), receiver->vtable(), objectAtom(value));
}

// --- Runtime names given as atoms ---

Atom aotGetPropertyByAtomName(MethodEnv* env, Atom receiver, const Multiname* templ, VTable* vtable, Atom name)
{
    if (const std::optional<int32_t> index = aotIntegralIndex(name))
        return env->getIntProperty(receiver, *index);
    if (!isQName(env, name) && takesAtomNames(templ, receiver))
        return atomPtr<ScriptObject>(receiver)->getAtomProperty(name);
    const Multiname copy = atomNamedCopy(env, templ, name, false);
    return execOf(env->toplevel())->getProperty(receiver, &copy, vtable);
}

void aotSetIndexByAtom(MethodEnv* env, Atom receiver, const Multiname* templ, Atom value, VTable* vtable, Atom name)
{
    if (isInteger(name)) {
        env->setIntProperty(receiver, atomGetInt(name), value);
        return;
    }
    if (isDouble(name)) {
        const double d = atomGetDouble(name);
        if (d >= 0 && d <= 4294967295.0 && double(uint32_t(d)) == d) {
            env->setUintProperty(receiver, uint32_t(d), value);
            return;
        }
        if (const std::optional<int32_t> index = aotIntegralIndex(name)) {
            env->setIntProperty(receiver, *index, value);
            return;
        }
    }
    if (!isQName(env, name) && takesAtomNames(templ, receiver)) {
        atomPtr<ScriptObject>(receiver)->setAtomProperty(name, value);
        return;
    }
    const Multiname copy = atomNamedCopy(env, templ, name, false);
    setThroughBinding(env->toplevel(), receiver, &copy, value, vtable);
}

Atom aotGetIndexByAtom(MethodEnv* env, const Multiname* templ, Atom name, Atom receiver)
{
    if (isObject(receiver)) {
        const std::optional<int32_t> index = aotIntegralIndex(name);
        if (index && *index >= 0)
            return atomPtr<ScriptObject>(receiver)->getUintProperty(uint32_t(*index));
        if (isObject(name) && takesAtomNames(templ, receiver))
            return aotGetPropertyByAtomName(env, receiver, templ, atomPtr<ScriptObject>(receiver)->vtable(), name);
    }
    Toplevel* toplevel = env->toplevel();
    VTable* vtable = aotReceiverVTable(toplevel, receiver);
    const Multiname copy = atomNamedCopy(env, templ, name, true);
    return execOf(toplevel)->getProperty(receiver, &copy, vtable);
}

void aotSetIndexByAtomEntry(MethodEnv* env, const Multiname* templ, Atom name, Atom receiver, Atom value)
{
    if (isObject(receiver)) {
        const std::optional<int32_t> index = aotIntegralIndex(name);
        if (index && *index >= 0) {
            atomPtr<ScriptObject>(receiver)->setUintProperty(uint32_t(*index), value);
            return;
        }
        if (isObject(name) && takesAtomNames(templ, receiver)) {
            aotSetIndexByAtom(env, receiver, templ, value, atomPtr<ScriptObject>(receiver)->vtable(), name);
            return;
        }
    }
    Toplevel* toplevel = env->toplevel();
    VTable* vtable = aotReceiverVTable(toplevel, receiver);
    const Multiname copy = atomNamedCopy(env, templ, name, true);
    setThroughBinding(toplevel, receiver, &copy, value, vtable);
}

void aotSetPropertyByObjectName(MethodEnv* env, ScriptObject* name, Atom receiver, ScriptObject* value)
{
    Multiname fallback;
    aotSetIndexByAtomEntry(env, aotStaticTemplate(aotStaticTemplates().objectName, fallback, env), objectAtom(name),
                           receiver, objectAtom(value));
}

// --- Runtime namespaces ---

Atom aotGetPropertyRuntimeNamespace(MethodEnv* env, const Multiname* templ, Namespace* ns, ScriptObject* receiver)
{
    Toplevel* toplevel = env->toplevel();
    if (!ns)
        toplevel->throwTypeError(errors::kIllegalNamespaceValue);
    if (!receiver)
        aotThrowNullObjectError(toplevel);
    Multiname copy = *templ;
    copy.setNamespace(env->core()->internNamespace(ns));
    copy.setFlags(copy.flags() & ~(Multiname::kRuntimeNamespace | Multiname::kNamespaceSet));
    return execOf(toplevel)->getProperty(receiver->atom(), &copy, receiver->vtable());
}

Atom aotGetPropertyRuntimeNamespaceStatic(MethodEnv* env, Namespace* ns, ScriptObject* receiver)
{
    const Multiname* templ = aotStaticTemplates().runtimeNamespace;
    if (!templ)
        TARMO_FATAL("aotGetPropertyRuntimeNamespaceStatic: its static name record was never filled");
    return aotGetPropertyRuntimeNamespace(env, templ, ns, receiver);
}

} // namespace ovrik
