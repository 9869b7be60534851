// Scope chains: the static description of the scopes around a method
// (`ScopeTypeChain`) and the run-time chain of their values (`ScopeChain`).
//
// A type chain has `size` entries that exist when code with the chain starts running
// (the outer scopes) and `fullSize` entries in all, the further ones being scopes the
// code itself pushes whose types are already known. Each entry is a type with bit 0
// set for a `with` scope. A new type chain starts with the outer chain's `size`
// entries, then the given run, then the optional extras.
//
// A run-time chain holds one atom per entry of its type chain; its first entries are
// copies of the outer chain's values, the rest are stored by whoever pushes them.
// Value stores are counted; chains are not finalized, so the counts they add are never
// taken back and only the collector reclaims what a chain held.
#pragma once

#include "vm/core/Atom.h"

#include "memory/GCObject.h"
#include "platform/Assert.h"

#include <cstdint>
#include <span>

namespace ovrik {

class AbcEnv;
class Namespace;
class Toplevel;
class Traits;
class VTable;

// One scope of a run, as the verifier's frame states hold it.
struct ScopeTypeEntry {
    Traits* traits = nullptr;
    bool isWith = false;
};

class ScopeTypeChain : public Gelmo::GCObject {
public:
    // The chain of `traits`: `outer`'s first size entries (none without an outer
    // chain), then `run`, then `extraInSize` (counted in the size) and
    // `extraInFullSize` (counted only in the full size), each extra when not null.
    static ScopeTypeChain* create(Gelmo::GC* gc, Traits* traits, const ScopeTypeChain* outer,
                                  std::span<const ScopeTypeEntry> run, Traits* extraInSize,
                                  Traits* extraInFullSize);
    // The same from a list of types of which the last `withCount` are `with` scopes.
    static ScopeTypeChain* createWithScopes(Gelmo::GC* gc, Traits* traits, const ScopeTypeChain* outer,
                                            std::span<Traits* const> scopes, int32_t withCount,
                                            Traits* extraInSize, Traits* extraInFullSize);
    // An empty chain of `traits`.
    static ScopeTypeChain* createEmpty(Gelmo::GC* gc, Traits* traits);
    // A copy of this chain, entries and sizes alike, that belongs to `traits`.
    ScopeTypeChain* cloneWithNewTraits(Gelmo::GC* gc, Traits* traits) const;

    int32_t size() const { return m_size; }
    int32_t fullSize() const { return m_fullSize; }
    Traits* traits() const { return m_traits; }

    Traits* scopeTraits(int32_t index) const
    {
        return reinterpret_cast<Traits*>(entry(index) & ~kWithBit);
    }
    bool isWithScope(int32_t index) const { return (entry(index) & kWithBit) != 0; }

private:
    static constexpr uintptr_t kWithBit = 1;

    ScopeTypeChain(int32_t size, int32_t fullSize, Traits* traits)
        : m_size(size)
        , m_fullSize(fullSize)
        , m_traits(traits)
    {
    }

    static ScopeTypeChain* allocate(Gelmo::GC* gc, int32_t size, int32_t fullSize, Traits* traits);

    uintptr_t entry(int32_t index) const
    {
        TARMO_ASSERT(index >= 0 && index < m_fullSize);
        return entries()[index];
    }
    uintptr_t* entries() const
    {
        return reinterpret_cast<uintptr_t*>(const_cast<ScopeTypeChain*>(this) + 1);
    }

    int32_t m_size;
    int32_t m_fullSize;
    Traits* m_traits;
    // `m_fullSize` entries follow.
};

class ScopeChain : public Gelmo::GCObject {
public:
    // A chain for `scopeTraits` whose first entries copy `outer`'s values.
    static ScopeChain* create(Gelmo::GC* gc, VTable* vtable, AbcEnv* abcEnv, const ScopeTypeChain* scopeTraits,
                              const ScopeChain* outer, Namespace* defaultXmlNamespace);
    // A chain over this one, for an activation, a catch scope or a specialised class;
    // it keeps this chain's default XML namespace.
    ScopeChain* createExtending(Gelmo::GC* gc, VTable* vtable, AbcEnv* abcEnv,
                                const ScopeTypeChain* scopeTraits) const;

    VTable* vtable() const { return m_vtable; }
    Toplevel* toplevel() const;
    AbcEnv* abcEnv() const { return m_abcEnv; }
    const ScopeTypeChain* scopeTraits() const { return m_scopeTraits; }
    Namespace* defaultXmlNamespace() const { return m_defaultXmlNamespace; }

    int32_t capacity() const { return m_scopeTraits->fullSize(); }
    Atom scope(int32_t index) const
    {
        TARMO_ASSERT(index >= 0 && index < capacity());
        return scopes()[index];
    }
    void setScope(int32_t index, Atom value);

private:
    ScopeChain(VTable* vtable, AbcEnv* abcEnv, const ScopeTypeChain* scopeTraits, Namespace* defaultXmlNamespace)
        : m_vtable(vtable)
        , m_abcEnv(abcEnv)
        , m_scopeTraits(scopeTraits)
        , m_defaultXmlNamespace(defaultXmlNamespace)
    {
    }

    Atom* scopes() const { return reinterpret_cast<Atom*>(const_cast<ScopeChain*>(this) + 1); }

    VTable* m_vtable;
    AbcEnv* m_abcEnv;
    const ScopeTypeChain* m_scopeTraits;
    Namespace* m_defaultXmlNamespace;
    // `capacity()` atoms follow.
};

} // namespace ovrik
