// Definitions by qualified name: the named types and scripts of a domain, the types a
// pool defines and the pool's cache of resolved type names.
//
// A binding word has 32 bits and cannot hold a pointer, so the binding table maps a
// name to 1 + the definition's position in a list of pointers beside it. The list only
// grows: a name keeps the definition it was first given unless `add` replaces it.
//
// The owner is a collected object allocated with the contains-pointers flag: it keeps
// the table and the list alive.
#pragma once

#include "vm/abc/BindingTable.h"

#include "memory/GC.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ovrik {

template <class T>
class NamedDefinitions {
public:
    // Every table starts with room for eight names.
    static constexpr uint32_t kInitialCapacity = 8;

    // The definition of `name` in a namespace matching `ns`; null when none.
    T* find(const String* name, const Namespace* ns) const
    {
        if (!m_table)
            return nullptr;
        return at(m_table->get(name, ns));
    }

    // The first definition of `name` in any namespace, in table order; null when none.
    T* findInAnyNamespace(const String* name) const
    {
        if (!m_table)
            return nullptr;
        for (uint32_t i = m_table->nextIndex(0); i != 0; i = m_table->nextIndex(i)) {
            const BindingTable::Entry& e = m_table->entryAt(i);
            if (e.name == name)
                return at(e.value);
        }
        return nullptr;
    }

    // Binds (name, ns) to `definition`, replacing what a matching entry held. The table
    // grows first when count x 5 + 5 reaches four times its capacity.
    void add(Gelmo::GC* gc, String* name, Namespace* ns, T* definition)
    {
        if (!m_table)
            m_table = BindingTable::create(gc, kInitialCapacity);
        else if (uint64_t(m_count) * 5 + 5 >= uint64_t(m_table->capacity()) * 4)
            m_table->grow();
        if (m_count == m_listCapacity)
            growList(gc);
        m_list[m_count++] = definition;
        m_table->add(name, ns, m_count);
    }

    // Forgets every definition; the table and the list are the collector's to free.
    void clear()
    {
        m_table = nullptr;
        m_list = nullptr;
        m_count = 0;
        m_listCapacity = 0;
    }

    // The number of definitions added.
    uint32_t count() const { return m_count; }
    // The binding table's capacity, 0 before the first add.
    uint32_t capacity() const { return m_table ? m_table->capacity() : 0; }

private:
    T* at(Binding value) const { return value == kBindingNone ? nullptr : m_list[value - 1]; }

    void growList(Gelmo::GC* gc)
    {
        const uint32_t capacity = std::max(kInitialCapacity, m_listCapacity * 2);
        auto* grown = static_cast<T**>(
            gc->alloc(size_t(capacity) * sizeof(T*), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
        if (m_count)
            std::memcpy(grown, m_list, m_count * sizeof(T*));
        m_list = grown;
        m_listCapacity = capacity;
    }

    BindingTable* m_table = nullptr;
    T** m_list = nullptr;
    uint32_t m_count = 0;
    uint32_t m_listCapacity = 0;
};

} // namespace ovrik
