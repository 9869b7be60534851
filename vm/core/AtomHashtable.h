// The open-addressing table from atoms to atoms behind dynamic properties, dictionaries
// and the core's small atom sets.
//
// Keys are compared as words: objects by identity, interned Strings by identity, int
// atoms by value. The pairs live in one collected block that the collector scans; each
// key and value is a counted atom store (atomWriteBarrier). A key word below 5 is no
// key: 0 marks an empty pair and undefined (4) a deleted one, so the null words and
// undefined cannot be keys (callers turn such names into Strings first).
//
// The capacity counts pairs and is a power of two of at least 4. The table keeps at
// least one pair in five empty, so every probe meets one; an add that would break that
// rule first rebuilds the table, twice as large when more than half of it is live, else
// at the same size without its deleted pairs. The start slot comes from a mix of the key
// word; a collision moves on by 1, then 2, then 3 pairs and so on, visiting every pair.
//
// Enumeration walks the pairs in slot order with 1-based indexes: nextIndex(0) is the
// first occupied pair, nextIndex(i) the first one after pair i, 0 the end. The order is
// that of the slots, not of the adds.
//
// A zeroed table is valid and empty but has no block: an inline table of an object
// starts that way and is set up by `initialize` on first use.
#pragma once

#include "vm/core/Atom.h"

#include "memory/GC.h"
#include "platform/Assert.h"

#include <cstdint>

namespace ovrik {

class AtomHashtable {
public:
    static constexpr uint32_t kMinCapacity = 4;
    static constexpr Atom kEmptyKey = 0;
    static constexpr Atom kDeletedKey = undefinedAtom;

    AtomHashtable() = default;
    AtomHashtable(Gelmo::GC* gc, uint32_t capacity) { initialize(gc, capacity); }
    ~AtomHashtable() { destroy(); }

    AtomHashtable(const AtomHashtable&) = delete;
    AtomHashtable& operator=(const AtomHashtable&) = delete;

    // Drops what the table holds and gives it room for `capacity` pairs, rounded up to
    // a power of two of at least 4.
    void initialize(Gelmo::GC* gc, uint32_t capacity);
    bool isInitialized() const { return m_pairs != nullptr; }
    // Releases every pair and frees the block; the table is zeroed again.
    void destroy();

    // The value of `key`, or undefined.
    Atom get(Atom key) const
    {
        const Atom* pair = find(key);
        return pair ? pair[1] : undefinedAtom;
    }
    bool contains(Atom key) const { return find(key) != nullptr; }
    // Stores `value` under `key`, replacing the value an existing pair holds.
    void add(Atom key, Atom value);
    // Whether a pair was removed.
    bool remove(Atom key);

    // Whether adding a new key now would rebuild the table.
    bool isFull() const { return overFull(m_size + m_deleted + 1, m_capacity); }

    uint32_t size() const { return m_size; }
    uint32_t deletedCount() const { return m_deleted; }
    uint32_t capacity() const { return m_capacity; }

    // --- Enumeration ---

    // The 1-based index of the first occupied pair after pair `index`, 0 at the end.
    int32_t nextIndex(int32_t index) const;
    // The stored key and value of pair `index` (1-based), occupied or not.
    Atom keyAt(int32_t index) const { return pairAt(index)[0]; }
    Atom valueAt(int32_t index) const { return pairAt(index)[1]; }
    static bool isLiveKey(Atom key) { return key > kDeletedKey; }

    // Removes pair `index` (1-based), which is occupied, leaving a deleted marker.
    void removeAt(int32_t index);

private:
    static bool overFull(uint32_t used, uint32_t capacity) { return uint64_t(used) * 5 > uint64_t(capacity) * 4; }
    uint32_t startSlot(Atom key) const
    {
        // The low bits of a pointer are its tag and alignment; a multiplicative mix
        // spreads the rest over the slot bits.
        return uint32_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32) & (m_capacity - 1);
    }
    const Atom* pairAt(int32_t index) const
    {
        TARMO_ASSERT(index >= 1 && uint32_t(index) <= m_capacity);
        return m_pairs + 2 * (index - 1);
    }
    const Atom* find(Atom key) const;
    // The pair of `key`, or the one it goes into: the first deleted pair the probe
    // passed, else the empty one it ended on.
    Atom* slotFor(Atom key);
    void rehash(uint32_t capacity);
    void markDeleted(Atom* pair);

    // Key, value, key, value...; null until initialised.
    Atom* m_pairs = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_size = 0;
    uint32_t m_deleted = 0;
};

} // namespace ovrik
