// The storage of the typed Vector objects (Vector.<int>, Vector.<uint>, Vector.<Number>)
// as compiled code reads it: a script object followed by its length, capacity, fixed
// flag and a pointer to a contiguous element array. The Vector classes' objects derive
// from `TypedVectorLayout`, so that an element read is one bound check and one load.
#pragma once

#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

template <class T>
struct TypedVectorStorage {
    uint32_t length = 0;
    uint32_t capacity = 0;
    bool fixed = false;
    T* elements = nullptr;
};

template <class T>
class TypedVectorLayout : public ScriptObject {
public:
    TypedVectorLayout(VTable* vtable, ScriptObject* delegate)
        : ScriptObject(vtable, delegate)
    {
    }

    TypedVectorStorage<T> m_storage;
};

} // namespace ovrik
