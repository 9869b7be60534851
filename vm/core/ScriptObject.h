// The base of every object ActionScript can see.
//
// A script object is its table pointer, its count word, its VTable (type and toplevel)
// and its delegate, the prototype its property reads fall back to. The slots its type
// declares follow the native part, then, for a type with dynamic properties, the
// property table: inline at the type's table offset, or, for dictionaries, a pointer
// there to a hash-table object of its own.
//
// The table keys a property name as an int atom when it spells an index below 2^28 and
// by its interned String otherwise, so "5" and 5 name one property. Enumeration walks
// the table's slots, skipping the properties made non-enumerable.
//
// The virtual operations below stand in a fixed order; subclasses add theirs after
// them. The base implementations of the property, index and enumeration operations are
// the dynamic-table behaviour; subclasses that override them call these non-virtually
// for the names they do not handle themselves.
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/OvrikScriptableObject.h"
#include "vm/core/VTable.h"

#include "vm/core/Traits.h"

#include <cstddef>
#include <cstdint>

namespace ovrik {

class AvmCore;
class CodeContext;
class GlobalMemoryProvider;
class HeapHashtable;
class MethodEnv;
class Multiname;
class PrintWriter;
class String;
class Toplevel;

class ScriptObject : public OvrikScriptableObject {
public:
    // The plain construction of a script object on memory from `operator new` below:
    // the VTable, and the delegate through a counted store.
    ScriptObject(VTable* vtable, ScriptObject* delegate);

    // Collected memory for an object whose native part is `nativeSize` bytes, followed
    // by the slots and property table of `ivtable`'s type.
    static void* operator new(size_t nativeSize, Gelmo::GC* gc, VTable* ivtable);
    static void operator delete(void* item, Gelmo::GC*, VTable*) { Gelmo::GCAllocBase::free(item); }
    static void operator delete(void* item) { Gelmo::GCAllocBase::free(item); }

    // A plain object of `ivtable` whose delegate is `delegate`.
    static ScriptObject* create(Gelmo::GC* gc, VTable* ivtable, ScriptObject* delegate);

    // --- The virtual operations, in this order ---

    // Clears the slots, drops the dynamic properties and releases the delegate.
    ~ScriptObject() override;
    // The object with tag 1.
    virtual Atom toAtom() const;
    // Memory the object uses.
    virtual uint64_t bytesUsed() const;
    // x..name: only XML objects have descendants.
    virtual Atom getDescendants(const Multiname* name) const;
    // Calls the dynamic property `name`; argv[0] becomes this object.
    virtual Atom callProperty(const Multiname* name, int32_t argc, Atom* argv);
    // Constructs the dynamic property `name`; argv[0] becomes this object.
    virtual Atom constructProperty(const Multiname* name, int32_t argc, Atom* argv);
    // The dynamic property, else the prototype chain's, else undefined.
    virtual Atom getAtomProperty(Atom name) const;
    // The property along the chain that starts at `protochain`; undefined when absent.
    virtual Atom getAtomPropertyFromProtoChain(Atom name, ScriptObject* protochain, Traits* origObjTraits) const;
    // Creates or replaces a dynamic property; ReferenceError 1056 on a sealed object.
    virtual void setAtomProperty(Atom name, Atom value);
    // Removes a dynamic property; false on a sealed object, true otherwise.
    virtual bool deleteAtomProperty(Atom name);
    // Whether the object or its prototype chain has the dynamic property.
    virtual bool hasAtomProperty(Atom name) const;
    // Whether the object itself (not its prototype chain) has the dynamic property.
    bool hasOwnAtomProperty(Atom name) const;
    // Whether the object's own dynamic property exists and is enumerable.
    virtual bool getAtomPropertyIsEnumerable(Atom name) const;
    // Changes whether an existing own dynamic property is enumerated.
    virtual void setAtomPropertyIsEnumerable(Atom name, bool enumerable);
    // The atom operations for public names; other names read as absent, are never
    // deleted or found, and refuse stores with ReferenceError 1056.
    virtual Atom getMultinameProperty(const Multiname* name) const;
    virtual void setMultinameProperty(const Multiname* name, Atom value);
    virtual bool deleteMultinameProperty(const Multiname* name);
    virtual bool hasMultinameProperty(const Multiname* name) const;
    // The index forms of the atom operations.
    virtual Atom getUintProperty(uint32_t index) const;
    virtual void setUintProperty(uint32_t index, Atom value);
    virtual bool delUintProperty(uint32_t index);
    virtual bool hasUintProperty(uint32_t index) const;
    // The primitive value with the number hint (valueOf, then toString).
    virtual Atom defaultValue();
    // The primitive value with the string hint (toString, then valueOf).
    virtual Atom toString();
    // Calls the object; argv[0] is the receiver. TypeError 1006 for a plain object.
    virtual Atom call(int32_t argc, Atom* argv);
    // `new` on the object. TypeError 1007 for a plain object.
    virtual Atom construct(int32_t argc, Atom* argv);
    // Enumeration with 1-based indexes: nextNameIndex(0) starts, 0 ends.
    virtual Atom nextName(int32_t index);
    virtual Atom nextValue(int32_t index);
    virtual int32_t nextNameIndex(int32_t index);
    // Type application; TypeError 1127 but for parameterised classes.
    virtual Atom applyTypeArgs(int32_t argc, Atom* argv);
    virtual bool isMethodClosure() const;
    // A new instance with `ivtable`, whose delegate is `prototype`.
    virtual ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype);
    // "[object " + the class name + "]".
    virtual String* objectDescription() const;
    virtual CodeContext* getFunctionCodeContext() const;
    // The memory a domain may use for its compiled code: a byte array's, else null.
    virtual GlobalMemoryProvider* getGlobalMemoryProvider() const;
    // Writes the object for diagnostics.
    virtual void print(PrintWriter& out) const;
    virtual MethodEnv* getCallMethodEnv() const;

    // --- Fields ---

    VTable* vtable() const { return m_vtable; }
    Traits* traits() const { return m_vtable->traits(); }
    Toplevel* toplevel() const { return m_vtable->toplevel(); }
    AvmCore* core() const { return traits()->core(); }
    Gelmo::GC* gc() const { return GCFinalizedObject::gc(); }
    Atom atom() const { return reinterpret_cast<Atom>(this) | kObjectType; }

    ScriptObject* getDelegate() const { return m_delegate; }
    // A counted store.
    void setDelegate(ScriptObject* delegate);

    // The key the property table stores `name` under.
    Atom propertyKey(Atom name) const;
    Atom indexKey(uint32_t index) const;

protected:
    // The own dynamic property under `key`: its value, and whether there is one.
    Atom getOwnDynamic(Atom key, bool& found) const;
    // The own table's keys, hidden ones included, for subclasses that keep some
    // properties elsewhere and must find theirs: the 1-based position of the next key
    // after `index` (0 at the end), and the key there.
    int32_t nextOwnKeyIndex(int32_t index) const;
    Atom ownKeyAt(int32_t index) const;
    // The number of own dynamic properties.
    uint32_t ownPropertyCount() const;
    // Drops the table's storage and starts it again empty at its smallest size.
    void resetDynamicTable();
    // For a type that keeps its property table through a pointer (a dictionary's): the
    // table object, null until one is stored, and the store of one.
    HeapHashtable* tableObject() const;
    void setTableObject(HeapHashtable* table);

private:
    // The name of a table key as a String.
    String* keyName(Atom key) const;
    // The first primitive result of the two methods, called in this order.
    Atom toPrimitive(const char* first, const char* second);

    VTable* m_vtable;
    ScriptObject* m_delegate = nullptr;
};

} // namespace ovrik
