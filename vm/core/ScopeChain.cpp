#include "vm/core/ScopeChain.h"

#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/VTable.h"

#include <new>
#include <vector>

namespace ovrik {

namespace {

constexpr Gelmo::GCAllocFlags kChainFlags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;

} // namespace

ScopeTypeChain* ScopeTypeChain::allocate(Gelmo::GC* gc, int32_t size, int32_t fullSize, Traits* traits)
{
    TARMO_ASSERT(size >= 0 && size <= fullSize);
    void* memory = gc->allocExtra(sizeof(ScopeTypeChain), size_t(fullSize) * sizeof(uintptr_t), kChainFlags);
    return ::new (memory) ScopeTypeChain(size, fullSize, traits);
}

ScopeTypeChain* ScopeTypeChain::create(Gelmo::GC* gc, Traits* traits, const ScopeTypeChain* outer,
                                       std::span<const ScopeTypeEntry> run, Traits* extraInSize,
                                       Traits* extraInFullSize)
{
    const int32_t outerSize = outer ? outer->size() : 0;
    const int32_t size = outerSize + int32_t(run.size()) + (extraInSize ? 1 : 0);
    const int32_t fullSize = size + (extraInFullSize ? 1 : 0);
    ScopeTypeChain* chain = allocate(gc, size, fullSize, traits);
    uintptr_t* entries = chain->entries();
    int32_t next = 0;
    for (; next < outerSize; ++next)
        entries[next] = outer->entries()[next];
    for (const ScopeTypeEntry& scope : run)
        entries[next++] = reinterpret_cast<uintptr_t>(scope.traits) | (scope.isWith ? kWithBit : 0);
    if (extraInSize)
        entries[next++] = reinterpret_cast<uintptr_t>(extraInSize);
    if (extraInFullSize)
        entries[next++] = reinterpret_cast<uintptr_t>(extraInFullSize);
    TARMO_ASSERT(next == fullSize);
    return chain;
}

ScopeTypeChain* ScopeTypeChain::createWithScopes(Gelmo::GC* gc, Traits* traits, const ScopeTypeChain* outer,
                                                 std::span<Traits* const> scopes, int32_t withCount,
                                                 Traits* extraInSize, Traits* extraInFullSize)
{
    TARMO_ASSERT(withCount >= 0 && size_t(withCount) <= scopes.size());
    const size_t firstWith = scopes.size() - size_t(withCount);
    std::vector<ScopeTypeEntry> run;
    run.reserve(scopes.size());
    for (size_t i = 0; i < scopes.size(); ++i)
        run.push_back(ScopeTypeEntry{scopes[i], i >= firstWith});
    return create(gc, traits, outer, run, extraInSize, extraInFullSize);
}

ScopeTypeChain* ScopeTypeChain::createEmpty(Gelmo::GC* gc, Traits* traits)
{
    return allocate(gc, 0, 0, traits);
}

ScopeTypeChain* ScopeTypeChain::cloneWithNewTraits(Gelmo::GC* gc, Traits* traits) const
{
    ScopeTypeChain* copy = allocate(gc, m_size, m_fullSize, traits);
    for (int32_t i = 0; i < m_fullSize; ++i)
        copy->entries()[i] = entries()[i];
    return copy;
}

ScopeChain* ScopeChain::create(Gelmo::GC* gc, VTable* vtable, AbcEnv* abcEnv, const ScopeTypeChain* scopeTraits,
                               const ScopeChain* outer, Namespace* defaultXmlNamespace)
{
    void* memory = gc->allocExtra(sizeof(ScopeChain), size_t(scopeTraits->fullSize()) * sizeof(Atom), kChainFlags);
    ScopeChain* chain = ::new (memory) ScopeChain(vtable, abcEnv, scopeTraits, defaultXmlNamespace);
    if (outer) {
        // The outer chain's values are its outer scopes: one per entry of its size.
        const int32_t outerSize = outer->scopeTraits()->size();
        TARMO_ASSERT(outerSize <= chain->capacity());
        for (int32_t i = 0; i < outerSize; ++i)
            chain->setScope(i, outer->scope(i));
    }
    return chain;
}

ScopeChain* ScopeChain::createExtending(Gelmo::GC* gc, VTable* vtable, AbcEnv* abcEnv,
                                        const ScopeTypeChain* scopeTraits) const
{
    return create(gc, vtable, abcEnv, scopeTraits, this, m_defaultXmlNamespace);
}

Toplevel* ScopeChain::toplevel() const
{
    return m_vtable->toplevel();
}

void ScopeChain::setScope(int32_t index, Atom value)
{
    TARMO_ASSERT(index >= 0 && index < capacity());
    atomWriteBarrier(Gelmo::GC::getGC(this), this, &scopes()[index], value);
}

} // namespace ovrik
