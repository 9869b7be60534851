// The storage every Vector object keeps after its script-object part, as compiled code
// reads it: the length, the capacity, the fixed flag and a pointer to one contiguous
// block of `m_capacity` elements (int32_t, uint32_t, double, or atoms for the object
// vectors). The Vector objects of vm/builtins derive from `VectorLayout`, so that a
// typed element read here is one bound check and one load.
#pragma once

#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

class VectorLayout : public ScriptObject {
public:
    VectorLayout(VTable* vtable, ScriptObject* delegate)
        : ScriptObject(vtable, delegate)
    {
    }

    // The element block as elements of type T, the vector's own element type.
    template <class T>
    T* elementsAs() const
    {
        return static_cast<T*>(m_data);
    }

    // The number of elements; never above `m_capacity`.
    uint32_t m_length = 0;
    // The number of element slots of `m_data`.
    uint32_t m_capacity = 0;
    // While set, operations that change the length are refused.
    bool m_fixed = false;
    // The element block, null while `m_capacity` is 0.
    void* m_data = nullptr;
};

} // namespace ovrik
