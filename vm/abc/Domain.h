// An application domain: the definitions that loaded code finds by name.
//
// A domain holds the named types and the named scripts its blocks export, and may have
// a base domain whose definitions it sees as well (the player-global domain's base is
// the built-in one; a movie's domain is based on one of those). Lookups go through the
// domain manager, which reads a name in the root domain first, so that a definition of
// a base cannot be replaced by a domain built on it.
//
// The chain of domains follows the object, root first: the root's depth is 0 and a
// domain's own position is its depth.
#pragma once

#include "vm/abc/NamedDefinitions.h"

#include "memory/GCObject.h"
#include "platform/Assert.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class MethodInfo;
class Traits;

class Domain : public Gelmo::GCObject {
public:
    // A new, empty domain over `base` (null for a root domain), one level deeper. A
    // chain too long to allocate aborts the heap as out of memory.
    static Domain* create(AvmCore* core, Domain* base);

    AvmCore* core() const { return m_core; }
    Domain* base() const { return m_depth == 0 ? nullptr : chainAt(m_depth - 1); }
    uint32_t depth() const { return m_depth; }
    // The domain at `depth` of the chain: 0 is the root, depth() this domain.
    Domain* chainAt(uint32_t depth) const
    {
        TARMO_ASSERT(depth <= m_depth);
        return chain()[depth];
    }

    // The type or script initialiser this domain itself binds the name to; null when
    // none. The bases are the domain manager's to search.
    Traits* namedType(const String* name, const Namespace* ns) const { return m_namedTypes.find(name, ns); }
    MethodInfo* namedScript(const String* name, const Namespace* ns) const { return m_namedScripts.find(name, ns); }
    void addNamedType(String* name, Namespace* ns, Traits* type);
    void addNamedScript(String* name, Namespace* ns, MethodInfo* scriptInit);

    uint32_t namedTypeCount() const { return m_namedTypes.count(); }
    uint32_t namedScriptCount() const { return m_namedScripts.count(); }

private:
    Domain(AvmCore* core, Domain* base, uint32_t depth);

    Domain** chain() { return reinterpret_cast<Domain**>(this + 1); }
    Domain* const* chain() const { return reinterpret_cast<Domain* const*>(this + 1); }

    // The named types come first: they are what every lookup reads.
    NamedDefinitions<Traits> m_namedTypes;
    NamedDefinitions<MethodInfo> m_namedScripts;
    AvmCore* m_core;
    uint32_t m_depth;
    // The chain of depth + 1 domains follows.
};

} // namespace ovrik
