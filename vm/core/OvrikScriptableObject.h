// The reference-counted base of every script object.
//
// A script object starts with its table pointer and its count word. A new object holds
// no counted reference; references stored in collected objects through the counted
// barriers count, and an object whose count falls back to zero may be reclaimed before
// the next collection when nothing else holds it. Counts only reclaim early: mark-sweep
// still frees whatever nothing reaches.
//
// Until the memory manager keeps reference counts, the count word here only records the
// count, and the collector alone frees objects. The object model calls exactly the
// operations the counted base offers, so the switch is this header.
#pragma once

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class OvrikScriptableObject : public Gelmo::GCFinalizedObject {
public:
    // Script objects are finalized, counted and scanned for pointers.
    static constexpr Gelmo::GCAllocFlags kAllocFlags = Gelmo::GCAllocFlags::Zero |
                                                       Gelmo::GCAllocFlags::ContainsPointers |
                                                       Gelmo::GCAllocFlags::Finalize | Gelmo::GCAllocFlags::RCObject;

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
    // The counted references; none once the object is destroyed.
    uint32_t refCount() const { return m_count == 0 ? 0 : m_count - 1; }

    static void incrementRefOf(OvrikScriptableObject* object)
    {
        if (object)
            object->incrementRef();
    }
    static void decrementRefOf(OvrikScriptableObject* object)
    {
        if (object)
            object->decrementRef();
    }

protected:
    OvrikScriptableObject() = default;
    ~OvrikScriptableObject() override { m_count = 0; }

private:
    static constexpr uint32_t kSticky = 255;
    // The count plus one; 0 once destroyed.
    uint32_t m_count = 1;
};

} // namespace ovrik
