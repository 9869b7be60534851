// The objects an event visits, fixed when its dispatch starts: element 0 is the target's
// display-list node, each following one the parent of the one before. The elements are
// weak references, so a dispatch keeps no removed display object alive, and an element
// whose node was collected meanwhile reads as null. The path lives on its caller's
// stack, and so do its first 32 elements (the collector scans the stack, which keeps
// their weak references); a longer path's buffer comes from the collector that owns it
// and goes back when the path is released or leaves scope.
#pragma once

#include <cstdint>

namespace Gelmo {
class GC;
class GCWeakRef;
} // namespace Gelmo

namespace vello {
class SObject;
}

namespace ovrik {

class EventDispatcherObject;

class PropagationPath {
public:
    // The elements kept in the path itself.
    static constexpr uint32_t kFirstCapacity = 32;

    explicit PropagationPath(Gelmo::GC* owner);
    ~PropagationPath() { release(); }
    PropagationPath(const PropagationPath&) = delete;
    PropagationPath& operator=(const PropagationPath&) = delete;

    // `object` is the node's display object, found when the path was built.
    void append(vello::SObject* node, EventDispatcherObject* object);
    uint32_t count() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // The node of element `index`, null once it was collected.
    vello::SObject* at(uint32_t index) const;
    // Its display object; null once the node was collected.
    EventDispatcherObject* objectAt(uint32_t index) const;
    // Gives the buffer back; the path is empty again.
    void release();

private:
    Gelmo::GCWeakRef* m_inline[kFirstCapacity];
    EventDispatcherObject* m_inlineObjects[kFirstCapacity];
    Gelmo::GCWeakRef** m_elements = m_inline;
    EventDispatcherObject** m_objects = m_inlineObjects;
    uint32_t m_count = 0;
    uint32_t m_capacity = kFirstCapacity;
    // The owner's weak clear count when the path was made or released.
    uint32_t m_weakClears = 0;
    Gelmo::GC* m_owner;
};

} // namespace ovrik
