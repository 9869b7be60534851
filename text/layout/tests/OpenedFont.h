// A font opened by the engine from bytes for one test: the source, the record and the
// error cell both filled, all released at the end. Needs the process heap.
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/Font.h"
#include "text/layout/FontSource.h"

#include <cstdint>
#include <vector>

namespace cts::test {

class OpenedFont {
public:
    explicit OpenedFont(std::vector<uint8_t> bytes, uint32_t face = 0)
        : m_bytes(std::move(bytes))
    {
        source = fontSourceFromMemory(&allocator, &err, m_bytes.data(), uint32_t(m_bytes.size()), 0, &fontCount);
        if (source)
            font = fontOpen(&allocator, &err, source, face);
    }
    ~OpenedFont()
    {
        fontClose(font);
        if (source)
            source->destroy(source);
    }
    OpenedFont(const OpenedFont&) = delete;
    OpenedFont& operator=(const OpenedFont&) = delete;

    Allocator allocator = sizeClassAllocator();
    ErrorCell err = 0;
    uint32_t fontCount = 0;
    FontSource* source = nullptr;
    Font* font = nullptr;

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace cts::test
