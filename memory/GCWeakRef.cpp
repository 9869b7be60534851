#include "memory/GCWeakRef.h"

#include "memory/GCHeap.h"
#include "platform/Assert.h"

#include <cstring>

namespace Gelmo {

namespace {

constexpr size_t kFirstCapacity = GCHeap::kBlockSize / (2 * sizeof(void*));

} // namespace

GCWeakRefTable::~GCWeakRefTable()
{
    m_heap->freePages(m_slots);
}

size_t GCWeakRefTable::indexFor(const void* target) const
{
    // Items are word-aligned; mix the higher bits down so neighbours spread out.
    uint64_t key = uint64_t(uintptr_t(target)) >> 3;
    key *= 0x9E3779B97F4A7C15ull;
    return size_t(key >> 32) & (m_capacity - 1);
}

GCWeakRefTable::Slot* GCWeakRefTable::slotFor(const void* target) const
{
    if (!m_capacity)
        return nullptr;
    for (size_t i = indexFor(target);; i = (i + 1) & (m_capacity - 1)) {
        Slot& slot = m_slots[i];
        if (slot.target == target)
            return &slot;
        if (!slot.target)
            return nullptr;
    }
}

GCWeakRef* GCWeakRefTable::find(const void* target) const
{
    Slot* slot = slotFor(target);
    return slot ? slot->ref : nullptr;
}

void GCWeakRefTable::add(const void* target, GCWeakRef* ref)
{
    TARMO_ASSERT(target && target != kRemoved && !find(target));
    // Keep at least a quarter of the slots empty so that every probe ends quickly.
    if ((m_count + m_removed + 1) * 4 > m_capacity * 3)
        grow();
    for (size_t i = indexFor(target);; i = (i + 1) & (m_capacity - 1)) {
        Slot& slot = m_slots[i];
        if (!slot.target || slot.target == kRemoved) {
            if (slot.target == kRemoved)
                --m_removed;
            slot = Slot{target, ref};
            ++m_count;
            return;
        }
    }
}

void GCWeakRefTable::remove(const void* target)
{
    if (Slot* slot = slotFor(target))
        removeSlot(*slot);
}

void GCWeakRefTable::removeSlot(Slot& slot)
{
    slot = Slot{kRemoved, nullptr};
    --m_count;
    ++m_removed;
}

void GCWeakRefTable::grow()
{
    Slot* const old = m_slots;
    const size_t oldCapacity = m_capacity;
    // Double only when live entries fill the table; removed slots alone just rehash.
    size_t capacity = oldCapacity ? oldCapacity : kFirstCapacity;
    while ((m_count + 1) * 2 > capacity)
        capacity *= 2;
    const size_t bytes = capacity * sizeof(Slot);
    m_slots = static_cast<Slot*>(m_heap->allocPages((bytes + GCHeap::kBlockSize - 1) / GCHeap::kBlockSize));
    std::memset(m_slots, 0, bytes);
    m_capacity = capacity;
    m_count = 0;
    m_removed = 0;
    for (size_t i = 0; i < oldCapacity; ++i) {
        if (old[i].target && old[i].target != kRemoved)
            add(old[i].target, old[i].ref);
    }
    m_heap->freePages(old);
}

} // namespace Gelmo
