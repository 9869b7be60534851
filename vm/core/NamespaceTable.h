// The namespaces of one virtual machine core: the constructors of namespaces from
// Strings and from script values, the intern table that makes equal namespaces one
// object, the API versions and the public namespace of each.
//
// Interned namespaces compare by identity. The table is open addressing over memory
// the collector does not scan; each entry holds a counted reference, so zero-count
// reaping never frees an interned namespace, and after marking the table drops the
// entries of namespaces nothing else reached, so unused ones are still collected. The
// public namespaces are kept for the life of the table. Private namespaces are never
// interned: each is distinct.
//
// Every namespace made here has an interned URI and, when it has a prefix, an interned
// prefix, so equal namespaces have identical words.
//
// The table must be destroyed before its collector.
#pragma once

#include "vm/core/ApiVersion.h"
#include "vm/core/Atom.h"
#include "vm/core/Namespace.h"

#include "memory/GCCallback.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovrik {

class String;
class StringTable;

// What the namespace constructors ask of the values they cannot take apart themselves.
class NamespaceValueReader {
public:
    // The URI of a QName object that has one (its `uri` property); null for every other
    // value, a QName without a namespace included.
    virtual String* qnameUri(Atom value) = 0;
    // The string form of a value that is neither a String nor a Namespace. It may run
    // script code, which may throw.
    virtual String* valueToString(Atom value) = 0;

protected:
    ~NamespaceValueReader() = default;
};

class NamespaceTable : private Gelmo::GCCallback {
public:
    NamespaceTable(Gelmo::GC* gc, StringTable& strings);
    ~NamespaceTable() override;

    Gelmo::GC* gc() const { return Gelmo::GCCallback::gc(); }

    // --- API versions ---

    // The first version number, the number of versions, the versioned URIs and the
    // compatible versions of each; makes the public namespace of each version.
    void setApiInfo(int32_t first, int32_t count, std::vector<std::string> versionedUris,
                    std::vector<ApiMask> compatibility);
    const ApiVersions& apiVersions() const { return m_versions; }
    // The newest version's mask: the versions the core's own code runs under.
    ApiMask currentApiMask() const { return m_versions.currentMask(); }
    bool isVersionedURI(const String* uri) const;

    // The public namespace of version `index` (0 for the first): the empty URI, the
    // empty prefix, the public kind and the mask of that one version. A core without
    // versions has one, with the mask 0.
    Namespace* publicNamespace(int32_t index) const
    {
        TARMO_ASSERT(index >= 0 && size_t(index) < m_publicNamespaces.size());
        return m_publicNamespaces[size_t(index)];
    }
    // The public namespace of the version a mask names (the first when it names none).
    Namespace* publicNamespaceForMask(ApiMask mask) const { return publicNamespace(m_versions.versionIndex(mask)); }

    // --- New namespaces (not interned) ---

    // The prefix is undefined for a non-empty URI and the empty String for the empty URI.
    Namespace* newNamespace(String* uri, NamespaceKind kind, ApiMask api);
    // A namespace from a script value: a Namespace is itself; a QName with a URI gives
    // that URI with no prefix; any other value gives its string form as the URI, with the
    // prefix rule of newNamespace. The mask is the current one.
    Namespace* newNamespaceFromAtom(Atom value, NamespaceKind kind, NamespaceValueReader& reader);
    // A namespace with a prefix, from two script values. The URI is a QName's URI or the
    // string form of `uri`. With the empty URI the prefix must be undefined or the empty
    // string (the result has the empty prefix), else the answer is null. With another
    // URI, an undefined prefix, or one whose string form is not an XML name, gives no
    // prefix. The mask is the current one.
    Namespace* newPrefixedNamespace(Atom prefix, Atom uri, NamespaceKind kind, NamespaceValueReader& reader);

    // --- Interning ---

    // The interned namespace equal to `ns` (same prefix, URI, kind and mask): `ns`
    // itself when none was interned yet. A private namespace comes back unchanged.
    Namespace* internNamespace(Namespace* ns);
    // For a namespace of a versioned URI, the interned namespace that differs from it
    // only in having the mask `api`; any other namespace comes back unchanged.
    Namespace* getVersionedNamespace(Namespace* ns, ApiMask api);
    // The URI without a trailing private-use unit (a version marker), interned; a URI
    // without one comes back unchanged.
    String* stripVersionMarker(String* uri);

    // Entries in use, entries marked deleted, and the slot count.
    uint32_t liveCount() const { return m_live; }
    uint32_t deletedCount() const { return m_deleted; }
    uint32_t capacity() const { return m_capacity; }

private:
    struct Key {
        Atom prefix;
        const String* uri;
        NamespaceKind kind;
        ApiMask api;
    };
    static Key keyOf(const Namespace* ns)
    {
        return {ns->getPrefix(), ns->getURI(), ns->getKind(), ns->getApiMask()};
    }
    static uint32_t hashOf(const Key& key);
    static bool matches(const Namespace* ns, const Key& key);

    // A slot is empty (null), deleted, or holds an interned namespace.
    static Namespace* deletedSlot() { return reinterpret_cast<Namespace*>(uintptr_t(1)); }
    static bool holdsNamespace(const Namespace* slot) { return uintptr_t(slot) > 1; }

    struct Probe {
        uint32_t index = 0;
        bool found = false;
    };
    // Where `key` is, or where it would go: the first deleted slot the probe passed,
    // else the empty slot it ended on.
    Probe probe(const Key& key) const;
    void enter(Namespace* ns, uint32_t index);
    void rehash(uint32_t capacity);
    // The interned namespace of `key`, made when there is none.
    Namespace* findOrCreate(const Key& key);

    // The string form of a value, and the URI a value stands for.
    String* stringForm(Atom value, NamespaceValueReader& reader);
    String* uriOf(Atom value, NamespaceValueReader& reader);
    Atom emptyPrefix() const;
    void makePublicNamespaces();

    // Marking: the public namespaces are roots of the table's own.
    void markingHook() override;
    // After marking: the entries of unmarked namespaces become deleted.
    void weakTableHook() override;

    StringTable& m_strings;
    ApiVersions m_versions;
    // The versioned URIs as interned strings, in the versions' order.
    std::vector<const String*> m_versionedUriStrings;
    std::vector<Namespace*> m_publicNamespaces;

    std::unique_ptr<Namespace*[]> m_slots;
    uint32_t m_capacity = 0;
    uint32_t m_live = 0;
    uint32_t m_deleted = 0;
};

} // namespace ovrik
