#include "vm/core/AtomHashtable.h"

#include "vm/core/AtomWriteBarrier.h"

#include "memory/WriteBarrier.h"

#include <algorithm>
#include <bit>

namespace ovrik {

namespace {

Atom* allocPairs(Gelmo::GC* gc, uint32_t capacity)
{
    return static_cast<Atom*>(
        gc->alloc(2 * sizeof(Atom) * capacity, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
}

} // namespace

void AtomHashtable::initialize(Gelmo::GC* gc, uint32_t capacity)
{
    TARMO_ASSERT(capacity <= (1u << 30));
    destroy();
    m_capacity = std::max(kMinCapacity, std::bit_ceil(capacity));
    Gelmo::GC::writeBarrierInfer(&m_pairs, allocPairs(gc, m_capacity));
}

void AtomHashtable::destroy()
{
    if (!m_pairs)
        return;
    Atom* pairs = m_pairs;
    Gelmo::GC* const gc = Gelmo::GC::getGC(pairs);
    for (uint32_t i = 0; i < 2 * m_capacity; ++i)
        releaseAtomInTeardown(gc, pairs[i]);
    m_pairs = nullptr;
    m_capacity = 0;
    m_size = 0;
    m_deleted = 0;
    gc->free(pairs);
}

const Atom* AtomHashtable::find(Atom key) const
{
    TARMO_ASSERT(isLiveKey(key));
    if (!m_pairs)
        return nullptr;
    const uint32_t mask = m_capacity - 1;
    uint32_t slot = startSlot(key);
    for (uint32_t step = 1;; ++step) {
        const Atom* pair = m_pairs + 2 * slot;
        if (pair[0] == key)
            return pair;
        if (pair[0] == kEmptyKey)
            return nullptr;
        slot = (slot + step) & mask;
    }
}

Atom* AtomHashtable::slotFor(Atom key)
{
    const uint32_t mask = m_capacity - 1;
    uint32_t slot = startSlot(key);
    Atom* firstDeleted = nullptr;
    for (uint32_t step = 1;; ++step) {
        Atom* pair = m_pairs + 2 * slot;
        if (pair[0] == key)
            return pair;
        if (pair[0] == kEmptyKey)
            return firstDeleted ? firstDeleted : pair;
        if (pair[0] == kDeletedKey && !firstDeleted)
            firstDeleted = pair;
        slot = (slot + step) & mask;
    }
}

void AtomHashtable::add(Atom key, Atom value)
{
    TARMO_ASSERT(m_pairs && isLiveKey(key));
    Atom* pair = const_cast<Atom*>(find(key));
    if (!pair) {
        if (isFull()) {
            const bool mostlyLive = uint64_t(m_size + 1) * 2 > m_capacity;
            rehash(mostlyLive ? m_capacity * 2 : m_capacity);
        }
        pair = slotFor(key);
        if (pair[0] == kDeletedKey)
            --m_deleted;
        ++m_size;
        Gelmo::GC* gc = Gelmo::GC::getGC(m_pairs);
        atomWriteBarrier(gc, m_pairs, &pair[0], key);
    }
    atomWriteBarrier(Gelmo::GC::getGC(m_pairs), m_pairs, &pair[1], value);
}

bool AtomHashtable::remove(Atom key)
{
    Atom* pair = const_cast<Atom*>(find(key));
    if (!pair)
        return false;
    markDeleted(pair);
    return true;
}

void AtomHashtable::removeAt(int32_t index)
{
    Atom* pair = const_cast<Atom*>(pairAt(index));
    TARMO_ASSERT(isLiveKey(pair[0]));
    markDeleted(pair);
}

void AtomHashtable::markDeleted(Atom* pair)
{
    const Atom key = pair[0];
    const Atom value = pair[1];
    pair[0] = kDeletedKey;
    pair[1] = 0;
    --m_size;
    ++m_deleted;
    releaseAtom(key);
    releaseAtom(value);
}

int32_t AtomHashtable::nextIndex(int32_t index) const
{
    TARMO_ASSERT(index >= 0);
    for (uint32_t slot = uint32_t(index); slot < m_capacity; ++slot) {
        if (isLiveKey(m_pairs[2 * slot]))
            return int32_t(slot + 1);
    }
    return 0;
}

void AtomHashtable::rehash(uint32_t capacity)
{
    Atom* const old = m_pairs;
    const uint32_t oldCapacity = m_capacity;
    Gelmo::GC* gc = Gelmo::GC::getGC(old);

    // The pairs move with their references: the new block takes them over unchanged
    // and the old one is freed without releasing anything.
    Gelmo::GC::writeBarrierInfer(&m_pairs, allocPairs(gc, capacity));
    m_capacity = capacity;
    m_deleted = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        const Atom* pair = old + 2 * i;
        if (isLiveKey(pair[0])) {
            Atom* to = slotFor(pair[0]);
            to[0] = pair[0];
            to[1] = pair[1];
        }
    }
    gc->free(old);
}

} // namespace ovrik
