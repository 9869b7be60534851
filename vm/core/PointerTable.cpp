#include "vm/core/PointerTable.h"

#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <algorithm>

namespace ovrik {

namespace {

// The table keeps at least one slot in five empty, so every probe meets one.
bool overFull(uint32_t used, uint32_t capacity)
{
    return uint64_t(used) * 5 > uint64_t(capacity) * 4;
}

uint32_t roundedCapacity(uint32_t capacity)
{
    TARMO_ASSERT(capacity <= (1u << 31));
    return std::max(PointerTable::kMinCapacity, std::bit_ceil(capacity));
}

} // namespace

PointerTable::Entry* PointerTable::sharedEmpty()
{
    // Never written: every insert into a table still on it allocates storage first.
    static Entry empty[kMinCapacity] = {};
    return empty;
}

bool PointerTable::usesSharedStorage() const
{
    return m_entries == sharedEmpty();
}

void PointerTable::initialize(uint32_t capacity)
{
    release();
    m_capacity = roundedCapacity(capacity);
    m_entries = static_cast<Entry*>(Gelmo::systemAlloc(sizeof(Entry) * m_capacity, Gelmo::AllocFlags::Zero));
    m_live = 0;
    m_deleted = 0;
}

void PointerTable::reset()
{
    release();
    m_entries = sharedEmpty();
    m_capacity = kMinCapacity;
    m_live = 0;
    m_deleted = 0;
}

void PointerTable::release()
{
    if (!usesSharedStorage())
        Gelmo::systemFree(m_entries);
}

const PointerTable::Entry* PointerTable::find(const void* key) const
{
    const uintptr_t word = keyWord(key);
    const uint32_t mask = m_capacity - 1;
    uint32_t slot = startSlot(word);
    for (uint32_t step = 1;; ++step) {
        const Entry& e = m_entries[slot];
        if (e.key == word)
            return &e;
        if (e.key == kEmptyKey)
            return nullptr;
        slot = (slot + step) & mask;
    }
}

PointerTable::Entry* PointerTable::slotFor(uintptr_t key)
{
    const uint32_t mask = m_capacity - 1;
    uint32_t slot = startSlot(key);
    Entry* firstDeleted = nullptr;
    for (uint32_t step = 1;; ++step) {
        Entry& e = m_entries[slot];
        if (e.key == key)
            return &e;
        if (e.key == kEmptyKey)
            return firstDeleted ? firstDeleted : &e;
        if (e.key == kDeletedKey && !firstDeleted)
            firstDeleted = &e;
        slot = (slot + step) & mask;
    }
}

void PointerTable::put(const void* key, uintptr_t value)
{
    const uintptr_t word = keyWord(key);
    if (usesSharedStorage() || overFull(m_live + m_deleted + 1, m_capacity)) {
        // Leave room to grow into: the rebuilt table is at most two fifths full.
        uint32_t capacity = kMinCapacity;
        while (overFull((m_live + 1) * 2, capacity))
            capacity *= 2;
        rehash(std::max(capacity, usesSharedStorage() ? kMinCapacity : m_capacity));
    }
    Entry* e = slotFor(word);
    if (e->key != word) {
        if (e->key == kDeletedKey)
            --m_deleted;
        ++m_live;
        e->key = word;
    }
    e->value = value;
}

bool PointerTable::remove(const void* key)
{
    Entry* e = const_cast<Entry*>(find(key));
    if (!e)
        return false;
    e->key = kDeletedKey;
    e->value = 0;
    --m_live;
    ++m_deleted;
    // Once nothing lives in the table the deleted markers go at no cost, so probes stay
    // short in tables that fill and empty over and over.
    if (m_live == 0) {
        std::fill(m_entries, m_entries + m_capacity, Entry{0, kEmptyKey});
        m_deleted = 0;
    }
    return true;
}

void PointerTable::rehash(uint32_t capacity)
{
    Entry* const old = m_entries;
    const uint32_t oldCapacity = m_capacity;
    const bool oldShared = usesSharedStorage();

    m_entries = static_cast<Entry*>(Gelmo::systemAlloc(sizeof(Entry) * capacity, Gelmo::AllocFlags::Zero));
    m_capacity = capacity;
    m_deleted = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        if (old[i].key > kDeletedKey)
            *slotFor(old[i].key) = old[i];
    }
    if (!oldShared)
        Gelmo::systemFree(old);
}

} // namespace ovrik
