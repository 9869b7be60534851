// An instance of XML: a light handle on one node of the E4X node tree.
//
// The tree holds the document; many XML objects may stand on one node, and every read
// that yields nodes wraps them in new objects. Plain node names are read in the public
// namespace of the code that made the object (`m_publicNamespace`).
//
// Reads answer XMLList objects whose target is this object and the name read, so that
// a later assignment through the list knows where it goes.
#pragma once

#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

class ArrayObject;
class FunctionObject;
class E4XNode;
class ElementE4XNode;
class Multiname;
class Namespace;
class String;
class Toplevel;
class XMLClass;
class XMLListObject;

class XMLObject : public ScriptObject {
public:
    // A new object of `toplevel`'s XML class on `node`.
    static XMLObject* create(Toplevel* toplevel, E4XNode* node);
    // Builds a tree from XML text (see XMLObject.cpp). With `defaultNamespace` the nodes
    // are the children of a container element named "parent", which is the object's
    // node; without it the first node made is.
    static XMLObject* createFromText(XMLClass* xmlClass, String* text, Namespace* defaultNamespace);

    ~XMLObject() override;

    E4XNode* node() const { return m_node; }
    Namespace* publicNamespace() const { return m_publicNamespace; }

    // The XML object `value` stands for, or null when it is none.
    static XMLObject* as(Atom value);

    // --- Virtual operations ---

    uint64_t bytesUsed() const override;
    Atom getDescendants(const Multiname* name) const override;
    Atom callProperty(const Multiname* name, int32_t argc, Atom* argv) override;
    Atom getAtomProperty(Atom name) const override;
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom name) override;
    bool hasAtomProperty(Atom name) const override;
    Atom getMultinameProperty(const Multiname* name) const override;
    void setMultinameProperty(const Multiname* name, Atom value) override;
    bool deleteMultinameProperty(const Multiname* name) override;
    bool hasMultinameProperty(const Multiname* name) const override;
    Atom getUintProperty(uint32_t index) const override;
    void setUintProperty(uint32_t index, Atom value) override;
    bool delUintProperty(uint32_t index) override;
    bool hasUintProperty(uint32_t index) const override;
    Atom toString() override;
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

    // --- Natives: the methods of XML (XMLMethods.cpp unless said otherwise) ---

    // The string form (the text of simple content, else the markup), and the markup.
    // Both in XMLObject.cpp.
    String* stringForm() const;
    String* toXMLString() const;
    bool hasOwnProperty(Atom p) const;
    // True exactly for the name "0".
    bool propertyIsEnumerable(Atom p) const;
    XMLObject* addNamespace(Atom ns);
    XMLObject* appendChild(Atom child);
    XMLListObject* attribute(Atom name) const;
    XMLListObject* attributes() const;
    // A list holding child n for a name that is an index n, else the children of the name.
    XMLListObject* child(Atom name) const;
    int32_t childIndex() const;
    XMLListObject* children() const;
    XMLListObject* comments() const;
    bool contains(Atom value) const;
    XMLObject* copy() const;
    XMLListObject* descendants(Atom name) const;
    XMLListObject* elements(Atom name) const;
    bool hasComplexContent() const;
    // Not a comment or processing instruction, and without element children.
    bool hasSimpleContent() const;
    ArrayObject* inScopeNamespaces() const;
    // Insert `child2` after or before the child `child1` (null: at the start or the end);
    // undefined when `child1` is no child of this element.
    Atom insertChildAfter(Atom child1, Atom child2);
    Atom insertChildBefore(Atom child1, Atom child2);
    // The local name, or null without one.
    Atom localName() const;
    // A QName of the node's name, or null without one.
    Atom name() const;
    // The namespace of a prefix, `hasPrefix` saying whether one was given; without one
    // the namespace of the node's name.
    Atom _namespace(Atom prefix, int32_t hasPrefix);
    ArrayObject* namespaceDeclarations() const;
    String* nodeKind() const;
    // Merges adjacent texts and drops empty ones, through the whole subtree.
    XMLObject* normalize();
    Atom parent() const;
    XMLListObject* processingInstructions(Atom name) const;
    XMLObject* prependChild(Atom value);
    // Removes the declaration of `ns` here and below, unless this element or one of its
    // attributes is in it.
    XMLObject* removeNamespace(Atom ns);
    XMLObject* replace(Atom propertyName, Atom value);
    XMLObject* setChildren(Atom value);
    // TypeError 1117 for a name that is no XML name.
    void setLocalName(Atom name);
    void setName(Atom name);
    void setNamespace(Atom ns);
    XMLListObject* text() const;
    // The node's notifier, null without one (XMLObject.cpp).
    ScriptObject* notification() const;
    // Gives the node the notifier `f`, or none for null. ArgumentError 1508 naming "f"
    // when `f` is some other object than a function (callers that skip the coercion of
    // the argument can pass one). In XMLObject.cpp.
    Atom setNotification(Atom f);

    // --- Operations ---

    // Reports a change of this object's node to the notifiers of the node and its
    // ancestors, innermost first, with this object as target.
    void notifyChange(String* type, Atom value, Atom detail);
    // Reports a change of a child value: only for an XML or XMLList value; the detail is
    // a new XML object on `detailNode`, or undefined without one.
    void notifyChildChange(String* type, Atom value, E4XNode* detailNode);
    // The value the child-inserting methods insert: unchanged when the calling code keeps
    // values (or the core's E4X switch is on) and for XML values; otherwise parsed.
    Atom prepareChildValue(Atom value);

    // Calls each notifier from `node` up to the root with (currentTarget, type, target,
    // value, detail), the toplevel's global object as receiver. A throwing notifier's
    // exception goes on to the caller and the notifiers above it are not called.
    static void dispatch(Toplevel* toplevel, E4XNode* node, String* type, Atom target, Atom value, Atom detail);
    // Whether `node` or one of its ancestors has a notifier.
    static bool isWatched(const E4XNode* node);

    // A new XML object on the node's parent; null for a root.
    XMLObject* parentXML() const;
    // A new XML object on a deep copy of the node.
    XMLObject* deepCopyObject() const;
    // Cuts the tree below the node apart; the object stays usable.
    void dispose();

protected:
    XMLObject(VTable* vtable, ScriptObject* delegate, E4XNode* node, Namespace* publicNamespace);

private:
    friend class XMLClass;

    // `create` without the sampler's frame.
    static XMLObject* allocate(Toplevel* toplevel, E4XNode* node);
    void setNode(E4XNode* node);
    // The list of the children (attributes for an attribute name) `name` matches, after
    // the E4X coercion of the name.
    XMLListObject* read(const Multiname& name) const;
    // Whether values given to the child-inserting methods go in as they are (a string
    // as text), as the calling code's switches or the core's E4X switch say, instead of
    // parsed as XML.
    bool keepsChildValues() const;
    // A new list aimed at this object, without target property.
    XMLListObject* newList() const;
    // removeNamespace below the conversion of its argument, one level of the tree.
    void removeNamespaceAt(Namespace* ns);
    // normalize, one level of the tree; `notifying` whether the node or an ancestor has
    // a notifier.
    void normalizeAt(bool notifying);

    E4XNode* m_node = nullptr;
    Namespace* m_publicNamespace = nullptr;
};

// The node name matching: whether `name` matches `node`'s qualified name read in
// `publicNS` (a node without a name takes part without one).
bool xmlNameMatches(const Multiname& name, const E4XNode* node, Namespace* publicNS);

} // namespace ovrik
