// The E4X node tree: the plain tree of collected nodes under every XML value.
//
// An XML object (and each item of an XMLList) only points at a node; the tree holds the
// structure: parent links, qualified names, attributes, namespace declarations, children
// and text. Six node classes report their kind as one bit; the bits double as masks.
// Leaves (text, CDATA, comment, processing instruction, attribute) hold a value String;
// only elements hold attributes, declarations and children.
//
// Words:
//   parent      the parent element, or null for a root, a copy or a detached node. An
//               attribute's parent is its element.
//   name        0 (no name); an interned local name, read in the public namespace the
//               caller passes; or a NodeNameRecord's address with bit 0 set.
//   children    0 (none); a single child's address with bit 0 set; or a child list.
// Collected blocks are 8-byte aligned, so bit 0 is free, and the collector masks the
// tag bits when it scans, so tagged words keep their objects.
//
// Nodes are collected without finalisation; counted fields (names, namespaces, values,
// notifiers, declarations) are stored through the counting barrier.
//
// What the tree needs of script values (which are XML objects or lists, and on which
// nodes), the change notification and the XML class's copy settings are answered by
// `E4XSeams`, which the XML object and class install.
#pragma once

#include "vm/builtins/HeapList.h"

#include "vm/core/Atom.h"
#include "vm/core/ListImpl.h"

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class E4XNode;
class Multiname;
class Namespace;
class ScriptObject;
class String;
class Toplevel;
struct XMLToken;

using E4XNodeList = HeapList<PointerList<E4XNode>>;
using NamespaceList = HeapList<RCList<Namespace>>;

// The node kinds.
enum E4XNodeKind : uint32_t {
    kAttributeNode = 2,
    kTextNode = 4,
    kCDATANode = 8,
    kCommentNode = 16,
    kProcessingInstructionNode = 32,
    kElementNode = 64,
};
// Every kind that may stand in a child list.
inline constexpr uint32_t kChildNodeKinds = 124;

// What the tree asks of the XML object and class. Until those install theirs, no value
// is an XML object or list, notifications go nowhere and the settings are the factory
// defaults.
class E4XSeams {
public:
    enum class ValueKind { Other, XML, XMLList };

    virtual ~E4XSeams() = default;

    virtual ValueKind classify(Toplevel* toplevel, Atom value);
    // The node of an XML object (null for one without a node).
    virtual E4XNode* xmlNode(Atom value);
    // The items of an XMLList, and the node of item `index`.
    virtual uint32_t xmlListLength(Atom value);
    virtual E4XNode* xmlListNode(Atom value, uint32_t index);
    // Tells the notifiers of `node`'s ancestors of a change: an XML object on `node`
    // sends `type` with `value` and `detail`.
    virtual void notifyChange(Toplevel* toplevel, E4XNode* node, String* type, Atom value, Atom detail);
    // The XML class settings of `toplevel` that a deep copy reads.
    virtual bool ignoreComments(Toplevel* toplevel);
    virtual bool ignoreProcessingInstructions(Toplevel* toplevel);

    // The seams in force on this thread.
    static E4XSeams& current();
    // Puts `seams` in force (null: the defaults) and answers the ones it replaces.
    static E4XSeams* install(E4XSeams* seams);
};

// A node's name when it is not a plain local name: local name, namespace and the
// function that hears of changes. All three are counted.
class NodeNameRecord final : public Gelmo::GCObject {
public:
    static NodeNameRecord* create(Gelmo::GC* gc, String* localName, Namespace* ns, ScriptObject* notifier);

    String* localName() const { return m_localName; }
    Namespace* ns() const { return m_ns; }
    ScriptObject* notifier() const { return m_notifier; }
    void setLocalName(String* name);
    void setNamespace(Namespace* ns);
    void setNotifier(ScriptObject* notifier);

private:
    NodeNameRecord() = default;

    String* m_localName = nullptr;
    Namespace* m_ns = nullptr;
    ScriptObject* m_notifier = nullptr;
};

class ElementE4XNode;

class E4XNode : public Gelmo::GCObject {
public:
    // --- Virtual operations, in this order ---

    virtual ~E4XNode();

    // The value of a leaf; null for an element.
    virtual String* text() const;
    virtual void setText(String* text);
    virtual uint32_t kind() const = 0;

    virtual uint32_t attributeCount() const;
    virtual E4XNodeList* attributeList() const;
    // The attribute at `index`, below attributeCount.
    virtual E4XNode* attributeAt(uint32_t index) const;
    virtual uint32_t declarationCount() const;
    virtual NamespaceList* declarationList() const;
    virtual uint32_t childCount() const;
    // The child at `index`; null at or past the end.
    virtual E4XNode* childAt(uint32_t index) const;
    virtual void dropChildren();
    // Stores `node` at `index` (the list grows to hold it); the parent link is the
    // caller's.
    virtual void putChildAt(uint32_t index, E4XNode* node);
    virtual void insertChildAt(uint32_t index, E4XNode* node);
    virtual void removeChildAt(uint32_t index);
    // Moves a single child, or none, into a list.
    virtual void ensureChildList();
    // Appends an attribute; its parent link is the caller's.
    virtual void addAttribute(E4XNode* attribute);
    // Registers the function that hears of changes under this element.
    virtual void setNotifier(AvmCore* core, ScriptObject* function, Namespace* publicNS);
    virtual ScriptObject* notifier() const;
    virtual uint32_t length() const;
    // Inserts a script value at child `index`: XML objects' nodes themselves, a list's
    // nodes, anything else as a text node. TypeError 1118 when a node to insert is this
    // element or one of its ancestors.
    virtual void insertValueAt(AvmCore* core, Toplevel* toplevel, uint32_t index, Atom value);
    // Replaces child `index` (past the end: appends) by a script value, and answers the
    // child that was there. `pastValue` is the detail of the "textSet" notification when
    // there was no child.
    virtual E4XNode* replaceValueAt(AvmCore* core, Toplevel* toplevel, uint32_t index, Atom value, Atom pastValue);
    // Declares `ns` on this element; see the .cpp for the rules.
    virtual void addInScopeNamespace(AvmCore* core, Namespace* ns, Namespace* publicNS);
    // Appends `node` as the last child and makes this element its parent.
    virtual void appendChild(E4XNode* node);
    // The memory the subtree holds: nodes, names, namespaces, values.
    virtual uint64_t bytesUsed() const;

    // --- Names ---

    // The node's qualified name: a plain name in `publicNS`, or the record's name and
    // namespace with the qualified flag; the attribute flag for an attribute. False
    // (and `out` untouched) for a node without name.
    bool qualifiedName(Namespace* publicNS, Multiname& out) const;
    // The local name (interned) and namespace; see the .cpp for when a record is made.
    void setQualifiedName(AvmCore* core, String* localName, Namespace* ns);
    NodeNameRecord* nameRecord() const
    {
        return (m_name & 1) ? reinterpret_cast<NodeNameRecord*>(m_name & ~uintptr_t(1)) : nullptr;
    }
    // The local name, plain or from the record; null without name.
    String* localName() const;

    ElementE4XNode* parent() const { return m_parent; }
    void setParent(ElementE4XNode* parent);

    // --- The tree ---

    // Deep equality: kind, name, attributes in any order, children in order, text.
    // Declarations and parents are not compared.
    bool sameAs(Toplevel* toplevel, AvmCore* core, const E4XNode* other) const;
    // A structural copy without parent; comments and processing instructions are left
    // out as the XML class's settings say.
    E4XNode* deepCopy(AvmCore* core, Toplevel* toplevel, Namespace* publicNS) const;
    // Every descendant loses its parent link and its children; this node keeps its own.
    void disposeTree();
    // Appends the declarations in scope here to `list`, innermost first; an inner
    // declaration hides outer ones of the same prefix.
    void collectInScopeNamespaces(RCList<Namespace>& list) const;
    // Splits "prefix:local", replaces `name` by the local name, and answers the
    // namespace of the prefix among the declarations in scope (null for an unprefixed
    // attribute, or no default namespace). TypeError 1084 for a leading ":", 1083 for a
    // prefix that is not declared ("xml" always is).
    Namespace* resolvePrefixedName(AvmCore* core, Toplevel* toplevel, String*& name, bool isAttribute) const;

    // Whether `node` is this node or one of its ancestors.
    bool isSelfOrAncestorOf(const E4XNode* node) const;

protected:
    explicit E4XNode(ElementE4XNode* parent);

    // The memory of this node alone, without its attributes and children.
    virtual uint64_t ownBytes() const;
    // Stores the name word: 0, a plain name (counted) or a record with bit 0 set.
    void setNameWord(uintptr_t word);

private:

    ElementE4XNode* m_parent = nullptr;
    uintptr_t m_name = 0;
};

// The leaf classes: one value String.
class LeafE4XNode : public E4XNode {
public:
    ~LeafE4XNode() override;
    String* text() const override { return m_value; }
    void setText(String* text) override;

protected:
    LeafE4XNode(ElementE4XNode* parent, String* value);
    uint64_t ownBytes() const override;

private:
    String* m_value = nullptr;
};

#define OVRIK_E4X_LEAF(Class, Kind) \
    class Class final : public LeafE4XNode { \
    public: \
        static Class* create(Gelmo::GC* gc, ElementE4XNode* parent, String* value); \
        uint32_t kind() const override { return Kind; } \
\
    private: \
        using LeafE4XNode::LeafE4XNode; \
    };
OVRIK_E4X_LEAF(AttributeE4XNode, kAttributeNode)
OVRIK_E4X_LEAF(TextE4XNode, kTextNode)
OVRIK_E4X_LEAF(CDATAE4XNode, kCDATANode)
OVRIK_E4X_LEAF(CommentE4XNode, kCommentNode)
OVRIK_E4X_LEAF(PIE4XNode, kProcessingInstructionNode)
#undef OVRIK_E4X_LEAF

class ElementE4XNode final : public E4XNode {
public:
    static ElementE4XNode* create(Gelmo::GC* gc, ElementE4XNode* parent);
    ~ElementE4XNode() override;

    uint32_t kind() const override { return kElementNode; }
    uint32_t attributeCount() const override;
    E4XNodeList* attributeList() const override { return m_attributes; }
    E4XNode* attributeAt(uint32_t index) const override;
    uint32_t declarationCount() const override;
    NamespaceList* declarationList() const override { return m_declarations; }
    uint32_t childCount() const override;
    E4XNode* childAt(uint32_t index) const override;
    void dropChildren() override;
    void putChildAt(uint32_t index, E4XNode* node) override;
    void insertChildAt(uint32_t index, E4XNode* node) override;
    void removeChildAt(uint32_t index) override;
    void ensureChildList() override;
    void addAttribute(E4XNode* attribute) override;
    void setNotifier(AvmCore* core, ScriptObject* function, Namespace* publicNS) override;
    ScriptObject* notifier() const override;
    uint32_t length() const override { return childCount(); }
    void insertValueAt(AvmCore* core, Toplevel* toplevel, uint32_t index, Atom value) override;
    E4XNode* replaceValueAt(AvmCore* core, Toplevel* toplevel, uint32_t index, Atom value, Atom pastValue) override;
    void addInScopeNamespace(AvmCore* core, Namespace* ns, Namespace* publicNS) override;
    void appendChild(E4XNode* node) override;

    // Takes over a parsed start tag's attributes: "xmlns" and "xmlns:p" become
    // declarations, the rest attribute nodes. TypeError 1084 for "xmlns:", 1104 for an
    // attribute given twice.
    void copyTagAttributes(AvmCore* core, Toplevel* toplevel, const XMLToken& tag, Namespace* publicNS);

    // Whether the children sit in a list (not in the word itself).
    bool holdsChildList() const { return m_children != 0 && !(m_children & 1); }

protected:
    uint64_t ownBytes() const override;

private:
    // A deep copy fills the lists of the element it makes.
    friend class E4XNode;

    explicit ElementE4XNode(ElementE4XNode* parent)
        : E4XNode(parent)
    {
    }

    E4XNodeList* childList() const
    {
        return holdsChildList() ? reinterpret_cast<E4XNodeList*>(m_children) : nullptr;
    }
    E4XNode* singleChild() const
    {
        return (m_children & 1) ? reinterpret_cast<E4XNode*>(m_children & ~uintptr_t(1)) : nullptr;
    }
    void setChildrenWord(uintptr_t word) { m_children = word; }
    void createChildList(uint32_t capacity);
    void setAttributeList(E4XNodeList* list);
    void setDeclarationList(NamespaceList* list);
    // TypeError 1118 when `node` is this element or one of its ancestors.
    void checkCycle(Toplevel* toplevel, const E4XNode* node) const;

    E4XNodeList* m_attributes = nullptr;
    NamespaceList* m_declarations = nullptr;
    uintptr_t m_children = 0;
};

} // namespace ovrik
