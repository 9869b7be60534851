#include "vm/builtins/XMLSerializer.h"

#include "vm/builtins/E4XNode.h"
#include "vm/builtins/XMLClass.h"

#include "vm/core/AvmCore.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/UnitText.h"
#include "vm/core/Utf8Codec.h"
#include "vm/core/XMLText.h"

#include "platform/Assert.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace ovrik {

namespace {

constexpr char kNullText[] = "(null)";

// The namespace a node's plain name is read in, or its record's.
Namespace* namespaceOf(const E4XNode* node, Namespace* publicNS)
{
    const NodeNameRecord* record = node->nameRecord();
    return record ? record->ns() : publicNS;
}

bool isEmptyPrefix(Atom prefix)
{
    return isString(prefix) && atomPtr<String>(prefix)->isEmpty();
}

// The first entry of `list` with the URI `uri`, or null; for an attribute, the first
// with a prefix that is not empty.
Namespace* findByUri(const XMLNamespaceList& list, const String* uri, bool forAttribute)
{
    for (uint32_t i = 0, n = list.length(); i < n; ++i) {
        Namespace* held = list.get(i);
        if (held->getURI()->equals(uri) && !(forAttribute && isEmptyPrefix(held->getPrefix())))
            return held;
    }
    return nullptr;
}

// Whether `list` holds a namespace with the prefix and the URI of `ns`.
bool holdsDeclaration(const XMLNamespaceList& list, const Namespace* ns)
{
    for (uint32_t i = 0, n = list.length(); i < n; ++i) {
        const Namespace* held = list.get(i);
        // The prefix words first: they are interned, so a word compare decides most.
        if (held->getPrefix() == ns->getPrefix() && held->getURI()->equals(ns->getURI()))
            return true;
    }
    return false;
}

// The prefixes of `length` lower-case letters, as numbers in base 26 ("aaa" is 0).
std::optional<uint64_t> letterIndex(Atom prefix, int32_t length)
{
    if (!isString(prefix))
        return std::nullopt;
    const String* text = atomPtr<String>(prefix);
    if (text->length() != length)
        return std::nullopt;
    uint64_t index = 0;
    for (int32_t i = 0; i < length; ++i) {
        const char16_t unit = text->charCodeAt(i);
        if (unit < u'a' || unit > u'z')
            return std::nullopt;
        index = index * 26 + uint64_t(unit - u'a');
    }
    return index;
}

} // namespace

// --- Prefixes ---

Namespace* generatePrefix(AvmCore* core, Namespace* ns, const XMLNamespaceList& ancestors, bool forAttribute)
{
    // An unprefixed attribute is in no namespace, whatever the default one is.
    bool emptyUsed = forAttribute;
    for (uint32_t i = 0, n = ancestors.length(); i < n && !emptyUsed; ++i)
        emptyUsed = isEmptyPrefix(ancestors.get(i)->getPrefix());
    if (!emptyUsed)
        return Namespace::create(core->gc(), stringAtom(core->constants().empty), ns->getURI(), NamespaceKind::Public,
                                 ns->getApiMask());

    // The first free prefix of the shortest length that has one: three letters, and
    // longer ones once all 17,576 of those are taken. A list holds fewer than 26^7
    // entries, so the loop ends well before the numbers overflow.
    for (int32_t length = 3;; ++length) {
        std::vector<uint64_t> used;
        for (uint32_t i = 0, n = ancestors.length(); i < n; ++i) {
            if (const std::optional<uint64_t> index = letterIndex(ancestors.get(i)->getPrefix(), length))
                used.push_back(*index);
        }
        std::sort(used.begin(), used.end());
        uint64_t candidate = 0;
        for (const uint64_t index : used) {
            if (index > candidate)
                break;
            if (index == candidate)
                ++candidate;
        }
        uint64_t total = 1;
        for (int32_t i = 0; i < length; ++i)
            total *= 26;
        if (candidate >= total)
            continue;
        std::string text(size_t(length), 'a');
        for (int32_t i = length - 1; i >= 0; --i) {
            text[size_t(i)] = char('a' + candidate % 26);
            candidate /= 26;
        }
        String* prefix = core->internStringLatin1(text.data(), int32_t(text.size()));
        return Namespace::create(core->gc(), stringAtom(prefix), ns->getURI(), NamespaceKind::Public,
                                 ns->getApiMask());
    }
}

// --- The serialiser ---

XMLSerializer::XMLSerializer(Toplevel* toplevel)
    : m_toplevel(toplevel)
    , m_core(toplevel->core())
    , m_childPublicNS(toplevel->core()->findPublicNamespace())
{
    const auto* settings = static_cast<XMLClass*>(toplevel->xmlClass());
    m_pretty = settings->hasSetting(XMLClass::kPrettyPrinting);
    m_indent = settings->get_prettyIndent();
}

String* XMLSerializer::result() const
{
    // Markup is mostly ASCII, whose UTF-8 is its Latin-1: then a copy does instead of a
    // decoding, which would cost as much again as the writing.
    uint8_t high = 0;
    for (const char byte : m_out)
        high |= uint8_t(byte);
    if (high < 0x80)
        return m_core->newStringLatin1(m_out.data(), int32_t(m_out.size()));
    return m_core->newStringUTF8(m_out.data(), int32_t(m_out.size()));
}

String* XMLSerializer::markup(Toplevel* toplevel, const E4XNode* node, Namespace* publicNS)
{
    XMLSerializer serializer(toplevel);
    XMLNamespaceList ancestors(toplevel->core()->gc(), kAncestorCapacity);
    serializer.serializeXML(node, publicNS, ancestors, 0);
    return serializer.result();
}

void XMLSerializer::writeUnits(const String* s)
{
    if (!s) {
        m_out += kNullText;
        return;
    }
    // Each unit by itself, as the escaping routines write them: a surrogate half
    // becomes three bytes of its own and reads back as the same unit. 8-bit ASCII, the
    // common case, goes out in one piece.
    const UnitText text = s->text();
    if (!text.isWide() && (s->isKnownSevenBit() || isAscii(text.span8()))) {
        m_out.append(reinterpret_cast<const char*>(text.units8()), size_t(text.length()));
        return;
    }
    text.visit([&](auto units) {
        for (const auto unit : units) {
            if (unit < 0x80)
                m_out.push_back(char(unit));
            else
                platform::appendUtf8(m_out, char32_t(unit));
        }
    });
}

void XMLSerializer::writeText(const String* text, bool trim)
{
    if (!text) {
        m_out += kNullText;
        return;
    }
    text->text().visit([&](auto units) { escapeElementValue(units, trim, m_out); });
}

void XMLSerializer::writeAttributeValue(const String* value)
{
    if (!value) {
        m_out += kNullText;
        return;
    }
    value->text().visit([&](auto units) { escapeAttributeValue(units, m_out); });
}

void XMLSerializer::writeQualified(const String* prefix, const String* localName)
{
    if (prefix && !prefix->isEmpty()) {
        writeUnits(prefix);
        m_out.push_back(':');
    }
    writeUnits(localName);
}

void XMLSerializer::serializeXML(const E4XNode* node, Namespace* publicNS, XMLNamespaceList& ancestors,
                                 int32_t indentLevel, bool includeChildren)
{
    serializeNode(node, publicNS, ancestors, indentLevel, includeChildren, false);
}

void XMLSerializer::serializeNode(const E4XNode* node, Namespace* publicNS, XMLNamespaceList& ancestors,
                                  int32_t indentLevel, bool includeChildren, bool nested)
{
    m_core->stackCheck(m_toplevel);
    if (indenting() && indentLevel >= 1)
        writeIndent(indentLevel);
    switch (node->kind()) {
    case kTextNode:
        writeText(node->text(), indenting());
        return;
    case kCDATANode:
        m_out += "<![CDATA[";
        writeUnits(node->text());
        m_out += "]]>";
        return;
    case kAttributeNode:
        writeAttributeValue(node->text());
        return;
    case kCommentNode:
        m_out += "<!--";
        writeUnits(node->text());
        m_out += "-->";
        return;
    case kProcessingInstructionNode:
        m_out += "<?";
        if (const String* target = node->localName()) {
            writeUnits(target);
            m_out.push_back(' ');
        }
        writeUnits(node->text());
        m_out += "?>";
        return;
    default:
        serializeElement(node, publicNS, ancestors, indentLevel, includeChildren, nested);
        return;
    }
}

String* XMLSerializer::prefixFor(Namespace* ns, XMLNamespaceList& ancestors, bool forAttribute)
{
    const CoreStrings& names = m_core->constants();
    Namespace* found = findByUri(ancestors, ns->getURI(), forAttribute);
    if (!found) {
        // A namespace made from the URI alone: the empty URI has the empty prefix, any
        // other none, so it gets one made. The XML namespace may be bound to no other
        // prefix than its own, which needs no declaration and reads back.
        if (ns->getURI()->isEmpty())
            return names.empty;
        if (ns->getURI()->equals(names.xmlNamespaceUri))
            return names.xml;
        found = generatePrefix(m_core, ns, ancestors, forAttribute);
        ancestors.add(found);
    } else if (isUndefined(found->getPrefix())) {
        found = generatePrefix(m_core, found, ancestors, forAttribute);
        ancestors.add(found);
    }
    return atomPtr<String>(found->getPrefix());
}

void XMLSerializer::serializeElement(const E4XNode* node, Namespace* publicNS, XMLNamespaceList& ancestors,
                                     int32_t indentLevel, bool includeChildren, bool nested)
{
    // The declarations in scope that the ancestors did not write: this element's. Below
    // the first element, what the tree's ancestors declare and this one does not hide
    // is in the list already (each ancestor wrote or found it, and only a declaration of
    // the same prefix, which would hide it here too, takes it out for the children), so
    // the element's own declarations are all there is to look at: the walk up the tree
    // at every level would make a deep tree cost the square of its depth.
    const uint32_t ownStart = ancestors.length();
    if (nested) {
        for (uint32_t i = 0, n = node->declarationCount(); i < n; ++i) {
            Namespace* ns = node->declarationList()->list.get(i);
            if (!holdsDeclaration(ancestors, ns))
                ancestors.add(ns);
        }
    } else {
        XMLNamespaceList inScope(m_core->gc(), kAncestorCapacity);
        node->collectInScopeNamespaces(inScope);
        for (uint32_t i = 0, n = inScope.length(); i < n; ++i) {
            Namespace* ns = inScope.get(i);
            if (!holdsDeclaration(ancestors, ns))
                ancestors.add(ns);
        }
    }

    // Prefixes for the element's namespace and its attributes', declared here when they
    // have to be made.
    String* const prefix = prefixFor(namespaceOf(node, publicNS), ancestors, false);
    const uint32_t attributeCount = node->attributeCount();
    for (uint32_t i = 0; i < attributeCount; ++i) {
        const E4XNode* attribute = node->attributeAt(i);
        if (attribute->localName())
            prefixFor(namespaceOf(attribute, publicNS), ancestors, true);
    }

    m_out.push_back('<');
    writeQualified(prefix, node->localName());
    for (uint32_t i = 0; i < attributeCount; ++i) {
        const E4XNode* attribute = node->attributeAt(i);
        if (!attribute->localName())
            continue;
        m_out.push_back(' ');
        // Every attribute's namespace has its prefix in the list by now.
        writeQualified(prefixFor(namespaceOf(attribute, publicNS), ancestors, true), attribute->localName());
        m_out += "=\"";
        writeAttributeValue(attribute->text());
        m_out.push_back('"');
    }
    const uint32_t ownEnd = ancestors.length();
    for (uint32_t i = ownStart; i < ownEnd; ++i) {
        const Namespace* declared = ancestors.get(i);
        // A declaration of the empty URI is never written.
        if (declared->getURI()->isEmpty())
            continue;
        m_out += " xmlns";
        // Declarations and made prefixes always have a prefix.
        TARMO_ASSERT(isString(declared->getPrefix()));
        const String* declaredPrefix = atomPtr<String>(declared->getPrefix());
        if (!declaredPrefix->isEmpty()) {
            m_out.push_back(':');
            writeUnits(declaredPrefix);
        }
        // Escaped as an attribute value is: a URI may hold a quotation mark or "&",
        // which written as they are would end the declaration or not read back.
        m_out += "=\"";
        writeAttributeValue(declared->getURI());
        m_out.push_back('"');
    }

    const uint32_t childCount = node->childCount();
    if (childCount == 0) {
        m_out += "/>";
        return;
    }
    m_out.push_back('>');
    if (!includeChildren)
        return;

    // Children go on lines of their own unless the only child is one text.
    const uint32_t firstKind = node->childAt(0)->kind();
    const bool indentChildren = childCount >= 2 || (firstKind != kTextNode && firstKind != kCDATANode);
    const int32_t childLevel = m_pretty && indentChildren ? indentLevel + m_indent : 0;

    // The children's ancestor list: this element's declarations hide the ancestors'
    // of the same prefix. With none of its own, the list is the ancestors' as it is.
    std::optional<XMLNamespaceList> own;
    XMLNamespaceList* scope = &ancestors;
    if (ownEnd > ownStart) {
        own.emplace(m_core->gc(), ownEnd);
        for (uint32_t i = 0; i < ownStart; ++i) {
            Namespace* outer = ancestors.get(i);
            bool hidden = false;
            for (uint32_t j = ownStart; j < ownEnd && !hidden; ++j)
                hidden = ancestors.get(j)->getPrefix() == outer->getPrefix();
            if (!hidden)
                own->add(outer);
        }
        for (uint32_t j = ownStart; j < ownEnd; ++j)
            own->add(ancestors.get(j));
        scope = &*own;
    }

    for (uint32_t i = 0; i < childCount; ++i) {
        if (indenting() && indentChildren)
            m_out.push_back('\n');
        const uint32_t before = scope->length();
        serializeNode(node->childAt(i), m_childPublicNS, *scope, childLevel, true, true);
        // A child's own declarations do not reach its siblings.
        while (scope->length() > before)
            scope->removeLast();
    }
    if (indenting() && indentChildren) {
        m_out.push_back('\n');
        if (indentLevel >= 1)
            writeIndent(indentLevel);
    }
    m_out += "</";
    writeQualified(prefix, node->localName());
    m_out.push_back('>');
}

} // namespace ovrik
