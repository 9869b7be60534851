// The domain side of the type system for the tests: one domain over every block read,
// whose named types and scripts are kept in maps, and the core's table of built-in
// types. Lookups go through the domain first, then the pool's own named types, as the
// domain manager's do.
#pragma once

#include "vm/abc/AbcTypeSystem.h"
#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/Traits.h"
#include "vm/core/AvmCore.h"
#include "vm/core/Namespace.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/String.h"

#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace ovrik::test {

class TestDomain final : public AbcTypeSystem {
public:
    TestDomain() = default;
    explicit TestDomain(AvmCore* core)
        : m_core(core)
    {
    }
    void setCore(AvmCore* core) { m_core = core; }

    // A name as the domain matches it: the local name and the namespace's URI and kind,
    // whatever API versions the namespace carries; a private namespace only matches
    // itself.
    using Key = std::tuple<const String*, const void*, NamespaceKind>;
    static Key keyOf(const String* name, const Namespace* ns)
    {
        if (!ns)
            return {name, nullptr, NamespaceKind::Public};
        const void* uri = ns->getKind() == NamespaceKind::Private ? static_cast<const void*>(ns) : ns->getURI();
        return {name, uri, ns->getKind()};
    }

    void define(String* name, Namespace* ns, Traits* type) { m_types[keyOf(name, ns)] = type; }
    Traits* domainType(const String* name, const Namespace* ns) const
    {
        auto it = m_types.find(keyOf(name, ns));
        return it == m_types.end() ? nullptr : it->second;
    }
    // The scripts registered under a name, in registration order.
    std::vector<MethodInfo*> scriptsNamed(const String* name, const Namespace* ns) const
    {
        auto it = m_scripts.find(keyOf(name, ns));
        return it == m_scripts.end() ? std::vector<MethodInfo*>{} : it->second;
    }
    const std::map<Key, std::vector<MethodInfo*>>& scripts() const { return m_scripts; }

    Traits* findNamedType(PoolObject& pool, uint32_t index, VerifyErrorThrower*) override
    {
        MultinameRecord name;
        pool.parseMultiname(index, name);
        if (!name.name || name.isRuntime() || name.isAttribute())
            return nullptr;
        if (!name.isNamespaceSet())
            return lookup(pool, name.name, pool.getNamespace(name.namespaceIndex));
        if (name.namespaceSetIndex == 0)
            return nullptr;
        NamespaceSet* set = pool.getNamespaceSet(name.namespaceSetIndex);
        for (uint32_t i = 0; i < set->count(); ++i) {
            if (Traits* t = lookup(pool, name.name, set->namespaceAt(i)))
                return t;
        }
        return nullptr;
    }
    Traits* builtinType(uint8_t byte) const override
    {
        const BuiltinTypeTable* table = m_core ? m_core->builtinTypes() : nullptr;
        return table ? table->type(BuiltinType(byte)) : nullptr;
    }
    Traits* applyTypeParameter(Traits* base, Traits* parameter, VerifyErrorThrower*) override
    {
        if (base != builtinType(builtin_type::kVector))
            return nullptr;
        switch (parameter ? parameter->builtinType() : BuiltinType::Any) {
        case BuiltinType::Int: return builtinType(uint8_t(BuiltinType::VectorInt));
        case BuiltinType::Uint: return builtinType(uint8_t(BuiltinType::VectorUint));
        case BuiltinType::Number: return builtinType(uint8_t(BuiltinType::VectorDouble));
        default: return builtinType(uint8_t(BuiltinType::VectorObject));
        }
    }
    uint8_t builtinTypeOf(const Traits* t) const override
    {
        return !t || t->builtinType() == BuiltinType::None ? builtin_type::kNotBuiltin : uint8_t(t->builtinType());
    }
    uint8_t kindOf(const Traits* t) const override { return uint8_t(t->kind()); }
    String* printableNameOf(const Traits* t) override
    {
        StringBuffer text;
        t->print(text);
        return m_core->newStringUTF8(text.c_str(), int32_t(text.length()));
    }
    MethodInfo* initialiserOf(const Traits* t) const override { return t->init(); }

    void addNamedType(PoolObject& pool, String* name, Namespace* ns, Traits* type) override
    {
        if (!lookup(pool, name, ns))
            pool.enterNamedType(name, ns, type);
    }
    void addNamedScript(PoolObject&, String* name, Namespace* ns, MethodInfo* scriptInit) override
    {
        m_scripts[keyOf(name, ns)].push_back(scriptInit);
    }
    void addDomainType(PoolObject&, String* name, Namespace* ns, Traits* type) override
    {
        m_types.emplace(keyOf(name, ns), type);
    }

private:
    Traits* lookup(PoolObject& pool, const String* name, const Namespace* ns) const
    {
        if (Traits* t = domainType(name, ns))
            return t;
        return pool.namedType(name, ns);
    }

    AvmCore* m_core = nullptr;
    std::map<Key, Traits*> m_types;
    std::map<Key, std::vector<MethodInfo*>> m_scripts;
};

} // namespace ovrik::test
