// Names compiled code cannot resolve ahead of time: findproperty and findpropstrict
// along the scope chain, and the definitions of the domain.
//
// Scopes whose types are known are searched by their types' bindings only; the dynamic
// prototype walk is for with-scopes, the global object and primitive values.
#include "vm/exec/MethodEnv.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/DomainManager.h"
#include "vm/core/AvmCore.h"
#include "vm/core/Binding.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/ScriptInit.h"
#include "vm/exec/glue/AotLateBound.h"
#include "vm/exec/glue/AotValues.h"
#include "vm/exec/glue/ScriptGlobals.h"

namespace ovrik {
namespace {

// A lookup answer that names a scope: an atom above undefined.
constexpr bool names(Atom answer) { return answer > undefinedAtom; }

bool bindsName(Toplevel* toplevel, Traits* traits, const Multiname* name)
{
    return traits && toplevel->getBinding(traits, name) != kBindingNone;
}

// The object of `chain` (an object or prototype chain) that has `name` dynamically.
bool chainHas(ScriptObject* chain, const Multiname* name)
{
    for (; chain; chain = chain->getDelegate()) {
        if (chain->hasMultinameProperty(name))
            return true;
    }
    return false;
}

} // namespace

ScriptObject* glue::primitivePrototype(Toplevel* toplevel, Atom value)
{
    BuiltinClassId id;
    switch (atomKind(value)) {
    case kStringType: id = BuiltinClassId::String; break;
    case kNamespaceType: id = BuiltinClassId::Namespace; break;
    case kBooleanType: id = BuiltinClassId::Boolean; break;
    case kIntptrType:
    case kDoubleType: id = BuiltinClassId::Number; break;
    default: return nullptr;
    }
    ClassClosure* cls = toplevel->builtinClassIfMade(id);
    return cls ? cls->prototypePtr() : nullptr;
}

ScriptObject* glue::chainStart(Toplevel* toplevel, Atom value)
{
    if (isNullOrUndefined(value))
        aotThrowNullOrUndefinedError(toplevel, value);
    return isObject(value) ? atomPtr<ScriptObject>(value) : primitivePrototype(toplevel, value);
}

Atom MethodEnv::hasPropertyInChain(Atom atom, const Multiname* name)
{
    Toplevel* top = toplevel();
    if (isObject(atom)) {
        for (ScriptObject* object = atomPtr<ScriptObject>(atom); object; object = object->getDelegate()) {
            if (bindsName(top, object->traits(), name) || object->hasMultinameProperty(name))
                return atom;
        }
        return nullObjectAtom;
    }
    // toTraits raises 1009 and 1010 for null and undefined.
    if (bindsName(top, top->toTraits(atom), name))
        return atom;
    for (ScriptObject* object = glue::primitivePrototype(top, atom); object; object = object->getDelegate()) {
        if (bindsName(top, object->traits(), name) || object->hasMultinameProperty(name))
            return atom;
    }
    return nullObjectAtom;
}

Atom MethodEnv::findGlobalProperty(Atom global, const Multiname* name)
{
    if (name->isAnyName())
        return nullObjectAtom;
    if (!name->isNsset() && !name->isRuntimeNamespace() && !name->getNamespace())
        return nullObjectAtom;

    Toplevel* top = toplevel();
    AbcEnv* abcEnv = scope()->abcEnv();
    DomainManager* lookup = core()->domainMgr();
    if (abcEnv && abcEnv->domainEnv() && lookup) {
        ScriptEnv* script = abcEnv->domainEnv()->findScriptEnv(*lookup, abcEnv, *name);
        if (isAmbiguous(script))
            top->throwReferenceErrorWithName(errors::kAmbiguousBinding, name);
        if (script)
            return runScriptOnce(script)->atom();
    }
    return chainHas(glue::chainStart(top, global), name) ? global : nullObjectAtom;
}

Atom MethodEnv::findProperty(const ScopeChain* outer, const Atom* base, int32_t depth, const Multiname* name,
                             bool strict, const Atom* withBase)
{
    Toplevel* top = toplevel();
    const ScopeTypeChain* outerTypes = outer ? outer->scopeTraits() : nullptr;
    const int32_t outerCount = outerTypes ? outerTypes->size() : 0;

    // The local with-scopes and every entry above the first of them, by their chains.
    const Atom* typed = base + depth;
    if (withBase) {
        for (const Atom* entry = base + depth - 1; entry >= withBase; --entry) {
            const Atom found = hasPropertyInChain(*entry, name);
            if (names(found))
                return found;
        }
        typed = withBase;
    }
    // The local entries below, by their types' bindings; the bottom one's type is the
    // one the outer chain records after its own entries, when it records one.
    for (const Atom* entry = typed - 1; entry > base; --entry) {
        if (bindsName(top, top->toTraits(*entry), name))
            return *entry;
    }
    if (typed > base && outerCount > 0) {
        Traits* bottom = outerTypes->fullSize() > outerCount ? outerTypes->scopeTraits(outerCount)
                                                              : top->toTraits(*base);
        if (bindsName(top, bottom, name))
            return *base;
    }
    // The outer chain, innermost first; its outermost entry is the global object.
    for (int32_t i = outerCount - 1; i > 0; --i) {
        const Atom value = outer->scope(i);
        if (outerTypes->isWithScope(i)) {
            const Atom found = hasPropertyInChain(value, name);
            if (names(found))
                return found;
        } else if (bindsName(top, outerTypes->scopeTraits(i), name)) {
            return value;
        }
    }

    if (!name->isAttr()) {
        const Atom global = outerCount > 0 ? outer->scope(0) : depth > 0 ? *base : undefinedAtom;
        const Atom found = findGlobalProperty(global, name);
        if (found > undefinedAtom)
            return found;
        if (!strict)
            return global;
    } else if (!strict) {
        return undefinedAtom;
    }
    top->throwReferenceErrorWithName(errors::kUndefinedVariable, name);
}

} // namespace ovrik
