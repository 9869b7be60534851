// A counted reference that an object outside the collected heap holds (a view, a native
// window): it sits in a root of its own, made while something is held, so that the
// collector keeps the object for as long as the holder does.
#pragma once

#include "memory/GCRoot.h"
#include "memory/WriteBarrier.h"

#include <memory>

namespace vello {

template <class T>
class RootedRef {
public:
    T* get() const { return m_hold ? m_hold->object.value() : nullptr; }
    // Holds `object` (in `gc`'s root set); null lets go of the one held.
    void set(T* object, Gelmo::GC* gc)
    {
        if (!object) {
            m_hold.reset();
            return;
        }
        if (!m_hold)
            m_hold = std::make_unique<Hold>(gc);
        m_hold->object = object;
    }

private:
    struct Hold {
        explicit Hold(Gelmo::GC* gc)
            : root(gc, &object, sizeof object)
        {
        }
        Gelmo::RCPtr<T> object;
        Gelmo::GCRoot root;
    };
    std::unique_ptr<Hold> m_hold;
};

} // namespace vello
