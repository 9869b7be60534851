// The collected open-addressing tables of the older engine, keyed by name atoms.
//
// Probes hash the identity of the name's lower twin (the record index mixes its bits
// first), so both case rules walk the same sequence: start at hash AND (capacity - 1), then steps of 7, 8, 9 ... Compared with
// case a key matches by identity, without case by its lower twin. Such a sequence
// reaches every slot of a power-of-two table only within twice its size, so probes run
// that long; the tables keep a fifth of their slots free, so a probe always ends.
//
//   ScriptNameHashTable           name -> pointer-sized value
//   RCObjectScriptNameHashTable   name -> counted object, released by the destructor
//   ScriptWatchHashTable          name -> watch entry
//   ScriptVarIndexNameHashTable   name -> record number of one object's record array
#pragma once

#include "player/objects/ScriptAtom.h"

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>

namespace vello {

class ObjectHost;
class ScriptProperty;
class StringRep16;

namespace detail {

// The probe sequence shared by the name tables.
struct NameProbe {
    NameProbe(uintptr_t hash, uint32_t capacity)
        : m_mask(capacity - 1)
        , m_index(uint32_t(hash) & m_mask)
        , m_remaining(uint64_t(capacity) * 2)
    {
    }
    uint32_t index() const { return m_index; }
    // False once every slot was visited.
    bool next()
    {
        m_index = (m_index + m_step++) & m_mask;
        return --m_remaining > 0;
    }

    uint32_t m_mask;
    uint32_t m_index;
    uint32_t m_step = 7;
    uint64_t m_remaining;
};

// The identity a name hashes by and, without case, compares by.
StringRep16* foldedIdentity(StringRep16* name);
uintptr_t nameIdentityHash(StringRep16* name);
// The same identity mixed, for the record index of one object, whose entries no walk
// visits: only where a name's probe starts changes.
uintptr_t nameIndexHash(StringRep16* name);
bool sameName(StringRep16* a, StringRep16* b, bool caseSensitive);
// The next power of two of size, at least 1.
uint32_t nextPowerOfTwo(uint32_t size);

} // namespace detail

class ScriptNameHashTable : public Gelmo::GCFinalizedObject {
public:
    struct Entry {
        uintptr_t key;
        uintptr_t value;
    };
    static constexpr uintptr_t kEmpty = 0;
    static constexpr uintptr_t kDeleted = 1;

    // Capacity: the next power of two of the size.
    explicit ScriptNameHashTable(uint32_t initialSize);
    ~ScriptNameHashTable() override;

    // Inserts or replaces; grows first when 5 x (count + 1) >= 4 x capacity. False for
    // an atom without a name.
    bool add(const ScriptAtom& name, uintptr_t value, bool caseSensitive);
    // Doubles when at most 4 entries are deleted, else rebuilds at the same capacity.
    void grow(bool caseSensitive);
    void clear();
    bool lookup(const ScriptAtom& name, uintptr_t& value, bool caseSensitive) const;
    // The value, or 0 when absent.
    uintptr_t get(const ScriptAtom& name, bool caseSensitive) const;
    // The entry's position, or -1.
    int32_t findIndex(const ScriptAtom& name, bool caseSensitive) const;
    bool remove(const ScriptAtom& name, bool caseSensitive);
    // For values that are counted objects: drop the value's reference, then remove.
    void removeReleasing(const ScriptAtom& name, bool caseSensitive);
    void clearReleasing();
    void replaceCounted(const ScriptAtom& name, Gelmo::RCObject* object, bool caseSensitive);

    uint32_t capacity() const { return m_capacity; }
    uint32_t count() const { return m_count; }
    uint32_t deleted() const { return m_deleted; }
    const Entry& entryAt(uint32_t index) const { return m_entries.value()[index]; }
    bool hasEntries() const { return m_entries.value() != nullptr; }

protected:
    void releaseValues();

private:
    // The entry of the name, or when absent the slot an insert takes (the first
    // deleted one passed, else the empty one ending the probe); -1 when neither.
    int32_t probe(StringRep16* name, bool caseSensitive, bool forInsert) const;
    Entry* allocEntries(uint32_t capacity);

    Gelmo::WriteBarrier<Entry> m_entries;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    uint32_t m_deleted = 0;
};

// Walks the values of a name table's live entries in entry order; a null table, or one
// without entries, yields nothing.
class ScriptNameHashTableIterator {
public:
    explicit ScriptNameHashTableIterator(const ScriptNameHashTable* table)
        : m_table(table)
    {
    }
    // The value of the next live entry, or 0 at the end.
    uintptr_t next()
    {
        while (m_table && m_table->hasEntries() && m_position < m_table->capacity()) {
            const ScriptNameHashTable::Entry& entry = m_table->entryAt(m_position++);
            if (entry.key > ScriptNameHashTable::kDeleted)
                return entry.value;
        }
        return 0;
    }

private:
    uint32_t m_position = 0;
    const ScriptNameHashTable* m_table;
};

class RCObjectScriptNameHashTable final : public ScriptNameHashTable {
public:
    using ScriptNameHashTable::ScriptNameHashTable;
    // Drops one reference of every stored value first.
    ~RCObjectScriptNameHashTable() override;
};

// A watch or accessor entry, one per name: the watch callback and its user data, the
// accessor's getter and setter (undefined when none; a getter without a setter is
// read-only), the nesting depth and the busy byte of the running callback.
struct ScriptWatch {
    ScriptAtom m_callback;
    ScriptAtom m_userData;
    ScriptAtom m_getter;
    ScriptAtom m_setter;
    uint8_t m_depth = 0;
    uint8_t m_busy = 0;
};

class ScriptWatchHashTable final : public ScriptNameHashTable {
public:
    using ScriptNameHashTable::ScriptNameHashTable;
    ScriptWatch* find(const ScriptAtom& name, bool caseSensitive) const
    {
        return reinterpret_cast<ScriptWatch*>(get(name, caseSensitive));
    }
};

class ScriptVarIndexNameHashTable final : public Gelmo::GCFinalizedObject {
public:
    static constexpr uint32_t kEmpty = 0xFFFFFFFF;
    static constexpr uint32_t kDeleted = 0xFFFFFFFE;

    // A table without storage answers absent and takes nothing: `player` allocates the
    // entries with the may-fail flag.
    ScriptVarIndexNameHashTable(ObjectHost& player, uint32_t initialSize);
    ~ScriptVarIndexNameHashTable() override;

    bool hasStorage() const { return m_entries.value() != nullptr; }
    // Indexes record n by its name; rebuilds first when 5 x count + 5 >= 4 x capacity.
    void insert(const ScriptProperty* records, uint32_t n, bool caseSensitive);
    void rebuild(const ScriptProperty* records);
    void clear();
    bool lookup(const ScriptProperty* records, const ScriptAtom& name, uint32_t& position, bool caseSensitive) const;
    bool remove(const ScriptProperty* records, const ScriptAtom& name, bool caseSensitive);
    // The entry of `name` (by identity) designates record n instead; false without one.
    bool repoint(const ScriptProperty* records, const ScriptAtom& name, uint32_t n);

    uint32_t capacity() const { return m_capacity; }
    uint32_t count() const { return m_count; }
    uint32_t deleted() const { return m_deleted; }

private:
    int32_t probe(const ScriptProperty* records, StringRep16* name, bool caseSensitive, bool forInsert) const;
    uint32_t* allocEntries(uint32_t capacity, bool mayFail);

    ObjectHost* m_player;
    Gelmo::WriteBarrier<uint32_t> m_entries;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    uint32_t m_deleted = 0;
};

} // namespace vello
