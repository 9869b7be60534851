// Atom tables as collected objects of their own: dictionaries, the frame-script table of
// a clip, the serialisers' tables, the dispatchers' type tables and the method-closure
// caches hold one by reference.
//
// A HeapHashtable wraps an AtomHashtable in a finalized object whose destructor drops
// every pair; a HeapHashtableRC is the same table as a counted object, for owners that
// hold it through counted references. A WeakKeyHashtable holds its pointer keys weakly:
// before a key of an object, a String, a Namespace or a boxed double (kinds 1, 2, 3 and
// 7, null words included; objects and doubles alone for a table made so) is looked up
// or stored, it is replaced by the collector's weak reference to what it points at,
// tagged 7, so the table keys by identity without keeping the key alive. (A double key
// is therefore keyed by its box, not its value.) A pair whose key has died stays until the table meets it: an add that finds the table
// full first deletes every such pair, and stepping the enumeration removes the dead
// pairs it passes, so enumeration never yields one. A WeakValueHashtable does the same
// for its values: a value of those kinds is stored as its weak reference, `get` answers
// undefined once it has died, and dead pairs go as the weak-key table's do.
#pragma once

#include "vm/core/AtomHashtable.h"

#include "memory/GCObject.h"
#include "memory/RCObject.h"

#include <cstdint>

namespace ovrik {

template <class Base>
class BasicHeapHashtable : public Base {
public:
    // Drops every pair.
    ~BasicHeapHashtable() override = default;

    // The 1-based index of the first occupied pair after pair `index`, 0 at the end.
    virtual int32_t next(int32_t index) { return m_table.nextIndex(index); }
    // Stores `value` under `key`, replacing the value an existing pair holds; a full
    // table grows first.
    virtual void add(Atom key, Atom value) { m_table.add(key, value); }
    // The value of `key`, or undefined.
    virtual Atom get(Atom key) { return m_table.get(key); }
    // Whether a pair was removed.
    virtual bool remove(Atom key) { return m_table.remove(key); }
    virtual bool contains(Atom key) { return m_table.contains(key); }
    virtual bool weakKeys() const { return false; }

    // The stored key and value of pair `index` (1-based) as the enumeration finds them.
    Atom keyAt(int32_t index) const { return m_table.keyAt(index); }
    Atom valueAt(int32_t index) const { return m_table.valueAt(index); }
    uint32_t size() const { return m_table.size(); }
    const AtomHashtable& table() const { return m_table; }

protected:
    // Room for `capacity` pairs (at least 4).
    explicit BasicHeapHashtable(uint32_t capacity) { m_table.initialize(this->gc(), capacity); }

    AtomHashtable m_table;
};

class HeapHashtable : public BasicHeapHashtable<Gelmo::GCFinalizedObject> {
public:
    static HeapHashtable* create(Gelmo::GC* gc, uint32_t capacity);

protected:
    explicit HeapHashtable(uint32_t capacity)
        : BasicHeapHashtable(capacity)
    {
    }
};

class HeapHashtableRC final : public BasicHeapHashtable<Gelmo::RCObject> {
public:
    // The new table holds no counted reference yet: its owner stores it through a
    // counted barrier.
    static HeapHashtableRC* create(Gelmo::GC* gc, uint32_t capacity);

private:
    explicit HeapHashtableRC(uint32_t capacity)
        : BasicHeapHashtable(capacity)
    {
    }
};

class WeakKeyHashtable final : public HeapHashtable {
public:
    // Which keys the table holds weakly: every pointer key, or only objects (and boxed
    // doubles, which share the tag of the stored weak references). A weak-keyed
    // dictionary keeps its other names (Strings, by which its dynamic properties go) as
    // any object keeps its properties: an interned String that only a weak key reached
    // would be collected, and the property lost with it.
    enum class WeakKeys : uint8_t { Pointers, Objects };

    static WeakKeyHashtable* create(Gelmo::GC* gc, uint32_t capacity, WeakKeys weak = WeakKeys::Pointers);

    int32_t next(int32_t index) override;
    void add(Atom key, Atom value) override;
    Atom get(Atom key) override { return m_table.get(weakKey(key)); }
    bool remove(Atom key) override { return m_table.remove(weakKey(key)); }
    bool contains(Atom key) override { return m_table.contains(weakKey(key)); }
    bool weakKeys() const override { return true; }

    // What a stored weak key points at, as an atom of the kind it was stored as (an
    // object, a String, a Namespace or a boxed double); undefined once it has died. Any
    // other stored key comes back as it is.
    static Atom storedKeyTarget(Atom stored);
    // An atom as a weak table stores it: a pointer of those kinds becomes its weak
    // reference, tagged 7; any other atom stays as it is.
    static Atom weakAtom(Gelmo::GC* gc, Atom atom);
    // A stored atom that is a weak reference whose target has died.
    static bool isDeadAtom(Atom stored);

private:
    WeakKeyHashtable(uint32_t capacity, WeakKeys weak)
        : HeapHashtable(capacity)
        , m_weak(weak)
    {
    }

    Atom weakKey(Atom key) const
    {
        const bool strong = m_weak == WeakKeys::Objects && atomKind(key) != kObjectType && atomKind(key) != kDoubleType;
        return strong ? key : weakAtom(gc(), key);
    }
    static bool isWeakKey(Atom stored) { return atomKind(stored) == kDoubleType; }
    // The kind of atom that points at a live weak key's target.
    static AtomKind targetKind(const void* target);
    // Deletes every pair whose key has died.
    void prune();

    WeakKeys m_weak;
};

class WeakValueHashtable final : public HeapHashtable {
public:
    static WeakValueHashtable* create(Gelmo::GC* gc, uint32_t capacity);

    int32_t next(int32_t index) override;
    void add(Atom key, Atom value) override;
    // The value, as the kind it was stored as; undefined when absent or dead.
    Atom get(Atom key) override { return WeakKeyHashtable::storedKeyTarget(m_table.get(key)); }
    // A key whose value has died is no longer there.
    bool contains(Atom key) override;

private:
    explicit WeakValueHashtable(uint32_t capacity)
        : HeapHashtable(capacity)
    {
    }

    // Deletes every pair whose value has died.
    void prune();
};

} // namespace ovrik
