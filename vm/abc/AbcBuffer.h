// The bytes of one ABC block, as the reader and the pool see them.
//
// A buffer does not own the bytes: they lie in the executable's ABC section or in a
// movie's tag data, whose own buffer type keeps the movie data alive.
#pragma once

#include "memory/GCObject.h"

#include <cstddef>
#include <cstdint>

namespace ovrik {

class AbcBuffer : public Gelmo::GCFinalizedObject {
public:
    AbcBuffer(const uint8_t* data, size_t length)
        : m_data(data)
        , m_length(length)
    {
    }
    ~AbcBuffer() override = default;

    const uint8_t* data() const { return m_data; }
    size_t length() const { return m_length; }
    const uint8_t* end() const { return m_data + m_length; }

private:
    const uint8_t* m_data = nullptr;
    size_t m_length = 0;
};

} // namespace ovrik
