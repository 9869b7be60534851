// A name as property access uses it: a local name (or none, the any name "*"), and one
// namespace, a namespace set, or no namespace (any namespace), with flags.
//
// A multiname is four words: the name, the namespace or set, the flag word and the
// index of a type parameter. Records decoded from a block or made on the stack hold
// plain pointers; a record kept in a collected object (a QName's) holds counted
// references to its name and single namespace, and is filled with `copyFrom`.
#pragma once

#include "vm/core/Namespace.h"
#include "vm/core/NamespaceSet.h"

#include "platform/Assert.h"

#include <cstdint>

namespace ovrik {

class PrintWriter;
class String;

class Multiname {
public:
    // The flag word.
    enum Flag : uint32_t {
        kAttribute = 0x01,
        // One namespace, given with the name (ns::name): kept as it is by the E4X name
        // coercion.
        kQualified = 0x02,
        kRuntimeNamespace = 0x04,
        kRuntimeName = 0x08,
        kNamespaceSet = 0x10,
        // A parameterised type name: the fourth word names the parameter.
        kTypeName = 0x20,
    };

    // How `format` prints.
    enum FormatFlag : uint32_t {
        // A namespace of another kind than public is left out, as a type's short name
        // is printed.
        kHideNonPublicNamespaces = 0x01,
    };

    Multiname() = default;
    // A name in one namespace (or in none, when `ns` is null).
    Multiname(Namespace* ns, String* name, bool qualified = false)
        : m_name(name)
        , m_ns(ns)
        , m_flags(qualified ? uint32_t(kQualified) : 0u)
    {
    }
    // A name in any namespace of a set.
    Multiname(NamespaceSet* set, String* name)
        : m_name(name)
        , m_nsset(set)
        , m_flags(kNamespaceSet)
    {
    }

    // --- Reading ---

    String* getName() const { return m_name; }
    uint32_t flags() const { return m_flags; }
    bool isAttr() const { return (m_flags & kAttribute) != 0; }
    bool isQualified() const { return (m_flags & kQualified) != 0; }
    bool isRuntimeNamespace() const { return (m_flags & kRuntimeNamespace) != 0; }
    bool isRuntimeName() const { return (m_flags & kRuntimeName) != 0; }
    bool isNsset() const { return (m_flags & kNamespaceSet) != 0; }
    bool isTypeName() const { return (m_flags & kTypeName) != 0; }
    // No local name and none to come at run time: "*".
    bool isAnyName() const { return !m_name && !isRuntimeName(); }

    // The single namespace, or null; not for a set.
    Namespace* getNamespace() const
    {
        TARMO_ASSERT(!isNsset());
        return m_ns;
    }
    NamespaceSet* getNsset() const
    {
        TARMO_ASSERT(isNsset());
        return m_nsset;
    }
    bool hasSingleNamespace() const { return !isNsset() && m_ns; }
    // The namespaces the name may be in: one, the set's members, or none.
    uint32_t namespaceCount() const;
    Namespace* namespaceAt(uint32_t index) const;

    uint32_t typeParameter() const { return m_typeParameter; }

    // --- Changing ---

    void setName(String* name) { m_name = name; }
    void setNamespace(Namespace* ns)
    {
        m_ns = ns;
        m_flags &= ~kNamespaceSet;
    }
    void setNsset(NamespaceSet* set)
    {
        m_nsset = set;
        m_flags |= kNamespaceSet;
    }
    void setFlags(uint32_t flags) { m_flags = flags; }
    void setAttr(bool on) { setFlag(kAttribute, on); }
    void setQualified(bool on) { setFlag(kQualified, on); }
    void setTypeParameter(uint32_t index) { m_typeParameter = index; }

    // Copies `other` into this record of a collected object: its name and single
    // namespace become counted references, and the ones it held are released.
    void copyFrom(const Multiname& other);

    // --- Matching and printing ---

    // Whether this (requested) name matches `name`, the qualified name of a node or
    // null for a node without a name. With `name` given the attribute flags must agree.
    // An any name without a single namespace of its own matches everything. Otherwise
    // the node must have a name; a local name, when this one has one, must equal it;
    // and a single namespace, or a member of the set, must have the URI and kind of the
    // node's namespace. A name without namespace matches any namespace.
    bool matches(const Multiname* name) const;

    // Prints the name: "@" for an attribute, the namespace part, then the local name
    // ("*" for the any name). One namespace prints as its URI and "::" when the URI is
    // not empty or the kind is not public; a set prints as its members in braces.
    void format(PrintWriter& out, uint32_t formatFlags = 0) const;
    // The qualified-name printer: `ns` and `name` as `format` prints a name in one
    // namespace.
    static void formatQualified(PrintWriter& out, const Namespace* ns, const String* name, bool hideNonPublic);
    // The namespace-set printer: "{" and the members, each its URI (or its kind's word
    // for an empty URI), separated by ", ", then "}".
    static void formatNamespaceSet(PrintWriter& out, const NamespaceSet* set);

private:
    void setFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }

    String* m_name = nullptr;
    union {
        Namespace* m_ns = nullptr;
        NamespaceSet* m_nsset;
    };
    uint32_t m_flags = 0;
    uint32_t m_typeParameter = 0;
};

// The word printed for a namespace kind ("public", "protected", "internal", "private",
// "explicit", "static protected").
const char* namespaceKindName(NamespaceKind kind);

} // namespace ovrik
