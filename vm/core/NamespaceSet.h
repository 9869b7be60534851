// An ordered set of namespaces, the namespace part of a multiname that names a property
// in any of several namespaces.
//
// A set is one collected block: its count, then the namespaces. It holds counted
// references to its members and releases them when it dies, so a member cannot be
// reaped while a set names it.
#pragma once

#include "vm/core/Namespace.h"

#include "memory/GCObject.h"
#include "platform/Assert.h"

#include <cstdint>

namespace ovrik {

class NamespaceSet final : public Gelmo::GCFinalizedObject {
public:
    // The most members a set can have.
    static constexpr uint32_t kMaxCount = (1u << 30) - 1;

    // A set of `count` empty places for `setNamespaceAt` to fill; a count beyond
    // kMaxCount aborts the heap as a too-large allocation.
    static NamespaceSet* create(Gelmo::GC* gc, uint32_t count);

    ~NamespaceSet() override;

    uint32_t count() const { return m_count; }
    Namespace* namespaceAt(uint32_t index) const
    {
        TARMO_ASSERT(index < m_count);
        return members()[index];
    }
    void setNamespaceAt(uint32_t index, Namespace* ns);

    // Whether a member is the public namespace (public kind, empty URI) of some version.
    bool containsAnyPublicNamespace() const;
    // Whether a member has `ns`'s URI and kind.
    bool containsUriAndKind(const Namespace* ns) const;

private:
    explicit NamespaceSet(uint32_t count)
        : m_count(count)
    {
    }

    Namespace** members() { return reinterpret_cast<Namespace**>(this + 1); }
    Namespace* const* members() const { return reinterpret_cast<Namespace* const*>(this + 1); }

    uint32_t m_count;
};

} // namespace ovrik
