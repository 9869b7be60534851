// A root of the collector: a range of memory outside the collected heap whose words the
// collector scans conservatively at every collection, so that whatever they point at
// stays alive.
//
// The root links itself at the head of its collector's root list under the list's spin
// lock, so roots may be made and destroyed on any thread. Destroying it unlinks it.
#pragma once

#include <cstddef>

namespace Gelmo {

class GC;

class GCRoot {
public:
    // Registers the object itself: the range is the heap block that holds it, whole.
    explicit GCRoot(GC* gc);
    // Registers [object, object + size).
    GCRoot(GC* gc, const void* object, size_t size);
    virtual ~GCRoot();

    GCRoot(const GCRoot&) = delete;
    GCRoot& operator=(const GCRoot&) = delete;

    // Re-points the range; (null, 0) leaves it empty but registered.
    void set(const void* object, size_t size);
    // Unlinks the root early; the destructor then has nothing left to do.
    void unregister();

    GC* gc() const { return m_gc; }
    const void* object() const { return m_object; }
    size_t size() const { return m_size; }
    bool isRegistered() const { return m_gc != nullptr; }

private:
    friend class GC;

    void link();

    GC* m_gc;
    GCRoot* m_next = nullptr;
    GCRoot* m_previous = nullptr;
    const void* m_object = nullptr;
    size_t m_size = 0;
};

} // namespace Gelmo
