#include "vm/abc/DomainManager.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/Domain.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/AvmCore.h"
#include "vm/core/Multiname.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/Traits.h"

namespace ovrik {
namespace {

// The definition a name finds over its namespaces: null when none does, the ambiguity
// mark when two find different ones. Only a plain name (no runtime part, not an
// attribute) with a local name can find anything.
template <class T, class Find>
T* findOverNamespaces(const Multiname& name, Find&& find)
{
    if (!name.getName() || name.isRuntimeName() || name.isRuntimeNamespace() || name.isAttr())
        return nullptr;
    T* found = nullptr;
    for (uint32_t i = 0; i < name.namespaceCount(); ++i) {
        Namespace* ns = name.namespaceAt(i);
        T* definition = ns ? find(ns) : nullptr;
        if (!definition)
            continue;
        if (found && definition != found)
            return ambiguous<T>();
        found = definition;
    }
    return found;
}

} // namespace

// --- Lookups -------------------------------------------------------------------------

Traits* DomainManager::lookupName(const Domain* domain, const String* name, const Namespace* ns) const
{
    if (!domain)
        return nullptr;
    for (uint32_t depth = 0; depth <= domain->depth(); ++depth) {
        if (Traits* type = domain->chainAt(depth)->namedType(name, ns))
            return type;
    }
    return nullptr;
}

MethodInfo* DomainManager::lookupScriptName(const Domain* domain, const String* name, const Namespace* ns) const
{
    if (!domain)
        return nullptr;
    for (uint32_t depth = 0; depth <= domain->depth(); ++depth) {
        if (MethodInfo* init = domain->chainAt(depth)->namedScript(name, ns))
            return init;
    }
    return nullptr;
}

Traits* DomainManager::findType(PoolObject& pool, const Multiname& name)
{
    String* local = name.getName();
    return findOverNamespaces<Traits>(name, [&](Namespace* ns) { return findTypeIn(pool, local, ns); });
}

Traits* DomainManager::findTypeIn(PoolObject& pool, String* name, Namespace* ns)
{
    if (Traits* cached = pool.cachedType(name, ns))
        return cached;
    Traits* type = lookupName(pool.domain(), name, ns);
    if (!type)
        type = pool.namedType(name, ns);
    if (type)
        pool.cacheType(name, ns, type);
    return type;
}

MethodInfo* DomainManager::findScript(PoolObject* pool, const Multiname& name)
{
    const Domain* domain = pool->domain();
    String* local = name.getName();
    return findOverNamespaces<MethodInfo>(name, [&](Namespace* ns) { return lookupScriptName(domain, local, ns); });
}

MethodInfo* DomainManager::findScriptFor(AbcEnv* abcEnv, const Multiname& name)
{
    return findScript(abcEnv->pool(), name);
}

// --- Definitions -----------------------------------------------------------------------

void DomainManager::addNamedType(PoolObject& pool, String* name, Namespace* ns, Traits* type)
{
    if (pool.cachedType(name, ns) || lookupName(pool.domain(), name, ns) || pool.namedType(name, ns))
        return;
    pool.enterNamedType(name, ns, type);
}

void DomainManager::addNamedScript(PoolObject& pool, String* name, Namespace* ns, MethodInfo* scriptInit)
{
    Domain* domain = pool.domain();
    TARMO_ASSERT(domain);
    if (!lookupScriptName(domain, name, ns))
        domain->addNamedScript(name, ns, scriptInit);
}

void DomainManager::addDomainType(PoolObject& pool, String* name, Namespace* ns, Traits* type)
{
    Domain* domain = pool.domain();
    TARMO_ASSERT(domain);
    if (!lookupName(domain, name, ns))
        domain->addNamedType(name, ns, type);
}

// --- The rest of the type system --------------------------------------------------------

Traits* DomainManager::findNamedType(PoolObject& pool, uint32_t index, VerifyErrorThrower* thrower)
{
    MultinameRecord record;
    pool.parseMultiname(index, record);
    if (!record.name || record.isRuntime() || record.isAttribute())
        return nullptr;
    if (record.isNamespaceSet() && record.namespaceSetIndex == 0)
        return nullptr;
    Multiname name;
    pool.makeMultiname(index, name);
    Traits* type = findType(pool, name);
    if (!isAmbiguous(type))
        return type;
    if (thrower)
        thrower->throwAmbiguousName(pool.printMultiname(index));
    return nullptr;
}

Traits* DomainManager::builtinType(uint8_t builtinTypeByte) const
{
    const BuiltinTypeTable* table = m_core->builtinTypes();
    return table ? table->type(BuiltinType(builtinTypeByte)) : nullptr;
}

// Vector is the one type that takes a parameter; its specialisations for int, uint and
// Number are types of their own. Any other parameter T gets a type "Vector.<T>" of its
// own, derived from the one for objects (so that a test can tell Vector.<A> from
// Vector.<B> while both are a Vector.<*>), made once and then found by its name.
Traits* DomainManager::applyTypeParameter(Traits* base, Traits* parameter, VerifyErrorThrower* thrower)
{
    if (!base || base != builtinType(builtin_type::kVector))
        return nullptr;
    switch (parameter ? parameter->builtinType() : BuiltinType::Any) {
    case BuiltinType::Int: return builtinType(uint8_t(BuiltinType::VectorInt));
    case BuiltinType::Uint: return builtinType(uint8_t(BuiltinType::VectorUint));
    case BuiltinType::Number: return builtinType(uint8_t(BuiltinType::VectorDouble));
    case BuiltinType::Any: return builtinType(uint8_t(BuiltinType::VectorObject));
    default: break;
    }
    Traits* objects = builtinType(uint8_t(BuiltinType::VectorObject));
    PoolObject* pool = parameter->pool();
    if (!objects || !pool)
        return objects;
    String* name = m_core->internString(m_core->concatStrings(
        m_core->concatStrings(m_core->newStringLatin1("Vector.<"), parameter->formatClassName()),
        m_core->newStringLatin1(">")));
    Namespace* ns = base->ns();
    if (Traits* existing = findTypeIn(*pool, name, ns))
        return existing;

    Traits* type = newTraits(m_core, objects->pool(), objects, objects->m_sizeofInstance, objects->m_slotOffset,
                             nullptr, TraitsKind::RunTime);
    type->m_flags |= objects->m_flags & kTraitsDynamic;
    type->m_ns = ns;
    type->m_name = name;
    getTraitsBindings(*type, thrower, false);
    if (pool->domain())
        addDomainType(*pool, name, ns, type);
    else
        pool->enterNamedType(name, ns, type);
    return type;
}

uint8_t DomainManager::builtinTypeOf(const Traits* type) const
{
    return !type || type->builtinType() == BuiltinType::None ? builtin_type::kNotBuiltin : uint8_t(type->builtinType());
}

uint8_t DomainManager::kindOf(const Traits* type) const
{
    return uint8_t(type->kind());
}

String* DomainManager::printableNameOf(const Traits* type)
{
    StringBuffer text;
    type->print(text);
    return m_core->newStringUTF8(text.c_str(), int32_t(text.length()));
}

MethodInfo* DomainManager::initialiserOf(const Traits* type) const
{
    return type->init();
}

} // namespace ovrik
