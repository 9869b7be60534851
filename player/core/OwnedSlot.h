// A slot that owns one plain object inside a record whose destructor never runs: the
// collected attribute record of a node (freed without finalisation), the union of a
// character record, an aggregate filled field by field. The record's teardown frees what
// the slot holds with `reset()`, in the order the teardown needs.
//
// The slot's default constructor, copies and destructor are trivial, so it may sit in a
// union and in zero-filled memory; a member declared `OwnedSlot<T> m_x{}` starts empty. It reads as the
// plain pointer it replaces, so the readers of a record keep their form.
#pragma once

#include <utility>

namespace vello {

template <class T>
class OwnedSlot {
public:
    OwnedSlot() = default;
    // Takes `value` over: a record filled as an aggregate hands its slot the object.
    OwnedSlot(T* value)
        : m_value(value)
    {
    }
    // A store goes through `reset`, which frees what the slot held; a plain store would
    // drop it unfreed.
    OwnedSlot& operator=(T*) = delete;

    T* get() const { return m_value; }
    operator T*() const { return m_value; }
    T* operator->() const { return m_value; }

    // Frees the object held, then holds `value` (null empties the slot).
    void reset(T* value = nullptr)
    {
        if (T* old = std::exchange(m_value, value); old != value)
            delete old;
    }
    // Hands the object held to the caller, who frees it; the slot is empty.
    T* release() { return std::exchange(m_value, nullptr); }

private:
    T* m_value;
};

} // namespace vello
