#include "player/objects/ScriptNameHashTable.h"

#include "player/objects/ScriptProperty.h"
#include "player/core/StringRep16.h"
#include "player/objects/ObjectHost.h"

#include "memory/GCAlloc.h"
#include "platform/Assert.h"

#include <cstring>

namespace vello {

namespace detail {

StringRep16* foldedIdentity(StringRep16* name)
{
    StringRep16* const lower = name->lowerName();
    return lower ? lower : name;
}

uintptr_t nameIdentityHash(StringRep16* name)
{
    // Blocks are 8-byte aligned: the low bits carry nothing.
    const uintptr_t p = uintptr_t(foldedIdentity(name)) >> 3;
    return p ^ (p >> 11);
}

uintptr_t nameIndexHash(StringRep16* name)
{
    // One object's names are often allocated one after another, a fixed stride apart;
    // their identities' low bits then fall into a few slots of a small table and the
    // probes run long. The golden-ratio product spreads every bit of the identity into
    // the high half, which the table's mask then reads.
    const uint64_t p = uint64_t(uintptr_t(foldedIdentity(name)) >> 3) * 0x9E3779B97F4A7C15ull;
    return uintptr_t(p >> 32);
}

bool sameName(StringRep16* a, StringRep16* b, bool caseSensitive)
{
    if (a == b)
        return true;
    return !caseSensitive && foldedIdentity(a) == foldedIdentity(b);
}

uint32_t nextPowerOfTwo(uint32_t size)
{
    uint32_t capacity = 1;
    while (capacity < size) {
        if (capacity > (UINT32_MAX >> 1))
            Gelmo::GC::abortTooLarge();
        capacity <<= 1;
    }
    return capacity;
}

} // namespace detail

namespace {

StringRep16* nameOf(const ScriptAtom& atom)
{
    return static_cast<StringRep16*>(atom.pointer());
}

// A byte count that no longer fits in 32 bits is the collector's too-large abort.
size_t tableBytes(uint32_t capacity, size_t entrySize)
{
    const uint64_t bytes = uint64_t(capacity) * entrySize;
    if (bytes > Gelmo::GC::kMaxAllocSize)
        Gelmo::GC::abortTooLarge();
    return size_t(bytes);
}

} // namespace

// --- ScriptNameHashTable ---

ScriptNameHashTable::ScriptNameHashTable(uint32_t initialSize)
    : m_capacity(detail::nextPowerOfTwo(initialSize))
{
    m_entries = allocEntries(m_capacity);
}

ScriptNameHashTable::~ScriptNameHashTable()
{
    m_entries = nullptr;
}

ScriptNameHashTable::Entry* ScriptNameHashTable::allocEntries(uint32_t capacity)
{
    return static_cast<Entry*>(gc()->alloc(tableBytes(capacity, sizeof(Entry)),
        Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
}

int32_t ScriptNameHashTable::probe(StringRep16* name, bool caseSensitive, bool forInsert) const
{
    const Entry* entries = m_entries.value();
    if (!entries || !name)
        return -1;
    int32_t firstDeleted = -1;
    detail::NameProbe p(detail::nameIdentityHash(name), m_capacity);
    do {
        const uintptr_t key = entries[p.index()].key;
        if (key == kEmpty)
            return forInsert ? (firstDeleted >= 0 ? firstDeleted : int32_t(p.index())) : -1;
        if (key == kDeleted) {
            if (firstDeleted < 0)
                firstDeleted = int32_t(p.index());
        } else if (detail::sameName(reinterpret_cast<StringRep16*>(key), name, caseSensitive)) {
            return int32_t(p.index());
        }
    } while (p.next());
    return forInsert ? firstDeleted : -1;
}

bool ScriptNameHashTable::add(const ScriptAtom& name, uintptr_t value, bool caseSensitive)
{
    if (!nameOf(name))
        return false;
    if (uint64_t(m_count + 1) * 5 >= uint64_t(m_capacity) * 4)
        grow(caseSensitive);
    const int32_t index = probe(nameOf(name), caseSensitive, true);
    if (index < 0)
        TARMO_FATAL("a name table without a free slot");
    Entry& entry = m_entries.value()[index];
    if (entry.key == kDeleted)
        --m_deleted;
    if (entry.key <= kDeleted)
        ++m_count;
    entry.key = uintptr_t(nameOf(name));
    entry.value = value;
    return true;
}

void ScriptNameHashTable::grow(bool caseSensitive)
{
    Entry* const old = m_entries.value();
    const uint32_t oldCapacity = m_capacity;
    if (m_deleted <= 4) {
        if (m_capacity > (UINT32_MAX >> 1))
            Gelmo::GC::abortTooLarge();
        m_capacity *= 2;
    }
    m_entries = allocEntries(m_capacity);
    m_count = 0;
    m_deleted = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        if (old[i].key > kDeleted) {
            ScriptAtom key;
            key.setName(reinterpret_cast<StringRep16*>(old[i].key));
            add(key, old[i].value, caseSensitive);
        }
    }
    Gelmo::GCAllocBase::free(old);
}

void ScriptNameHashTable::clear()
{
    if (m_entries.value())
        std::memset(static_cast<void*>(m_entries.value()), 0, sizeof(Entry) * m_capacity);
    m_count = 0;
    m_deleted = 0;
}

bool ScriptNameHashTable::lookup(const ScriptAtom& name, uintptr_t& value, bool caseSensitive) const
{
    const int32_t index = findIndex(name, caseSensitive);
    if (index < 0)
        return false;
    value = m_entries.value()[index].value;
    return true;
}

uintptr_t ScriptNameHashTable::get(const ScriptAtom& name, bool caseSensitive) const
{
    uintptr_t value = 0;
    lookup(name, value, caseSensitive);
    return value;
}

int32_t ScriptNameHashTable::findIndex(const ScriptAtom& name, bool caseSensitive) const
{
    return probe(nameOf(name), caseSensitive, false);
}

bool ScriptNameHashTable::remove(const ScriptAtom& name, bool caseSensitive)
{
    const int32_t index = findIndex(name, caseSensitive);
    if (index < 0)
        return false;
    Entry& entry = m_entries.value()[index];
    entry.key = kDeleted;
    entry.value = 0;
    --m_count;
    ++m_deleted;
    return true;
}

void ScriptNameHashTable::removeReleasing(const ScriptAtom& name, bool caseSensitive)
{
    const int32_t index = findIndex(name, caseSensitive);
    if (index < 0)
        return;
    Gelmo::RCObject::decrementRefOf(reinterpret_cast<Gelmo::RCObject*>(m_entries.value()[index].value));
    remove(name, caseSensitive);
}

void ScriptNameHashTable::releaseValues()
{
    Entry* const entries = m_entries.value();
    if (!entries)
        return;
    for (uint32_t i = 0; i < m_capacity; ++i) {
        if (entries[i].key > kDeleted)
            Gelmo::RCObject::decrementRefOf(reinterpret_cast<Gelmo::RCObject*>(entries[i].value));
    }
}

void ScriptNameHashTable::clearReleasing()
{
    releaseValues();
    clear();
}

void ScriptNameHashTable::replaceCounted(const ScriptAtom& name, Gelmo::RCObject* object, bool caseSensitive)
{
    removeReleasing(name, caseSensitive);
    Gelmo::RCObject::incrementRefOf(object);
    add(name, uintptr_t(object), caseSensitive);
}

RCObjectScriptNameHashTable::~RCObjectScriptNameHashTable()
{
    releaseValues();
    clear();
}

// --- ScriptVarIndexNameHashTable ---

ScriptVarIndexNameHashTable::ScriptVarIndexNameHashTable(ObjectHost& player, uint32_t initialSize)
    : m_player(&player)
    , m_capacity(detail::nextPowerOfTwo(initialSize))
{
    m_entries = allocEntries(m_capacity, true);
    if (!m_entries.value())
        m_capacity = 0;
}

ScriptVarIndexNameHashTable::~ScriptVarIndexNameHashTable()
{
    m_entries = nullptr;
}

uint32_t* ScriptVarIndexNameHashTable::allocEntries(uint32_t capacity, bool mayFail)
{
    const size_t bytes = tableBytes(capacity, sizeof(uint32_t));
    void* block = mayFail ? m_player->allocMayFail(bytes, Gelmo::GCAllocFlags::None) : gc()->alloc(bytes);
    if (block)
        std::memset(block, 0xFF, bytes);
    return static_cast<uint32_t*>(block);
}

int32_t ScriptVarIndexNameHashTable::probe(const ScriptProperty* records, StringRep16* name, bool caseSensitive, bool forInsert) const
{
    const uint32_t* entries = m_entries.value();
    if (!entries || !name)
        return -1;
    int32_t firstDeleted = -1;
    detail::NameProbe p(detail::nameIndexHash(name), m_capacity);
    do {
        const uint32_t entry = entries[p.index()];
        if (entry == kEmpty)
            return forInsert ? (firstDeleted >= 0 ? firstDeleted : int32_t(p.index())) : -1;
        if (entry == kDeleted) {
            if (firstDeleted < 0)
                firstDeleted = int32_t(p.index());
        } else {
            StringRep16* const key = records[entry].name();
            if (key && detail::sameName(key, name, caseSensitive))
                return int32_t(p.index());
        }
    } while (p.next());
    return forInsert ? firstDeleted : -1;
}

void ScriptVarIndexNameHashTable::insert(const ScriptProperty* records, uint32_t n, bool caseSensitive)
{
    if (!hasStorage())
        return;
    if (uint64_t(m_count) * 5 + 5 >= uint64_t(m_capacity) * 4)
        rebuild(records);
    const int32_t index = probe(records, records[n].name(), caseSensitive, true);
    if (index < 0)
        return;
    uint32_t& entry = m_entries.value()[index];
    if (entry == kDeleted)
        --m_deleted;
    if (entry == kEmpty || entry == kDeleted)
        ++m_count;
    entry = n;
}

void ScriptVarIndexNameHashTable::rebuild(const ScriptProperty* records)
{
    uint32_t* const old = m_entries.value();
    if (!old)
        return;
    const uint32_t oldCapacity = m_capacity;
    if (m_deleted <= 4) {
        if (m_capacity > (UINT32_MAX >> 1))
            Gelmo::GC::abortTooLarge();
        m_capacity *= 2;
    }
    m_entries = allocEntries(m_capacity, false);
    m_count = 0;
    m_deleted = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        if (old[i] != kEmpty && old[i] != kDeleted)
            insert(records, old[i], true);
    }
    Gelmo::GCAllocBase::free(old);
}

void ScriptVarIndexNameHashTable::clear()
{
    if (m_entries.value())
        std::memset(m_entries.value(), 0xFF, sizeof(uint32_t) * m_capacity);
    m_count = 0;
    m_deleted = 0;
}

bool ScriptVarIndexNameHashTable::lookup(const ScriptProperty* records, const ScriptAtom& name, uint32_t& position, bool caseSensitive) const
{
    const int32_t index = probe(records, nameOf(name), caseSensitive, false);
    if (index < 0)
        return false;
    position = m_entries.value()[index];
    return true;
}

bool ScriptVarIndexNameHashTable::remove(const ScriptProperty* records, const ScriptAtom& name, bool caseSensitive)
{
    const int32_t index = probe(records, nameOf(name), caseSensitive, false);
    if (index < 0)
        return false;
    m_entries.value()[index] = kDeleted;
    --m_count;
    ++m_deleted;
    return true;
}

bool ScriptVarIndexNameHashTable::repoint(const ScriptProperty* records, const ScriptAtom& name, uint32_t n)
{
    const int32_t index = probe(records, nameOf(name), true, false);
    if (index < 0)
        return false;
    m_entries.value()[index] = n;
    return true;
}

} // namespace vello
