// A namespace: an optional prefix, a URI and a kind, and the API versions that see it.
//
// Namespaces are counted objects. The URI is an interned String and shares its word
// with the kind, which lives in the low three bits (Strings are 8-byte aligned); the
// prefix is an atom: undefined for no prefix, else an interned String. The API mask
// says which versions of the class libraries may see names in the namespace (see
// ApiVersion.h); it matters only for the versioned URIs.
//
// Equal namespaces are one object once interned (NamespaceTable); private namespaces
// are never interned, so each stays distinct.
#pragma once

#include "vm/core/ApiVersion.h"
#include "vm/core/Atom.h"

#include "memory/RCObject.h"

#include <cstdint>

namespace ovrik {

class String;

enum class NamespaceKind : uint8_t {
    Public = 0,
    Protected = 1,
    PackageInternal = 2,
    Private = 3,
    Explicit = 4,
    StaticProtected = 5,
};

class Namespace final : public Gelmo::RCObject {
public:
    // A new namespace. `uri` is interned; `prefix` is undefined or an interned String
    // atom. The namespace holds counted references to both.
    static Namespace* create(Gelmo::GC* gc, Atom prefix, String* uri, NamespaceKind kind, ApiMask api);

    ~Namespace() override;

    Atom getPrefix() const { return m_prefix; }
    bool hasPrefix() const { return isString(m_prefix); }
    String* getURI() const { return reinterpret_cast<String*>(m_uriAndKind & ~kAtomTagMask); }
    NamespaceKind getKind() const { return NamespaceKind(m_uriAndKind & kAtomTagMask); }
    ApiMask getApiMask() const { return m_api; }

    // Of the public kind with the empty URI: the namespace of ordinary public names.
    bool isPublic() const;
    // The same URI (by its units) and kind; prefix and API versions aside.
    bool hasSameUriAndKind(const Namespace* other) const;

    Atom toAtom() const { return reinterpret_cast<Atom>(this) | kNamespaceType; }
    size_t bytesUsed() const { return sizeof(Namespace); }

private:
    Namespace(Atom prefix, String* uri, NamespaceKind kind, ApiMask api);

    Atom uriAtom() const { return stringAtom(getURI()); }

    Atom m_prefix;
    uintptr_t m_uriAndKind;
    ApiMask m_api;
};

// The namespace of a namespace atom.
inline Namespace* atomToNamespace(Atom atom)
{
    TARMO_ASSERT(atomKind(atom) == kNamespaceType);
    return atomPtr<Namespace>(atom);
}

} // namespace ovrik
