// The native half of vello.xml.XMLTag, internal to its package: the record in which an
// XMLParser hands one token of a scan back to ActionScript (its type, the empty-element
// flag, its text and its attributes as a plain Object). Every accessor stores or answers
// its field as it is.
#pragma once

#include "memory/WriteBarrier.h"
#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

class String;

class XMLTagClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class XMLTagObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;
    ~XMLTagObject() override;

    // --- Natives ---

    uint32_t get_type() const { return m_type; }
    void set_type(uint32_t type) { m_type = type; }
    bool get_empty() const { return m_empty; }
    void set_empty(bool empty) { m_empty = empty; }
    String* get_value() const { return m_value.value(); }
    void set_value(String* value) { m_value.set(gc(), this, value); }
    // Undefined until something is stored.
    Atom get_attrs() const { return m_attrs; }
    void set_attrs(Atom attrs);

private:
    uint32_t m_type = 0;
    bool m_empty = false;
    Gelmo::WriteBarrierRC<String> m_value;
    Atom m_attrs = undefinedAtom;
};

} // namespace ovrik
