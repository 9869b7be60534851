// An instance of XMLList: an ordered list of XML objects, with the target object and
// target property an assignment through the list would go to.
//
// This is the list's storage and the operations the XML object and the classes need:
// appending values, reading items, copying and comparing. Items are held as XML object
// atoms.
#pragma once

#include "vm/core/ListImpl.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

class E4XNode;
class Toplevel;
class XMLObject;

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
    // A new list with a deep copy of each item, and the same target.
    XMLListObject* deepCopyList() const;
    // The list equality: a list equals another of the same length whose items are equal
    // in order, an empty list equals undefined, and a one-item list compares as its item.
    bool equalsValue(Atom value) const;

    // --- Virtual operations ---

    Atom getUintProperty(uint32_t index) const override;
    bool hasUintProperty(uint32_t index) const override;
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

    // The `length` native.
    int32_t _length() const { return int32_t(length()); }

protected:
    XMLListObject(VTable* vtable, ScriptObject* delegate, ScriptObject* targetObject, const Multiname* targetProperty,
                  uint32_t capacity);

private:
    void setTarget(ScriptObject* targetObject, const Multiname* targetProperty);

    ScriptObject* m_targetObject = nullptr;
    Multiname m_targetProperty;
    bool m_hasTargetProperty = false;
    // A single XML value was appended since the target was last brought up to date.
    bool m_targetDirty = false;
    AtomList m_items;
};

} // namespace ovrik
