// The reference-counted base of Strings.
//
// Reference counts are not in the memory manager yet; until they are, a String is a
// finalized collected object whose count operations only keep the count word, and the
// collector alone frees Strings. The String code calls exactly the operations the
// counted base offers, so the switch is this header.
#pragma once

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class StringRCBase : public Gelmo::GCFinalizedObject {
public:
    static void* operator new(size_t size, Gelmo::GC* gc)
    {
        return Gelmo::GCFinalizedObject::operator new(
            size, gc, Gelmo::GCAllocFlags::ContainsPointers | Gelmo::GCAllocFlags::RCObject);
    }
    static void operator delete(void* item, Gelmo::GC*) { Gelmo::GCAllocBase::free(item); }
    static void operator delete(void* item) { Gelmo::GCAllocBase::free(item); }

    void incrementRef()
    {
        if (m_count != 0 && m_count != kSticky)
            ++m_count;
    }
    void decrementRef()
    {
        if (m_count > 1 && m_count != kSticky)
            --m_count;
    }
    // Pins the count: the object is never counted again.
    void stick() { m_count = kSticky; }
    bool isSticky() const { return m_count == kSticky; }
    uint32_t refCount() const { return m_count == 0 ? 0 : m_count - 1; }

protected:
    StringRCBase() = default;
    ~StringRCBase() override { m_count = 0; }

private:
    static constexpr uint32_t kSticky = 255;
    // The count plus one; 0 once destroyed.
    uint32_t m_count = 1;
};

} // namespace ovrik
