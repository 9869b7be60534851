// The write barriers and the field types that route through them.
//
// Collection stops the world: no mutator runs while the collector marks, so no store
// can hide an object from it, and a barrier has nothing to re-grey. A plain barrier is
// the store; a counted one also moves reference counts. The container arguments stay
// in the interface for the callers that know them.
//
//   WriteBarrier<T>    a pointer field of a collected object
//   WriteBarrierRC<T>  a counted field of a collected object; its destructor releases
//                      the referent, so the destructor of its object does
//   RCPtr<T>           a counted reference without a barrier: outside collected
//                      objects, and the slots of tables that are not objects. A counted
//                      reference keeps an object from the zero-count table, not from
//                      mark-sweep: an RCPtr outside the collected heap must sit in a root.
#pragma once

#include "memory/GC.h"
#include "memory/RCObject.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace Gelmo {

static_assert(!GC::kMarksIncrementally, "the barriers below re-grey nothing");

namespace barrier {

template <class T>
RCObject* counted(T* object)
{
    static_assert(std::is_base_of_v<RCObject, T>, "counted references point at RCObjects");
    return object;
}

// The counted store: retain the new referent, store, release the old one. The old
// referent goes to the zero-count table at zero and is not destroyed here, so a store
// of the value already held is harmless.
template <class T>
void storeCounted(T** slot, T* value)
{
    RCObject::incrementRefOf(counted(value));
    T* const old = *slot;
    *slot = value;
    RCObject::decrementRefOf(counted(old));
}

} // namespace barrier

template <class T>
inline void GC::writeBarrier(GC*, const void*, T** slot, std::type_identity_t<T>* value)
{
    *slot = value;
}

template <class T>
inline void GC::writeBarrierInfer(T** slot, std::type_identity_t<T>* value)
{
    *slot = value;
}

template <class T>
inline void GC::writeBarrierRC(GC*, const void*, T** slot, std::type_identity_t<T>* value)
{
    barrier::storeCounted(slot, value);
}

template <class T>
inline void GC::writeBarrierRCInfer(T** slot, std::type_identity_t<T>* value)
{
    barrier::storeCounted(slot, value);
}

template <class T>
inline void GC::writeBarrierRCInit(T** slot, std::type_identity_t<T>* value)
{
    RCObject::incrementRefOf(barrier::counted(value));
    *slot = value;
}

template <class T>
inline void GC::clearRC(T** slot)
{
    T* const old = *slot;
    *slot = nullptr;
    RCObject::decrementRefOf(barrier::counted(old));
}

inline void GC::moveBarriered(void* dest, const void* src, size_t words)
{
    std::memmove(dest, src, words * sizeof(void*));
}

template <class T>
class WriteBarrier {
public:
    WriteBarrier() = default;
    // The initial value, stored by the constructor of the containing object.
    explicit WriteBarrier(T* value)
        : m_value(value)
    {
    }

    WriteBarrier(const WriteBarrier&) = delete;
    WriteBarrier& operator=(const WriteBarrier&) = delete;

    WriteBarrier& operator=(T* value)
    {
        GC::writeBarrierInfer(&m_value, value);
        return *this;
    }
    void set(GC* gc, const void* container, T* value) { GC::writeBarrier(gc, container, &m_value, value); }

    T* value() const { return m_value; }
    operator T*() const { return m_value; }
    T* operator->() const { return m_value; }

private:
    T* m_value = nullptr;
};

template <class T>
class WriteBarrierRC {
public:
    WriteBarrierRC() = default;
    explicit WriteBarrierRC(T* value) { GC::writeBarrierRCInit(&m_value, value); }
    ~WriteBarrierRC() { clear(); }

    WriteBarrierRC(const WriteBarrierRC&) = delete;
    WriteBarrierRC& operator=(const WriteBarrierRC&) = delete;

    WriteBarrierRC& operator=(T* value)
    {
        GC::writeBarrierRCInfer(&m_value, value);
        return *this;
    }
    void set(GC* gc, const void* container, T* value) { GC::writeBarrierRC(gc, container, &m_value, value); }
    void clear() { GC::clearRC(&m_value); }

    T* value() const { return m_value; }
    operator T*() const { return m_value; }
    T* operator->() const { return m_value; }

private:
    T* m_value = nullptr;
};

template <class T>
class RCPtr {
public:
    RCPtr() = default;
    RCPtr(T* value)
        : m_value(value)
    {
        RCObject::incrementRefOf(barrier::counted(value));
    }
    RCPtr(const RCPtr& other)
        : RCPtr(other.m_value)
    {
    }
    RCPtr(RCPtr&& other) noexcept
        : m_value(std::exchange(other.m_value, nullptr))
    {
    }
    ~RCPtr() { RCObject::decrementRefOf(barrier::counted(m_value)); }

    RCPtr& operator=(T* value)
    {
        set(value);
        return *this;
    }
    RCPtr& operator=(const RCPtr& other)
    {
        set(other.m_value);
        return *this;
    }
    RCPtr& operator=(RCPtr&& other) noexcept
    {
        if (this != &other)
            RCObject::decrementRefOf(barrier::counted(std::exchange(m_value, std::exchange(other.m_value, nullptr))));
        return *this;
    }

    void set(T* value) { barrier::storeCounted(&m_value, value); }
    void clear() { set(nullptr); }

    // The counted store into a slot of a table that is not an object. Open-addressed
    // tables mark empty and deleted slots with words below 8, which hold no reference.
    static void set(T** slot, T* value)
    {
        RCObject::incrementRefOf(barrier::counted(value));
        T* const old = *slot;
        *slot = value;
        if (reinterpret_cast<uintptr_t>(old) >= 8)
            RCObject::decrementRefOf(barrier::counted(old));
    }

    T* value() const { return m_value; }
    operator T*() const { return m_value; }
    T* operator->() const { return m_value; }

private:
    T* m_value = nullptr;
};

} // namespace Gelmo
