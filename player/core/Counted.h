// Counted objects of the player that live outside the collector (drawing targets, sound
// channels, movie handles, stand-ins of decoders): an object lives while it has holders,
// and the release of the last one deletes it.
//
//   Counted        the base. The count starts at 0; a class whose constructor takes the
//                  first reference for its creator says so with `kBornHeld`
//   CountedPtr<T>  a holder: one reference while it points at the object. It reads as a
//                  plain pointer and stores from one, as the collector's counted
//                  references do, so a field that holds an object keeps its readers.
//                  It holds any `T` with `addRef` and `release`: a `Counted`, the byte
//                  range of the parsers (which counts for itself in the plain
//                  allocator), the globals (whose last release tears their services down).
//
// The count is a plain integer: every holder of one object runs on one thread, or under
// the lock that guards the object (the sound lock for channels).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace vello {

class Counted {
public:
    // Shadowed by the classes whose constructor takes their creator's reference.
    static constexpr bool kBornHeld = false;

    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

    void addRef() const { ++m_refCount; }
    // The last release deletes the object.
    void release() const
    {
        if (--m_refCount <= 0)
            delete this;
    }
    int32_t refCount() const { return m_refCount; }

protected:
    Counted() = default;
    virtual ~Counted() = default;

private:
    mutable int32_t m_refCount = 0;
};

template <class T>
class CountedPtr {
public:
    CountedPtr() = default;
    CountedPtr(std::nullptr_t) {}
    CountedPtr(T* value)
        : m_value(value)
    {
        if (m_value)
            m_value->addRef();
    }
    CountedPtr(const CountedPtr& other)
        : CountedPtr(other.m_value)
    {
    }
    CountedPtr(CountedPtr&& other) noexcept
        : m_value(std::exchange(other.m_value, nullptr))
    {
    }
    ~CountedPtr() { clear(); }

    CountedPtr& operator=(T* value)
    {
        set(value);
        return *this;
    }
    CountedPtr& operator=(const CountedPtr& other)
    {
        set(other.m_value);
        return *this;
    }
    CountedPtr& operator=(CountedPtr&& other) noexcept
    {
        if (this != &other) {
            if (T* old = std::exchange(m_value, std::exchange(other.m_value, nullptr)))
                old->release();
        }
        return *this;
    }

    // Takes over the reference the object holds for its creator: no count is added.
    static CountedPtr adopt(T* value)
    {
        CountedPtr held;
        held.m_value = value;
        return held;
    }

    // The new referent counted first, then the old one released, so storing the value
    // already held is harmless.
    void set(T* value)
    {
        if (value)
            value->addRef();
        if (T* old = std::exchange(m_value, value))
            old->release();
    }
    void clear()
    {
        if (T* old = std::exchange(m_value, nullptr))
            old->release();
    }

    T* get() const { return m_value; }
    operator T*() const { return m_value; }
    T* operator->() const { return m_value; }

private:
    T* m_value = nullptr;
};

// A new object held by the answered pointer, with one reference.
template <class T, class... Args>
CountedPtr<T> makeCounted(Args&&... args)
{
    T* const made = new T(std::forward<Args>(args)...);
    if constexpr (T::kBornHeld)
        return CountedPtr<T>::adopt(made);
    else
        return CountedPtr<T>(made);
}

} // namespace vello
