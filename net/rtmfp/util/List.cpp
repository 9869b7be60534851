#include "net/rtmfp/util/List.h"

#include "net/rtmfp/util/Memory.h"

#include <algorithm>
#include <cstring>

namespace RTMFPUtil {

namespace {

Object* doNothing(Object* element)
{
    return element;
}

} // namespace

List::List(ObjectCallback onAdd, ObjectCallback onRemove)
    : m_onAdd(onAdd ? onAdd : doNothing)
    , m_onRemove(onRemove ? onRemove : doNothing)
{
    m_slots[0] = {0, 0, nullptr, false};
    m_slots[kFreeRing] = {kFreeRing, kFreeRing, nullptr, true};
    m_slotsInitialised = 2;
    prepareSlots();
}

List::~List()
{
    // Called from here, removeAt is the List's own: a subclass is already gone.
    removeAll();
    if (m_slots != m_inlineSlots)
        rtmfpFree(m_slots);
}

void List::unlink(int32_t index)
{
    Slot& slot = m_slots[index];
    m_slots[slot.prev].next = slot.next;
    m_slots[slot.next].prev = slot.prev;
}

void List::linkAfter(int32_t index, int32_t position)
{
    const int32_t next = m_slots[position].next;
    m_slots[index].prev = position;
    m_slots[index].next = next;
    m_slots[position].next = index;
    m_slots[next].prev = index;
}

bool List::growSlots()
{
    const int32_t capacity = std::max(16, m_slotCapacity * 3 / 2 + 2);
    Slot* slots;
    if (m_slots == m_inlineSlots) {
        slots = static_cast<Slot*>(rtmfpCalloc(size_t(capacity), sizeof(Slot)));
        if (slots)
            std::memcpy(slots, m_inlineSlots, sizeof(m_inlineSlots));
    } else {
        slots = static_cast<Slot*>(rtmfpRealloc(m_slots, size_t(capacity) * sizeof(Slot)));
    }
    if (!slots)
        return false;
    m_slots = slots;
    m_slotCapacity = capacity;
    return true;
}

void List::prepareSlots()
{
    const int32_t count = std::min(kMaxPreparedAtOnce, m_slotCapacity - m_slotsInitialised);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = m_slotsInitialised++;
        m_slots[index] = {0, 0, nullptr, true};
        linkAfter(index, m_slots[kFreeRing].prev);
    }
}

int32_t List::takeFreeSlot()
{
    if (m_slots[kFreeRing].next == kFreeRing) {
        if (m_slotsInitialised == m_slotCapacity && !growSlots())
            return -1;
        prepareSlots();
    }
    const int32_t index = m_slots[kFreeRing].next;
    unlink(index);
    return index;
}

int32_t List::insert(Object* element, int32_t index, bool after)
{
    if (!isValid(index))
        return -1;
    const int32_t slot = takeFreeSlot();
    if (slot < 0)
        return -1;
    m_slots[slot].free = false;
    m_slots[slot].element = element;
    linkAfter(slot, after ? index : m_slots[index].prev);
    ++m_count;
    m_onAdd(element);
    return slot;
}

bool List::removeAt(int32_t index)
{
    if (index == 0 || !isValid(index))
        return false;
    Slot& slot = m_slots[index];
    Object* element = slot.element;
    unlink(index);
    --m_count;
    slot.element = nullptr;
    slot.free = true;
    linkAfter(index, m_slots[kFreeRing].prev);
    m_onRemove(element);
    return true;
}

bool List::appendAll(const List* other)
{
    if (!other)
        return false;
    // Counted first, so that a list appended to itself ends.
    int32_t remaining = other->m_count;
    for (int32_t index = other->nextIndex(0); index > 0 && remaining > 0; index = other->nextIndex(index), --remaining) {
        if (append(other->m_slots[index].element) < 0)
            return false;
    }
    return true;
}

void List::removeAll()
{
    while (m_count > 0 && removeFirst()) {
    }
}

int32_t List::indexOf(const Object* element) const
{
    for (int32_t index = m_slots[0].next; index > 0; index = m_slots[index].next) {
        if (m_slots[index].element == element)
            return index;
    }
    return -1;
}

int32_t List::findIndex(Predicate predicate, void* argument1, void* argument2) const
{
    if (!predicate)
        return -1;
    for (int32_t index = m_slots[0].next; index > 0; index = m_slots[index].next) {
        if (predicate(m_slots[index].element, argument1, argument2))
            return index;
    }
    return -1;
}

bool List::moveToFront(int32_t index)
{
    if (!isValid(index))
        return false;
    if (index != 0) {
        unlink(index);
        linkAfter(index, 0);
    }
    return true;
}

bool List::moveToBack(int32_t index)
{
    if (!isValid(index))
        return false;
    if (index != 0) {
        unlink(index);
        linkAfter(index, m_slots[0].prev);
    }
    return true;
}

bool List::rotateAfter(int32_t index)
{
    if (!isValid(index))
        return false;
    if (index != 0) {
        unlink(0);
        linkAfter(0, index);
    }
    return true;
}

SumList::SumList(ValueOf valueOf, ObjectCallback onAdd, ObjectCallback onRemove)
    : List(onAdd, onRemove)
    , m_valueOf(valueOf)
{
}

int32_t SumList::insert(Object* element, int32_t index, bool after)
{
    const int32_t slot = List::insert(element, index, after);
    if (slot > 0)
        m_sum += m_valueOf(element);
    return slot;
}

bool SumList::removeAt(int32_t index)
{
    if (index == 0 || !isValid(index))
        return false;
    m_sum -= m_valueOf(objectAt(index));
    return List::removeAt(index);
}

} // namespace RTMFPUtil
