// An instance of XMLList: an ordered list of XML objects, with the target object and
// target property an assignment through the list would go to.
//
// Reads through a list read every element item and gather what they answer; an
// assignment goes to the one item, and through an empty list to the place its target
// resolves to, made when it is missing. Assigning to an index past the end makes a new
// item in the target's tree. Items are held as XML object atoms.
#pragma once

#include "vm/core/ListImpl.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

class ArrayObject;
class E4XNode;
class Toplevel;
class XMLObject;
class XMLSerializer;

class XMLListObject : public ScriptObject {
public:
    // A new empty list of `toplevel`'s XMLList class, with room for `capacity` items;
    // `targetObject` (an XML object or null) and `targetProperty` (or null) as given.
    static XMLListObject* create(Toplevel* toplevel, ScriptObject* targetObject, const Multiname* targetProperty,
                                 uint32_t capacity = 0);

    ~XMLListObject() override;

    // The XMLList object `value` stands for, or null when it is none.
    static XMLListObject* as(Atom value);

    uint32_t length() const { return m_items.length(); }
    // The target, brought up to date first; the property is null without one.
    ScriptObject* targetObject();
    const Multiname* targetProperty();

    // Appends an XML object, or the items of a list (and takes the list's target).
    void appendValue(Atom value);
    // Appends a new XML object on `node`.
    void appendNode(E4XNode* node);
    // Brings the target up to date after single values were appended: the parent of
    // the last item and that item's qualified name.
    void updateTarget();
    // The XML object of item `index` (below length).
    XMLObject* xmlAt(uint32_t index) const;
    // The place an assignment through this list goes to: the list itself when it has
    // items, else the target's property, created empty when the target has none (null
    // when there is no such place). TypeError 1089 when that needs an assignment through
    // a list of several items.
    Atom resolveValue();
    // A new list with a deep copy of each item, and the same target.
    XMLListObject* deepCopyList() const;
    // The list equality: a list equals another of the same length whose items are equal
    // in order, an empty list equals undefined, and a one-item list compares as its item.
    bool equalsValue(Atom value) const;
    // Writes the items' markup, one line feed between items.
    void serialize(XMLSerializer& serializer) const;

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

    // --- Natives: the methods of XMLList (XMLListMethods.cpp) ---

    // The `length` native.
    int32_t _length() const { return int32_t(length()); }
    // The texts of simple content, else the markup.
    String* stringForm();
    String* toXMLString() const;
    bool hasOwnProperty(Atom name) const;
    // Whether the name is a number from 0 to below the length.
    bool propertyIsEnumerable(Atom name) const;
    XMLListObject* attribute(Atom name) const;
    XMLListObject* attributes() const;
    XMLListObject* child(Atom name);
    XMLListObject* children() const;
    XMLListObject* comments();
    bool contains(Atom value) const;
    XMLListObject* copy() const;
    XMLListObject* descendants(Atom name) const;
    XMLListObject* elements(Atom name);
    bool hasComplexContent() const;
    bool hasSimpleContent() const;
    XMLListObject* normalize();
    Atom parent() const;
    XMLListObject* processingInstructions(Atom name);
    XMLListObject* text();

    // The methods of one item: TypeError 1086 unless the list has exactly one, else
    // the XML method of the name on it.
    int32_t childIndex() const;
    Atom localName() const;
    String* nodeKind() const;
    XMLObject* prependChild(Atom value);
    XMLObject* setChildren(Atom value);
    XMLObject* addNamespace(Atom ns);
    XMLObject* appendChild(Atom child);
    ArrayObject* inScopeNamespaces() const;
    Atom insertChildAfter(Atom child1, Atom child2);
    Atom insertChildBefore(Atom child1, Atom child2);
    Atom name() const;
    ArrayObject* namespaceDeclarations() const;
    XMLObject* removeNamespace(Atom ns);
    XMLObject* replace(Atom propertyName, Atom value);
    void setLocalName(Atom name);
    void setName(Atom name);
    void setNamespace(Atom ns);
    Atom _namespace(Atom prefix, int32_t hasPrefix);

protected:
    XMLListObject(VTable* vtable, ScriptObject* delegate, ScriptObject* targetObject, const Multiname* targetProperty,
                  uint32_t capacity);

private:
    void setTarget(ScriptObject* targetObject, const Multiname* targetProperty);
    void setTargetObject(ScriptObject* targetObject);
    // The target property, or null for none (which reads as the wildcard).
    const Multiname* ownTargetProperty() const { return m_hasTargetProperty ? &m_targetProperty : nullptr; }
    // Whether the target property names an attribute, or any child.
    bool targetIsAttribute() const { return m_hasTargetProperty && m_targetProperty.isAttr(); }
    bool targetIsWildcard() const { return !m_hasTargetProperty || m_targetProperty.isAnyName(); }
    // Makes the item an assignment to index `index` past the end creates; false when
    // the target gives it no place.
    bool createItem(Atom target, Atom value);
    // The item of a single-item method: TypeError 1086 naming `method` unless there is
    // exactly one.
    XMLObject* singleItem(const char* method) const;
    // A new list aimed at this one, with every non-empty list `query` answers for the
    // element items appended.
    template <typename Query>
    XMLListObject* gather(const Multiname* targetProperty, Query query);

    ScriptObject* m_targetObject = nullptr;
    Multiname m_targetProperty;
    bool m_hasTargetProperty = false;
    // A single XML value was appended since the target was last brought up to date.
    bool m_targetDirty = false;
    AtomList m_items;
};

} // namespace ovrik
