// The class object of XMLList: `XMLList(value)`, `new XMLList(value)` and the conversion
// of other values to lists, including the "<>...</>" list literal.
#pragma once

#include "vm/core/ClassClosure.h"

#include "vm/library/builtin_slots.h"

#include <cstdint>

namespace ovrik {

class XMLListObject;

class XMLListClass : public ClassClosure {
public:
    explicit XMLListClass(VTable* cvtable);

    // `XMLList(value)`: a list returns itself; null, undefined or no argument give an
    // empty list.
    Atom call(int32_t argc, Atom* argv) override;
    // `new XMLList(value)`: a list gives a new list with the same items.
    Atom construct(int32_t argc, Atom* argv) override;
    // The conversion: a list itself; an XML object a one-item list aimed at its parent;
    // else the string form parsed as a sequence of nodes.
    XMLListObject* ToXMLList(Atom value);

    builtin::slots::XMLList_class m_slots;
};

} // namespace ovrik
