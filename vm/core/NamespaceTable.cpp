#include "vm/core/NamespaceTable.h"

#include "vm/core/String.h"
#include "vm/core/StringTable.h"
#include "vm/core/XMLText.h"

#include "memory/WriteBarrier.h"

#include <algorithm>
#include <utility>

namespace ovrik {

namespace {

constexpr uint32_t kInitialCapacity = 64;

// The table keeps at least one slot in five empty, so every probe meets one.
bool overFull(uint32_t used, uint32_t capacity)
{
    return uint64_t(used) * 5 > uint64_t(capacity) * 4;
}

bool spellsXMLName(const String* s)
{
    return s->text().visit([](auto units) { return isXMLName(units); });
}

} // namespace

NamespaceTable::NamespaceTable(Gelmo::GC* gc, StringTable& strings)
    : Gelmo::GCCallback(gc)
    , m_strings(strings)
{
    rehash(kInitialCapacity);
    makePublicNamespaces();
}

NamespaceTable::~NamespaceTable()
{
    for (uint32_t i = 0; i < m_capacity; ++i) {
        if (holdsNamespace(m_slots[i]))
            m_slots[i]->decrementRef();
    }
}

// --- API versions ---

void NamespaceTable::setApiInfo(int32_t first, int32_t count, std::vector<std::string> versionedUris,
                                std::vector<ApiMask> compatibility)
{
    m_versions = ApiVersions(first, count, std::move(versionedUris), std::move(compatibility));
    // Interned once and kept, so that the test of an interned URI compares addresses.
    m_versionedUriStrings.clear();
    for (const std::string& uri : m_versions.versionedUris()) {
        String* s = m_strings.internStringLatin1(uri.data(), int32_t(uri.size()));
        s->stick();
        m_versionedUriStrings.push_back(s);
    }
    makePublicNamespaces();
}

void NamespaceTable::makePublicNamespaces()
{
    const int32_t count = std::max(m_versions.count(), 1);
    m_publicNamespaces.clear();
    for (int32_t i = 0; i < count; ++i) {
        const ApiMask mask = m_versions.count() > 0 ? ApiMask(1) << i : 0;
        Namespace* ns = findOrCreate({emptyPrefix(), m_strings.emptyString(), NamespaceKind::Public, mask});
        // Kept for good: never reaped, and marked by the table itself.
        ns->stick();
        m_publicNamespaces.push_back(ns);
    }
}

bool NamespaceTable::isVersionedURI(const String* uri) const
{
    if (!uri->isInterned() || m_versionedUriStrings.empty())
        return m_versions.isVersionedURI(uri->text());
    return uri->isEmpty() || std::find(m_versionedUriStrings.begin(), m_versionedUriStrings.end(), uri) !=
                                 m_versionedUriStrings.end();
}

// --- New namespaces ---

Atom NamespaceTable::emptyPrefix() const
{
    return stringAtom(m_strings.emptyString());
}

Namespace* NamespaceTable::newNamespace(String* uri, NamespaceKind kind, ApiMask api)
{
    uri = m_strings.internString(uri);
    const Atom prefix = uri->isEmpty() ? emptyPrefix() : undefinedAtom;
    return Namespace::create(gc(), prefix, uri, kind, api);
}

String* NamespaceTable::stringForm(Atom value, NamespaceValueReader& reader)
{
    if (isString(value))
        return atomPtr<String>(value);
    if (isNamespace(value))
        return atomToNamespace(value)->getURI();
    return reader.valueToString(value);
}

String* NamespaceTable::uriOf(Atom value, NamespaceValueReader& reader)
{
    if (!isString(value) && !isNamespace(value)) {
        if (String* uri = reader.qnameUri(value))
            return uri;
    }
    return stringForm(value, reader);
}

Namespace* NamespaceTable::newNamespaceFromAtom(Atom value, NamespaceKind kind, NamespaceValueReader& reader)
{
    if (isNamespace(value))
        return atomToNamespace(value);
    if (!isString(value)) {
        if (String* uri = reader.qnameUri(value))
            return Namespace::create(gc(), undefinedAtom, m_strings.internString(uri), kind, currentApiMask());
    }
    return newNamespace(stringForm(value, reader), kind, currentApiMask());
}

Namespace* NamespaceTable::newPrefixedNamespace(Atom prefix, Atom uri, NamespaceKind kind,
                                                NamespaceValueReader& reader)
{
    String* const uriString = m_strings.internString(uriOf(uri, reader));
    if (uriString->isEmpty()) {
        if (!isUndefined(prefix) && !stringForm(prefix, reader)->isEmpty())
            return nullptr;
        return Namespace::create(gc(), emptyPrefix(), uriString, kind, currentApiMask());
    }
    Atom prefixAtom = undefinedAtom;
    if (!isUndefined(prefix)) {
        String* prefixString = stringForm(prefix, reader);
        if (spellsXMLName(prefixString))
            prefixAtom = stringAtom(m_strings.internString(prefixString));
    }
    return Namespace::create(gc(), prefixAtom, uriString, kind, currentApiMask());
}

// --- Interning ---

Namespace* NamespaceTable::internNamespace(Namespace* ns)
{
    if (ns->getKind() == NamespaceKind::Private)
        return ns;
    TARMO_ASSERT(ns->getURI()->isInterned());
    const Probe p = probe(keyOf(ns));
    if (p.found)
        return m_slots[p.index];
    enter(ns, p.index);
    return ns;
}

Namespace* NamespaceTable::getVersionedNamespace(Namespace* ns, ApiMask api)
{
    if (!isVersionedURI(ns->getURI()))
        return ns;
    Key key = keyOf(ns);
    key.api = api;
    return findOrCreate(key);
}

String* NamespaceTable::stripVersionMarker(String* uri)
{
    if (!endsWithVersionMarker(uri->text()))
        return uri;
    return m_strings.internSubstring(uri, 0, uri->length() - 1);
}

Namespace* NamespaceTable::findOrCreate(const Key& key)
{
    const Probe p = probe(key);
    if (p.found)
        return m_slots[p.index];
    Namespace* ns = Namespace::create(gc(), key.prefix, const_cast<String*>(key.uri), key.kind, key.api);
    enter(ns, p.index);
    return ns;
}

uint32_t NamespaceTable::hashOf(const Key& key)
{
    // URI and prefix are interned: their addresses stand for their texts.
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(key.uri)) * 0x9E3779B97F4A7C15ull;
    h ^= uint64_t(key.prefix) * 0xC2B2AE3D27D4EB4Full;
    h ^= (uint64_t(key.api) << 3 | uint64_t(key.kind)) * 0x165667B19E3779F9ull;
    return uint32_t(h >> 32);
}

bool NamespaceTable::matches(const Namespace* ns, const Key& key)
{
    return ns->getURI() == key.uri && ns->getPrefix() == key.prefix && ns->getKind() == key.kind &&
           ns->getApiMask() == key.api;
}

NamespaceTable::Probe NamespaceTable::probe(const Key& key) const
{
    const uint32_t mask = m_capacity - 1;
    uint32_t index = hashOf(key) & mask;
    Probe firstDeleted;
    bool passedDeleted = false;
    for (uint32_t step = 1;; ++step) {
        Namespace* slot = m_slots[index];
        if (!slot)
            return passedDeleted ? firstDeleted : Probe{index, false};
        if (slot == deletedSlot()) {
            if (!passedDeleted) {
                firstDeleted = {index, false};
                passedDeleted = true;
            }
        } else if (matches(slot, key)) {
            return {index, true};
        }
        index = (index + step) & mask;
    }
}

void NamespaceTable::enter(Namespace* ns, uint32_t index)
{
    if (m_slots[index] == deletedSlot())
        --m_deleted;
    Gelmo::RCPtr<Namespace>::set(&m_slots[index], ns);
    ++m_live;
    if (overFull(m_live + m_deleted + 1, m_capacity)) {
        uint32_t capacity = m_capacity;
        while (overFull((m_live + 1) * 2, capacity))
            capacity *= 2;
        rehash(capacity);
    }
}

void NamespaceTable::rehash(uint32_t capacity)
{
    // The entries move with their references: nothing is counted again.
    std::unique_ptr<Namespace*[]> old = std::move(m_slots);
    const uint32_t oldCapacity = m_capacity;
    m_slots = std::make_unique<Namespace*[]>(capacity);
    m_capacity = capacity;
    m_deleted = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        Namespace* ns = old[i];
        if (holdsNamespace(ns))
            m_slots[probe(keyOf(ns)).index] = ns;
    }
}

// --- Collection ---

void NamespaceTable::markingHook()
{
    for (Namespace* ns : m_publicNamespaces)
        gc()->mark(ns);
}

void NamespaceTable::weakTableHook()
{
    for (uint32_t i = 0; i < m_capacity; ++i) {
        Namespace* ns = m_slots[i];
        if (holdsNamespace(ns) && !Gelmo::GC::isMarked(ns)) {
            // The namespace dies in this collection; its count no longer matters.
            m_slots[i] = deletedSlot();
            --m_live;
            ++m_deleted;
        }
    }
}

} // namespace ovrik
