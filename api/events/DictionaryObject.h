// The native half of vello.utils.Dictionary: a dynamic object whose property names may
// be objects. Its type keeps the property table through a pointer to a hash-table object
// of its own (the flag the class object sets on its instance type, which compiled
// property access tests to hand an object name over as the object itself): object names
// are keys by identity there, held weakly in the weak-key table of a Dictionary made with
// `weakKeys`; every other name goes the way it goes on any dynamic object, into the same
// table.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

class DictionaryClass : public ClassClosure {
public:
    // Marks the instance type (and so every subclass's) as keeping its table through a
    // pointer.
    explicit DictionaryClass(VTable* cvtable);

    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class DictionaryObject : public ScriptObject {
public:
    // The room the table is first asked for.
    static constexpr uint32_t kFirstCapacity = 2;

    using ScriptObject::ScriptObject;

    // The constructor's part: the table, weak-keyed or plain.
    void init(bool weakKeys);
    // Whether object keys are held weakly.
    bool hasWeakKeys() const;

    // An object name (not null) is looked up, stored and removed by identity; a missing
    // one reads as undefined, and deleting answers true whether or not it was there.
    Atom getAtomProperty(Atom name) const override;
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom name) override;
    bool hasAtomProperty(Atom name) const override;

    // Enumeration hands each key over as it is stored (an object, a String, an int), a
    // weak key as its object, undefined once that has died between the step and the
    // read; an empty position gives the null String.
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;

private:
    // The stored key at enumeration position `index`, or 0 for none.
    Atom storedKeyAt(int32_t index) const;
};

inline ScriptObject* DictionaryClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) DictionaryObject(ivtable, prototype);
}

} // namespace ovrik
