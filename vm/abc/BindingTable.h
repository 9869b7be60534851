// The table from a qualified name to a binding word, behind every type's bindings and
// every domain's and pool's table of definitions.
//
// Open addressing over a power-of-two array of entries {name, namespace, binding,
// flags}. Names are interned Strings and compare by identity. Namespaces compare by
// identity, or, for the versioned namespaces of the class libraries, by URI when the API
// versions the entry was stored under overlap the namespace's: one URI may then hold
// different bindings for disjoint sets of versions. A name stored under namespaces of
// two different URIs is marked in all its entries, so that a namespace-set lookup knows
// when it must look further for a second, different binding.
//
// The probe starts at the name's address (without its alignment bits) and steps by 7,
// 8, 9 and so on; on a power-of-two capacity it visits every entry within two rounds.
// The table grows before an add would fill it to 80 %, so every probe ends at an empty
// entry.
#pragma once

#include "vm/core/ApiVersion.h"
#include "vm/core/Binding.h"

#include "memory/GCObject.h"
#include "platform/Assert.h"

#include <cstdint>

namespace ovrik {

class Multiname;
class Namespace;
class NamespaceSet;
class String;

class BindingTable : public Gelmo::GCObject {
public:
    struct Entry {
        // Null for an empty entry.
        String* name;
        Namespace* ns;
        Binding value;
        // Bit 0: the name is also stored under a namespace of another URI. Bits 1 and
        // up: the API versions of the namespaces stored through this entry.
        uint32_t flags;

        ApiMask apiMask() const { return flags >> 1; }
        bool hasOtherUris() const { return (flags & kOtherUris) != 0; }
    };

    static constexpr uint32_t kOtherUris = 1;
    // Capacities must stay below this; a table that would reach it aborts the heap.
    static constexpr uint32_t kCapacityLimit = 1u << 28;

    // An empty table of `capacity` entries, a power of two.
    static BindingTable* create(Gelmo::GC* gc, uint32_t capacity);

    uint32_t size() const { return m_size; }
    uint32_t capacity() const { return m_capacity; }

    // Binds (name, ns) to `value`, replacing the binding of an entry with the same name
    // and a matching namespace, else taking a new entry (the table grows first when the
    // new entry would fill it to 80 %). The entry gains `ns`'s API versions; answers its
    // flags.
    uint32_t add(String* name, Namespace* ns, Binding value);

    // The binding of `name` in a namespace that matches `ns`; 0 when none.
    Binding get(const String* name, const Namespace* ns) const;
    // The binding of a multiname with a name and one namespace or a set: 0 when none,
    // kBindingAmbiguous when two namespaces of the set bind the name differently.
    Binding get(const Multiname& name) const;
    // The same, also telling the namespace the binding was found under: the query's
    // own for a single namespace, the entry's for a set; null when nothing was found.
    Binding getMulti(const Multiname& name, Namespace*& foundNs) const;

    // The binding of the first entry along `name`'s probe that has that name and a
    // binding, whatever its namespace; 0 when none.
    Binding findAnyNamespace(const String* name) const;

    // The entry that binds `name` in a namespace of `set`, the not-found sentinel (value
    // 0) or the ambiguous sentinel (value kBindingAmbiguous).
    const Entry& findInSet(const String* name, const NamespaceSet* set) const;

    // Enumeration: from a 0-based cursor, the 1-based position of the next used entry
    // at or after it, 0 at the end. A walk starts from 0 and passes each answer back.
    uint32_t nextIndex(uint32_t cursor) const;
    // The entry at a 1-based position that nextIndex gave.
    const Entry& entryAt(uint32_t position) const
    {
        TARMO_ASSERT(position >= 1 && position <= m_capacity);
        return m_entries[position - 1];
    }

    // Doubles the capacity, re-inserting every entry.
    void grow();
    // Whether adding a new entry needs the table to grow first.
    bool isFullForAdd() const { return uint64_t(m_size + 1) * 5 >= uint64_t(m_capacity) * 4; }

    static const Entry kNotFound;
    static const Entry kAmbiguous;

private:
    BindingTable(Entry* entries, uint32_t capacity)
        : m_entries(entries)
        , m_capacity(capacity)
    {
    }

    static Entry* allocateEntries(Gelmo::GC* gc, uint32_t capacity);
    static bool namespaceMatches(const Entry& entry, const Namespace* ns);
    static bool matchesAnyOf(const Entry& entry, const NamespaceSet* set);

    uint32_t startIndex(const String* name) const
    {
        return uint32_t((reinterpret_cast<uintptr_t>(name) >> 3) & 0x0FFFFFFF) & (m_capacity - 1);
    }
    // Calls visit(entry) along the probe of `name` until it answers true or the probe
    // meets an empty entry; answers the entry it stopped at.
    template <class Visit>
    Entry* probe(const String* name, Visit&& visit) const;
    // Stores an entry into a table that has room, overwriting a matching one.
    void reinsert(const Entry& entry);

    Entry* m_entries = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};

} // namespace ovrik
