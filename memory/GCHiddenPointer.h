// A pointer kept where the collector's conservative scan cannot take it for a
// reference: stored with the top bit of the word inverted, so null is stored as that
// bit alone and no stored value lies in the heap's address range. It is read and
// written whole. What it points at must be kept alive by something else.
#pragma once

#include <cstdint>

namespace Gelmo {

template <class T>
class GCHiddenPointer {
public:
    static constexpr uintptr_t kFlip = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1);

    GCHiddenPointer() = default;
    GCHiddenPointer(T pointer)
        : m_hidden(hide(pointer))
    {
    }

    GCHiddenPointer& operator=(T pointer)
    {
        m_hidden = hide(pointer);
        return *this;
    }

    T value() const { return reinterpret_cast<T>(m_hidden ^ kFlip); }
    operator T() const { return value(); }
    T operator->() const { return value(); }

    // The word as stored.
    uintptr_t hiddenWord() const { return m_hidden; }

private:
    static uintptr_t hide(T pointer) { return reinterpret_cast<uintptr_t>(pointer) ^ kFlip; }

    uintptr_t m_hidden = kFlip;
};

} // namespace Gelmo
