#include "vm/exec/glue/AotLateBound.h"

#include "vm/core/AvmCore.h"
#include "vm/core/Binding.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/StringTable.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/exec/MethodEnv.h"

#include <span>

namespace ovrik {
namespace {

// A Namespace's own properties: 1 "uri", 2 "prefix".
constexpr int32_t kNamespaceUri = 1;
constexpr int32_t kNamespacePrefix = 2;

// The object whose own properties an enumeration of `value` reads: the object itself or
// a primitive's class prototype (null when there is none). TypeError 1009 and 1010 for
// null and undefined.
ScriptObject* enumeratedObject(MethodEnv* env, Atom value)
{
    return glue::chainStart(env->toplevel(), value);
}

// Whether `name` is in the public namespace with the empty URI: a single such namespace,
// or a set marked as holding one.
bool inPublicNamespace(const Multiname* name)
{
    if (name->isNsset())
        return name->getNsset() && name->getNsset()->containsAnyPublicNamespace();
    return !name->isRuntimeNamespace() && name->getNamespace() && name->getNamespace()->isPublic();
}

// Records the instance type of `result`, a Vector specialisation of `typeArgument`, in
// each installed module table: in the first row for that element type, when its word is
// still empty.
void recordSpecialisation(Toplevel* toplevel, Atom factory, Atom result, Atom typeArgument)
{
    ClassClosure* classClass = toplevel->classClass();
    ClassClosure* vectorClass = toplevel->vectorClass();
    if (!classClass || !vectorClass || !isObject(result))
        return;
    auto* specialised = atomPtr<ClassClosure>(result);
    auto* factoryObject = atomPtr<ScriptObject>(factory);
    if (!specialised->traits()->isSubtypeOf(classClass->ivtable()->traits()) ||
        !factoryObject->traits()->isSubtypeOf(vectorClass->traits()))
        return;
    Traits* element = nullptr;
    if (!isNullOrUndefined(typeArgument)) {
        if (!isObject(typeArgument))
            return;
        ScriptObject* argument = atomPtr<ScriptObject>(typeArgument);
        if (!argument->traits()->isSubtypeOf(classClass->ivtable()->traits()))
            return;
        element = atomPtr<ClassClosure>(typeArgument)->ivtable()->traits();
    }
    for (const AotModuleInfo* module : installedVectorSpecialisations()) {
        const std::span<AotVectorSpecialisation> rows(module->vectorSpecialisations,
                                                      module->vectorSpecialisationCount);
        for (AotVectorSpecialisation& row : rows) {
            const bool matches = element ? row.elementCell && *row.elementCell == element : !row.elementCell;
            if (!matches)
                continue;
            if (!row.specialised)
                row.specialised = specialised->ivtable()->traits();
            break;
        }
    }
}

} // namespace

// --- Enumeration ---

int32_t MethodEnv::hasnext2(Atom* object, int32_t* index)
{
    int32_t at = *index;
    if (at < 0)
        return 0;
    Atom value = *object;
    if (isNullOrUndefined(value)) {
        *index = 0;
        *object = nullObjectAtom;
        return 0;
    }
    Toplevel* top = toplevel();
    int32_t next = 0;
    ScriptObject* chain = nullptr;
    if (isNamespace(value)) {
        next = at == 0 || at == kNamespaceUri ? at + 1 : 0;
        ClassClosure* namespaceClass = top->namespaceClass();
        chain = namespaceClass ? namespaceClass->prototypePtr() : nullptr;
    } else if (isObject(value)) {
        ScriptObject* self = atomPtr<ScriptObject>(value);
        next = self->nextNameIndex(at);
        chain = self->getDelegate();
    } else if (ScriptObject* prototype = glue::primitivePrototype(top, value)) {
        next = prototype->nextNameIndex(at);
        chain = prototype->getDelegate();
    }
    // The loop goes on along the prototype chain once the object's own are done.
    while (next == 0 && chain) {
        value = chain->atom();
        next = chain->nextNameIndex(0);
        chain = chain->getDelegate();
    }
    *index = next;
    *object = next != 0 ? value : nullObjectAtom;
    return next != 0 ? 1 : 0;
}

int32_t aotHasNext2(MethodEnv* env, Atom object, int32_t index, int32_t* indexOut, Atom* objectOut)
{
    // The index travels as an int atom would and comes back by ToInt32.
    int32_t at = AvmCore::toInt32(aotIntToAtom(env->core(), index));
    Atom current = object;
    const int32_t more = env->hasnext2(&current, &at);
    *indexOut = at;
    *objectOut = current;
    return more != 0 ? 1 : 0;
}

Atom aotNextName(MethodEnv* env, Atom object, int32_t index)
{
    if (index <= 0)
        return nullStringAtom;
    if (isNamespace(object)) {
        const CoreStrings& strings = env->core()->constants();
        return index == kNamespaceUri      ? stringAtom(strings.uri)
               : index == kNamespacePrefix ? stringAtom(strings.prefix)
                                           : nullStringAtom;
    }
    ScriptObject* holder = enumeratedObject(env, object);
    return holder ? holder->nextName(index) : undefinedAtom;
}

Atom aotNextValue(MethodEnv* env, Atom object, int32_t index)
{
    if (index <= 0)
        return undefinedAtom;
    if (isNamespace(object)) {
        const Namespace* ns = atomPtr<Namespace>(object);
        return index == kNamespaceUri ? stringAtom(ns->getURI()) : index == kNamespacePrefix ? ns->getPrefix() : undefinedAtom;
    }
    ScriptObject* holder = enumeratedObject(env, object);
    return holder ? holder->nextValue(index) : undefinedAtom;
}

// --- Type application ---

Atom aotApplyTypeAtom(MethodEnv* env, Atom factory, Atom typeArgument)
{
    return aotApplyTypeAtom(env->toplevel(), factory, typeArgument);
}

Atom aotApplyTypeAtom(Toplevel* toplevel, Atom factory, Atom typeArgument)
{
    // An untagged word is an object pointer too.
    const bool object = (atomKind(factory) == kObjectType || atomKind(factory) == AtomKind(0)) &&
                        atomPtrBits(factory) != 0;
    if (!object)
        toplevel->throwTypeError(errors::kNotParameterized);
    factory = atomPtrBits(factory) | kObjectType;
    Atom argv[1] = {typeArgument};
    const Atom result = atomPtr<ScriptObject>(factory)->applyTypeArgs(1, argv);
    recordSpecialisation(toplevel, factory, result, typeArgument);
    return result;
}

// --- Interface calls ---

void aotThrowInterfaceMethodMissing(MethodEnv* env)
{
    env->toplevel()->throwTypeErrorWithName(errors::kNotAFunction, "value");
}

// --- Delete and descendants ---

Atom MethodEnv::deleteProperty(Atom object, const Multiname* name)
{
    Toplevel* top = toplevel();
    Traits* traits = top->toTraits(object);
    if (!isObject(object))
        top->throwReferenceError(errors::kDeleteSealed, name, traits);
    const Binding binding = top->getBinding(traits, name);
    if (binding != kBindingNone) {
        // Declared properties stay; only an XML value's methods leave its public names
        // (its child elements) to the object.
        const bool xml = traits->builtinType() == BuiltinType::XML || traits->builtinType() == BuiltinType::XMLList;
        if (!isMethodBinding(binding) || !xml || !inPublicNamespace(name))
            return falseAtom;
    }
    return booleanAtom(atomPtr<ScriptObject>(object)->deleteMultinameProperty(name));
}

Atom MethodEnv::getDescendants(Atom object, const Multiname* name)
{
    if (isObject(object))
        return atomPtr<ScriptObject>(object)->getDescendants(name);
    Toplevel* top = toplevel();
    if (isNullOrUndefined(object))
        aotThrowNullOrUndefinedError(top, object);
    top->throwTypeError(errors::kDescendantsNotSupported, core()->traitsToErrorString(top->toTraits(object)));
}

} // namespace ovrik
