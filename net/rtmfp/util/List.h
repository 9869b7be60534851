// The slot-indexed list of the peer-to-peer stack, its summing form and the release pool.
//
// Elements sit in slots of one array, linked into a ring through slot 0 (the position
// before the first and after the last element); the free slots form a second ring
// through slot 1. A slot's index is the element's handle while it is listed. The free
// ring is consumed at its head and refilled at its tail, so a freed index comes back only
// after every other free slot was used once: a stale handle stays invalid for long.
//
// The first 4 slots are inside the object (room for 2 elements). The array then grows to
// max(16, capacity * 3 / 2 + 2) slots, and at most 16 new slots are linked into the free
// ring at a time, so a large list never prepares its whole array at once.
//
// The callbacks run once the list is consistent: an added element is linked, a removed
// one unlinked.
#pragma once

#include "net/rtmfp/util/Object.h"

#include <cstdint>

namespace RTMFPUtil {

class List : public Object {
public:
    using Predicate = bool (*)(Object* element, void* argument1, void* argument2);

    // A null callback does nothing.
    explicit List(ObjectCallback onAdd = nullptr, ObjectCallback onRemove = nullptr);
    ~List() override;

    // The new element's index, right after (or before) the valid `index` (0 allowed), or
    // -1 for an invalid index or when no slot can be had.
    virtual int32_t insert(Object* element, int32_t index, bool after);
    // 0 for index 0 or an invalid index.
    virtual bool removeAt(int32_t index);

    int32_t insertAfter(Object* element, int32_t index) { return insert(element, index, true); }
    int32_t insertBefore(Object* element, int32_t index) { return insert(element, index, false); }
    int32_t append(Object* element) { return insert(element, 0, false); }
    int32_t prepend(Object* element) { return insert(element, 0, true); }
    // 0 for a null list or at the first append that fails (the ones before it stay).
    bool appendAll(const List* other);

    bool removeFirst() { return removeAt(m_slots[0].next); }
    bool removeLast() { return removeAt(m_slots[0].prev); }
    void removeAll();

    int32_t count() const { return m_count; }

    // Neighbours: 0 at the ends, -1 for an invalid index. Iterate from nextIndex(0) while
    // the result is above 0.
    int32_t nextIndex(int32_t index) const { return isValid(index) ? m_slots[index].next : -1; }
    int32_t prevIndex(int32_t index) const { return isValid(index) ? m_slots[index].prev : -1; }
    // Null for 0 or an invalid index.
    Object* objectAt(int32_t index) const { return index != 0 && isValid(index) ? m_slots[index].element : nullptr; }
    Object* firstObject() const { return objectAt(m_slots[0].next); }
    Object* lastObject() const { return objectAt(m_slots[0].prev); }
    // The first slot holding this very element, or -1.
    int32_t indexOf(const Object* element) const;
    // The first slot, front to back, whose element satisfies the predicate, or -1.
    int32_t findIndex(Predicate predicate, void* argument1, void* argument2) const;

    // 0 for an invalid index; index 0 changes nothing.
    bool moveToFront(int32_t index);
    bool moveToBack(int32_t index);
    // The element at index becomes the last and its successor the first.
    bool rotateAfter(int32_t index);

protected:
    bool isValid(int32_t index) const
    {
        return index >= 0 && index < m_slotsInitialised && !m_slots[index].free;
    }

private:
    struct Slot {
        int32_t next;
        int32_t prev;
        Object* element;
        bool free;
    };

    static constexpr int32_t kInlineSlots = 4;
    static constexpr int32_t kFreeRing = 1;
    static constexpr int32_t kMaxPreparedAtOnce = 16;

    void unlink(int32_t index);
    void linkAfter(int32_t index, int32_t position);
    int32_t takeFreeSlot();
    bool growSlots();
    void prepareSlots();

    int32_t m_slotCapacity = kInlineSlots;
    int32_t m_slotsInitialised = 0;
    int32_t m_count = 0;
    ObjectCallback m_onAdd;
    ObjectCallback m_onRemove;
    Slot* m_slots = m_inlineSlots;
    Slot m_inlineSlots[kInlineSlots];
};

// A List that keeps the total of its elements' values. The total is taken as elements
// come and go; a value that changes while its element is listed is not followed.
class SumList : public List {
public:
    using ValueOf = int32_t (*)(Object* element);

    explicit SumList(ValueOf valueOf, ObjectCallback onAdd = nullptr, ObjectCallback onRemove = nullptr);

    int32_t insert(Object* element, int32_t index, bool after) override;
    bool removeAt(int32_t index) override;

    int32_t sum() const { return m_sum; }

private:
    int32_t m_sum = 0;
    ValueOf m_valueOf;
};

// The temporaries of one scope: each autoreleased object is released once when the pool
// ends, first appended first.
class ReleasePool : public List {
public:
    ReleasePool()
        : List(nullptr, releaseNullable)
    {
    }

    // Takes over one existing reference (it does not retain). The object is answered
    // even when no slot could be had; that reference is then never released here.
    Object* autorelease(Object* object)
    {
        if (object)
            append(object);
        return object;
    }
};

} // namespace RTMFPUtil
