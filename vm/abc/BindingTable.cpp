#include "vm/abc/BindingTable.h"

#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/NamespaceSet.h"

#include "memory/WriteBarrier.h"

namespace ovrik {

const BindingTable::Entry BindingTable::kNotFound = {nullptr, nullptr, kBindingNone, 0};
const BindingTable::Entry BindingTable::kAmbiguous = {nullptr, nullptr, kBindingAmbiguous, 0};

namespace {
// The probe's first step; each later step is one longer.
constexpr uint32_t kFirstStep = 7;
} // namespace

BindingTable* BindingTable::create(Gelmo::GC* gc, uint32_t capacity)
{
    TARMO_ASSERT(capacity != 0 && (capacity & (capacity - 1)) == 0);
    Entry* entries = allocateEntries(gc, capacity);
    return new (gc, Gelmo::GCAllocFlags::ContainsPointers) BindingTable(entries, capacity);
}

BindingTable::Entry* BindingTable::allocateEntries(Gelmo::GC* gc, uint32_t capacity)
{
    if (capacity >= kCapacityLimit)
        Gelmo::GC::abortTooLarge();
    return static_cast<Entry*>(gc->alloc(size_t(capacity) * sizeof(Entry),
                                         Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
}

bool BindingTable::namespaceMatches(const Entry& entry, const Namespace* ns)
{
    if (entry.ns == ns)
        return true;
    return (entry.apiMask() & ns->getApiMask()) != 0 && entry.ns->getURI() == ns->getURI();
}

bool BindingTable::matchesAnyOf(const Entry& entry, const NamespaceSet* set)
{
    for (uint32_t i = 0; i < set->count(); ++i) {
        if (namespaceMatches(entry, set->namespaceAt(i)))
            return true;
    }
    return false;
}

template <class Visit>
BindingTable::Entry* BindingTable::probe(const String* name, Visit&& visit) const
{
    uint32_t index = startIndex(name);
    uint32_t step = kFirstStep;
    // The steps visit every entry within two rounds; the table is never full.
    for (uint64_t probes = 0;; ++probes) {
        TARMO_ASSERT(probes <= 2 * uint64_t(m_capacity));
        Entry* entry = &m_entries[index];
        if (!entry->name || visit(*entry))
            return entry;
        index = (index + step) & (m_capacity - 1);
        ++step;
    }
}

uint32_t BindingTable::add(String* name, Namespace* ns, Binding value)
{
    TARMO_ASSERT(name && ns);
    if (isFullForAdd())
        grow();
    uint32_t otherUris = 0;
    Entry* entry = probe(name, [&](Entry& e) {
        if (e.name != name)
            return false;
        if (namespaceMatches(e, ns))
            return true;
        if (e.ns->getURI() != ns->getURI()) {
            e.flags |= kOtherUris;
            otherUris = kOtherUris;
        }
        return false;
    });
    if (!entry->name) {
        Gelmo::GC* gc = Gelmo::GC::getGC(m_entries);
        Gelmo::GC::writeBarrier(gc, m_entries, &entry->name, name);
        Gelmo::GC::writeBarrier(gc, m_entries, &entry->ns, ns);
        ++m_size;
    }
    entry->value = value;
    entry->flags |= otherUris | (ns->getApiMask() << 1);
    return entry->flags;
}

Binding BindingTable::get(const String* name, const Namespace* ns) const
{
    const Entry* entry = probe(name, [&](const Entry& e) { return e.name == name && namespaceMatches(e, ns); });
    return entry->value;
}

Binding BindingTable::get(const Multiname& name) const
{
    Namespace* ignored = nullptr;
    return getMulti(name, ignored);
}

Binding BindingTable::getMulti(const Multiname& name, Namespace*& foundNs) const
{
    foundNs = nullptr;
    if (name.isNsset()) {
        const Entry& entry = findInSet(name.getName(), name.getNsset());
        if (entry.value != kBindingNone && entry.value != kBindingAmbiguous)
            foundNs = entry.ns;
        return entry.value;
    }
    Namespace* ns = name.getNamespace();
    if (!ns)
        return kBindingNone;
    const Binding value = get(name.getName(), ns);
    if (value != kBindingNone)
        foundNs = ns;
    return value;
}

Binding BindingTable::findAnyNamespace(const String* name) const
{
    const Entry* entry = probe(name, [&](const Entry& e) { return e.name == name && e.value != kBindingNone; });
    return entry->value;
}

const BindingTable::Entry& BindingTable::findInSet(const String* name, const NamespaceSet* set) const
{
    const Entry* candidate = nullptr;
    bool ambiguous = false;
    probe(name, [&](const Entry& e) {
        if (e.name != name || !matchesAnyOf(e, set))
            return false;
        if (!candidate) {
            candidate = &e;
            // A name stored under one URI only cannot be bound twice by one set.
            return !e.hasOtherUris();
        }
        if (e.value != candidate->value) {
            ambiguous = true;
            return true;
        }
        return false;
    });
    if (ambiguous)
        return kAmbiguous;
    return candidate ? *candidate : kNotFound;
}

uint32_t BindingTable::nextIndex(uint32_t cursor) const
{
    for (uint32_t i = cursor; i < m_capacity; ++i) {
        if (m_entries[i].name)
            return i + 1;
    }
    return 0;
}

void BindingTable::grow()
{
    Gelmo::GC* gc = Gelmo::GC::getGC(this);
    Entry* const old = m_entries;
    const uint32_t oldCapacity = m_capacity;
    if (oldCapacity >= kCapacityLimit / 2)
        Gelmo::GC::abortTooLarge();
    Entry* fresh = allocateEntries(gc, oldCapacity * 2);
    Gelmo::GC::writeBarrier(gc, this, &m_entries, fresh);
    m_capacity = oldCapacity * 2;
    m_size = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        if (old[i].name)
            reinsert(old[i]);
    }
    gc->free(old);
}

void BindingTable::reinsert(const Entry& source)
{
    Entry* entry = probe(source.name, [&](const Entry& e) {
        return e.name == source.name && namespaceMatches(e, source.ns);
    });
    if (!entry->name) {
        Gelmo::GC* gc = Gelmo::GC::getGC(m_entries);
        Gelmo::GC::writeBarrier(gc, m_entries, &entry->name, source.name);
        Gelmo::GC::writeBarrier(gc, m_entries, &entry->ns, source.ns);
        ++m_size;
    }
    entry->value = source.value;
    entry->flags = source.flags;
}

} // namespace ovrik
