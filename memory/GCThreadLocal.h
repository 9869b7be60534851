// Typed thread-local values: a pointer or an integer per thread, over the system's
// untyped key of platform/ThreadLocal.h.
#pragma once

#include "platform/ThreadLocal.h"

#include <cstdint>
#include <type_traits>

namespace Gelmo {

template <class T>
class GCThreadLocal {
    static_assert(std::is_pointer_v<T> || std::is_integral_v<T>, "a thread-local value is a pointer or an integer");
    static_assert(sizeof(T) <= sizeof(void*), "a thread-local value fits in a pointer");

public:
    GCThreadLocal() = default;

    // False when the system had no key left; such a key reads 0 and ignores writes.
    bool isValid() const { return m_key.valid(); }

    // A thread that never set a value reads 0 (null).
    T get() const
    {
        void* const word = m_key.get();
        if constexpr (std::is_pointer_v<T>)
            return static_cast<T>(word);
        else
            return static_cast<T>(reinterpret_cast<uintptr_t>(word));
    }

    void set(T value)
    {
        if constexpr (std::is_pointer_v<T>)
            m_key.set(const_cast<void*>(static_cast<const void*>(value)));
        else
            m_key.set(reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
    }

private:
    platform::ThreadLocalKey m_key;
};

template <class T>
T tlsGetValue(const GCThreadLocal<T>& key)
{
    return key.get();
}

} // namespace Gelmo
