// The domain manager: how names become definitions.
//
// Blocks record what they define while they are read: each class becomes a named type
// of its pool, each script's top-level names become named scripts of the pool's domain
// and the classes a script exports named types of that domain. Lookups read a name in
// the root of the domain's chain first, then down to the domain itself, so that a
// definition of a base domain cannot be replaced by a domain built on it; for the same
// reason every add keeps the first definition of a name.
//
// A name with a namespace set is looked up in each of its namespaces: when two of them
// find different definitions the answer is the ambiguity mark (`kAmbiguous`, see
// DomainEnv.h), which callers report as error 1008.
//
// The manager is the core's type system for the block reader (AbcTypeSystem) and the
// script lookup of its domain environments (ScriptLookup).
#pragma once

#include "vm/abc/AbcTypeSystem.h"
#include "vm/core/DomainEnv.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class Domain;
class Multiname;

class DomainManager final : public AbcTypeSystem, public ScriptLookup {
public:
    explicit DomainManager(AvmCore* core)
        : m_core(core)
    {
    }

    // --- Lookups ---------------------------------------------------------------------

    // The type that `domain` or one of its bases binds (name, ns) to; null when none.
    Traits* lookupName(const Domain* domain, const String* name, const Namespace* ns) const;
    // The same for the script initialisers.
    MethodInfo* lookupScriptName(const Domain* domain, const String* name, const Namespace* ns) const;

    // The type a name resolves to for code of `pool`: for each namespace of the name,
    // the pool's resolution cache, then the domain chain, then the pool's own named
    // types (what the last two find enters the cache). Null when none, the ambiguity
    // mark when two namespaces of a set find different types. A name with a runtime
    // part, an attribute name or one without a name finds nothing.
    Traits* findType(PoolObject& pool, const Multiname& name);

    // The initialiser of the script that defines the name for code of `pool`, through
    // the pool's domain chain; null or the ambiguity mark as for types. The script's
    // type is the initialiser's declaring type.
    MethodInfo* findScript(PoolObject* pool, const Multiname& name) override;
    // The same for code of the environment's pool (ScriptLookup).
    MethodInfo* findScriptFor(AbcEnv* abcEnv, const Multiname& name) override;

    // --- Definitions (AbcTypeSystem) -------------------------------------------------

    void addNamedType(PoolObject& pool, String* name, Namespace* ns, Traits* type) override;
    // The pool's domain keeps the script under the name unless the chain already binds
    // the name to one.
    void addNamedScript(PoolObject& pool, String* name, Namespace* ns, MethodInfo* scriptInit) override;
    void addDomainType(PoolObject& pool, String* name, Namespace* ns, Traits* type) override;

    // --- The rest of the type system ---------------------------------------------------

    Traits* findNamedType(PoolObject& pool, uint32_t index, VerifyErrorThrower* thrower) override;
    Traits* builtinType(uint8_t builtinTypeByte) const override;
    Traits* applyTypeParameter(Traits* base, Traits* parameter, VerifyErrorThrower* thrower) override;
    uint8_t builtinTypeOf(const Traits* type) const override;
    uint8_t kindOf(const Traits* type) const override;
    String* printableNameOf(const Traits* type) override;
    MethodInfo* initialiserOf(const Traits* type) const override;

private:
    // The type of one namespace of a name, through the cache, the chain and the pool.
    Traits* findTypeIn(PoolObject& pool, String* name, Namespace* ns);

    AvmCore* m_core;
};

} // namespace ovrik
