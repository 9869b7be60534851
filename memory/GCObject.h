// The bases of collected objects.
//
//   GCObject           a collected object without a destructor the collector runs.
//   GCFinalizedObject  a collected object whose virtual destructor the collector runs
//                      before it frees the memory. Its table of virtual operations
//                      begins with the destructor and the deleting destructor, and the
//                      object begins with its table pointer, so the collector can run
//                      the destructor of any item flagged `GCItemFlags::Finalized`.
//                      Reference-counted objects derive from it and keep their count
//                      word after the table pointer.
//   GCScannedObject, GCScannedFinalizedObject
//                      the same, always scanned for pointers: for types whose every
//                      instance holds collected objects.
//
// Both are made with `new (gc, flags) T(...)`. Code that knows nothing else reaches such an
// object frees it before the collector would with `freeNow`: the deleting destructor hands
// the memory back to the page it came from. A new-expression
// never answers null, so these forms refuse `GCAllocFlags::CanFail`: a caller that can
// live without the memory calls `GC::alloc` and constructs in place.
#pragma once

#include "memory/GC.h"
#include "platform/Assert.h"

#include <cstddef>
#include <new>
#include <type_traits>

namespace Gelmo {

class GCObject {
public:
    static void* operator new(size_t size, GC* gc, GCAllocFlags flags = GCAllocFlags::None)
    {
        TARMO_ASSERT(!hasFlag(flags, GCAllocFlags::CanFail));
        return gc->alloc(size, flags);
    }
    // Reached when a constructor throws.
    static void operator delete(void* item, GC*, GCAllocFlags) { GCAllocBase::free(item); }
    static void operator delete(void* item) { GCAllocBase::free(item); }

    GC* gc() const { return GC::getGC(this); }

protected:
    GCObject() = default;
    ~GCObject() = default;
};

class GCFinalizedObject {
public:
    // The destructor must run, so the finalize flag is always asked for.
    static void* operator new(size_t size, GC* gc, GCAllocFlags flags = GCAllocFlags::None)
    {
        TARMO_ASSERT(!hasFlag(flags, GCAllocFlags::CanFail));
        return gc->alloc(size, flags | GCAllocFlags::Finalize);
    }
    static void operator delete(void* item, GC*, GCAllocFlags) { GCAllocBase::free(item); }
    static void operator delete(void* item) { GCAllocBase::free(item); }

    virtual ~GCFinalizedObject() = default;

    GC* gc() const { return GC::getGC(this); }

protected:
    GCFinalizedObject() = default;
};

// Bases of collected types that always hold pointers to collected memory: every `new (gc)`
// of them is scanned, whatever flags its caller passes, so no allocation site can leave
// what they hold to be swept while they live.
class GCScannedObject : public GCObject {
public:
    static void* operator new(size_t size, GC* gc, GCAllocFlags flags = GCAllocFlags::None)
    {
        return GCObject::operator new(size, gc, flags | GCAllocFlags::ContainsPointers);
    }

protected:
    GCScannedObject() = default;
    ~GCScannedObject() = default;
};

class GCScannedFinalizedObject : public GCFinalizedObject {
public:
    static void* operator new(size_t size, GC* gc, GCAllocFlags flags = GCAllocFlags::None)
    {
        return GCFinalizedObject::operator new(size, gc, flags | GCAllocFlags::ContainsPointers);
    }

protected:
    GCScannedFinalizedObject() = default;
};

// Frees a collected object at once: its most derived destructor runs, then the collector
// takes the block back. Null is accepted. The one early free of collected objects, so the
// places that free before a collection are found by name.
template <class T>
void freeNow(T* object)
{
    static_assert(std::is_base_of_v<GCObject, T> || std::is_base_of_v<GCFinalizedObject, T>,
                  "freeNow frees collected objects only");
    delete object;
}

} // namespace Gelmo

// Collected memory for types that are not collected objects themselves.
inline void* operator new(size_t size, Gelmo::GC* gc, Gelmo::GCAllocFlags flags)
{
    TARMO_ASSERT(!Gelmo::hasFlag(flags, Gelmo::GCAllocFlags::CanFail));
    return gc->alloc(size, flags);
}

inline void operator delete(void* item, Gelmo::GC*, Gelmo::GCAllocFlags)
{
    Gelmo::GCAllocBase::free(item);
}
