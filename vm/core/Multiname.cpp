#include "vm/core/Multiname.h"

#include "vm/core/PrintWriter.h"
#include "vm/core/String.h"

namespace ovrik {

uint32_t Multiname::namespaceCount() const
{
    if (isNsset())
        return m_nsset ? m_nsset->count() : 0;
    return m_ns ? 1 : 0;
}

Namespace* Multiname::namespaceAt(uint32_t index) const
{
    TARMO_ASSERT(index < namespaceCount());
    return isNsset() ? m_nsset->namespaceAt(index) : m_ns;
}

void Multiname::copyFrom(const Multiname& other)
{
    // The new references first: `other` may be this record, or share its referents.
    if (other.m_name)
        other.m_name->incrementRef();
    if (!other.isNsset())
        Gelmo::RCObject::incrementRefOf(other.m_ns);

    String* const oldName = m_name;
    Namespace* const oldNs = isNsset() ? nullptr : m_ns;
    m_name = other.m_name;
    if (other.isNsset())
        m_nsset = other.m_nsset;
    else
        m_ns = other.m_ns;
    m_flags = other.m_flags;
    m_typeParameter = other.m_typeParameter;

    if (oldName)
        oldName->decrementRef();
    Gelmo::RCObject::decrementRefOf(oldNs);
}

bool Multiname::matches(const Multiname* name) const
{
    if (name && isAttr() != name->isAttr())
        return false;
    if (isAnyName() && !hasSingleNamespace())
        return true;
    if (!name)
        return false;
    if (m_name && !m_name->equals(name->m_name))
        return false;

    const Namespace* other = name->isNsset() ? nullptr : name->m_ns;
    if (isNsset())
        return other && m_nsset && m_nsset->containsUriAndKind(other);
    if (m_ns)
        return other && m_ns->hasSameUriAndKind(other);
    return true;
}

namespace {

void writeLocalName(PrintWriter& out, const String* name)
{
    if (name)
        out.writeString(name);
    else
        out.writeChar(U'*');
}

} // namespace

void Multiname::format(PrintWriter& out, uint32_t formatFlags) const
{
    if (isAttr())
        out.writeChar(U'@');
    if (isNsset()) {
        if (m_nsset) {
            formatNamespaceSet(out, m_nsset);
            out.writeCString("::");
        }
        writeLocalName(out, m_name);
        return;
    }
    formatQualified(out, m_ns, m_name, (formatFlags & kHideNonPublicNamespaces) != 0);
}

void Multiname::formatQualified(PrintWriter& out, const Namespace* ns, const String* name, bool hideNonPublic)
{
    const bool showNamespace = ns && !(hideNonPublic && ns->getKind() != NamespaceKind::Public) &&
                               (!ns->getURI()->isEmpty() || ns->getKind() != NamespaceKind::Public);
    if (showNamespace) {
        out.writeString(ns->getURI());
        out.writeCString("::");
    }
    writeLocalName(out, name);
}

void Multiname::formatNamespaceSet(PrintWriter& out, const NamespaceSet* set)
{
    out.writeChar(U'{');
    for (uint32_t i = 0; i < set->count(); ++i) {
        if (i > 0)
            out.writeCString(", ");
        const Namespace* ns = set->namespaceAt(i);
        if (!ns)
            out.writeCString("null");
        else if (ns->getURI()->isEmpty())
            out.writeCString(namespaceKindName(ns->getKind()));
        else
            out.writeString(ns->getURI());
    }
    out.writeChar(U'}');
}

const char* namespaceKindName(NamespaceKind kind)
{
    switch (kind) {
    case NamespaceKind::Public:
        return "public";
    case NamespaceKind::Protected:
        return "protected";
    case NamespaceKind::PackageInternal:
        return "internal";
    case NamespaceKind::Private:
        return "private";
    case NamespaceKind::Explicit:
        return "explicit";
    case NamespaceKind::StaticProtected:
        return "static protected";
    }
    return "?";
}

} // namespace ovrik
