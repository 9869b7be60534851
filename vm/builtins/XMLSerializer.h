// The markup of E4X values: the serialiser behind `toXMLString` and the string form of
// complex content, for XML objects and, item after item, for XMLLists.
//
// Markup is written as UTF-8 into one growing buffer and becomes a String at the end.
// The XML class settings prettyPrinting and prettyIndent are read when a serialiser is
// made: nothing a serialisation does can run script, so they hold for all of it.
//
// Namespace declarations are kept in an ancestor list: what the enclosing elements of
// the same serialisation have written or inherited. An element writes the in-scope
// declarations the list does not hold yet, and a prefix for a namespace that has none
// (the default namespace when the empty prefix is free, else "aaa", "aab" ...).
#pragma once

#include "vm/core/ListImpl.h"

#include <cstdint>
#include <string>

namespace ovrik {

class AvmCore;
class E4XNode;
class Namespace;
class String;
class Toplevel;

// The ancestor list: counted, so that namespaces made for one serialisation live as
// long as it does.
using XMLNamespaceList = RCList<Namespace>;

class XMLSerializer {
public:
    // The lists a serialisation starts with have room for this many namespaces.
    static constexpr uint32_t kAncestorCapacity = 128;

    explicit XMLSerializer(Toplevel* toplevel);
    XMLSerializer(const XMLSerializer&) = delete;
    XMLSerializer& operator=(const XMLSerializer&) = delete;

    // Writes the markup of `node` (plain names read in `publicNS`) at `indentLevel`.
    // `ancestors` is what enclosing elements declared; this element's declarations are
    // appended to it. Without `includeChildren` an element is written as its start tag
    // alone. A tree deeper than the native stack allows raises the stack-overflow error.
    void serializeXML(const E4XNode* node, Namespace* publicNS, XMLNamespaceList& ancestors, int32_t indentLevel,
                      bool includeChildren = true);
    // Writes a line feed, as the list form puts between its items.
    void writeLineFeed() { m_out.push_back('\n'); }
    // What has been written, as a new String.
    String* result() const;

    // The markup of `node` alone, with no ancestor declarations: `toXMLString`.
    static String* markup(Toplevel* toplevel, const E4XNode* node, Namespace* publicNS);

private:
    // `nested`: the node is written as a child of an element this serialiser writes.
    void serializeNode(const E4XNode* node, Namespace* publicNS, XMLNamespaceList& ancestors, int32_t indentLevel,
                       bool includeChildren, bool nested);
    void serializeElement(const E4XNode* node, Namespace* publicNS, XMLNamespaceList& ancestors,
                          int32_t indentLevel, bool includeChildren, bool nested);
    // The prefix text of `ns` as found in `ancestors` by its URI; a namespace without a
    // prefix gets one made, appended to `ancestors`. An attribute never takes the empty
    // prefix, which would leave it in no namespace. The XML namespace, found nowhere,
    // is written with the prefix "xml" every document binds it to, undeclared.
    String* prefixFor(Namespace* ns, XMLNamespaceList& ancestors, bool forAttribute);
    void writeQualified(const String* prefix, const String* localName);
    void writeUnits(const String* s);
    void writeText(const String* text, bool trim);
    void writeAttributeValue(const String* value);
    void writeIndent(int32_t count)
    {
        if (count > 0)
            m_out.append(size_t(count), ' ');
    }
    // Whether the pretty-printing rules are in force: prettyPrinting on and a
    // prettyIndent of 0 or more.
    bool indenting() const { return m_pretty && m_indent >= 0; }

    Toplevel* m_toplevel;
    AvmCore* m_core;
    // Children are read as new XML objects on them would read them: in the public
    // namespace of the calling code.
    Namespace* m_childPublicNS;
    bool m_pretty = true;
    int32_t m_indent = 2;
    std::string m_out;
};

// A namespace with the URI of `ns` and a prefix that no entry of `ancestors` has: the
// empty prefix when it is free (unless the prefix is for an attribute), else the first
// free one of "aaa" to "zzz", then of "aaaa" on (the markup never names a namespace
// without a prefix).
Namespace* generatePrefix(AvmCore* core, Namespace* ns, const XMLNamespaceList& ancestors,
                          bool forAttribute = false);

} // namespace ovrik
