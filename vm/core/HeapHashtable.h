// Atom tables as collected objects of their own: dictionaries, the frame-script table of
// a clip, the serialisers' tables and the method-closure caches hold one by reference.
//
// A HeapHashtable wraps an AtomHashtable in a finalized object whose destructor drops
// every pair. A WeakKeyHashtable holds its pointer keys weakly: before a key of an
// object, a String, a Namespace or a boxed double (kinds 1, 2, 3 and 7) is looked up or
// stored, it is replaced by the collector's weak reference to what it points at, tagged
// 7, so the table keys by identity without keeping the key alive. (A double key is
// therefore keyed by its box, not its value.) A pair whose key has died stays until the
// table meets it: an add that finds the table full first deletes every such pair, and
// stepping the enumeration removes the dead pairs it passes, so enumeration never
// yields one.
#pragma once

#include "vm/core/AtomHashtable.h"

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class HeapHashtable : public Gelmo::GCFinalizedObject {
public:
    // A table with room for `capacity` pairs (at least 4).
    static HeapHashtable* create(Gelmo::GC* gc, uint32_t capacity);

    // Drops every pair.
    ~HeapHashtable() override = default;

    // The 1-based index of the first occupied pair after pair `index`, 0 at the end.
    virtual int32_t next(int32_t index);
    // Stores `value` under `key`, replacing the value an existing pair holds; a full
    // table grows first.
    virtual void add(Atom key, Atom value);
    // The value of `key`, or undefined.
    virtual Atom get(Atom key);
    // Whether a pair was removed.
    virtual bool remove(Atom key);
    virtual bool contains(Atom key);
    virtual bool weakKeys() const { return false; }

    // The stored key and value of pair `index` (1-based) as the enumeration finds them.
    Atom keyAt(int32_t index) const { return m_table.keyAt(index); }
    Atom valueAt(int32_t index) const { return m_table.valueAt(index); }
    uint32_t size() const { return m_table.size(); }
    const AtomHashtable& table() const { return m_table; }

protected:
    explicit HeapHashtable(uint32_t capacity);

    AtomHashtable m_table;
};

class WeakKeyHashtable final : public HeapHashtable {
public:
    static WeakKeyHashtable* create(Gelmo::GC* gc, uint32_t capacity);

    int32_t next(int32_t index) override;
    void add(Atom key, Atom value) override;
    Atom get(Atom key) override { return m_table.get(weakKey(key)); }
    bool remove(Atom key) override { return m_table.remove(weakKey(key)); }
    bool contains(Atom key) override { return m_table.contains(weakKey(key)); }
    bool weakKeys() const override { return true; }

    // The object a stored weak key points at, as an object atom; undefined once it has
    // died. Any other stored key comes back as it is.
    static Atom storedKeyTarget(Atom stored);

private:
    explicit WeakKeyHashtable(uint32_t capacity)
        : HeapHashtable(capacity)
    {
    }

    // The key as the table stores it.
    Atom weakKey(Atom key) const;
    static bool isWeakKey(Atom stored) { return atomKind(stored) == kDoubleType; }
    static bool isDeadKey(Atom stored);
    // Deletes every pair whose key has died.
    void prune();
};

} // namespace ovrik
