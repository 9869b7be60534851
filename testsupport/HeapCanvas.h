// A canvas of plain memory, its pixels as 32-bit words row by row: for tests and
// benchmarks whose players make their bitmaps without a view.
#pragma once

#include "render/software/Canvas.h"

#include <cstdint>
#include <vector>

namespace vello::test {

struct HeapCanvas final : render::Canvas {
    HeapCanvas(int32_t w, int32_t h, int32_t format, uint32_t flags)
        : Canvas(nullptr, w, h, format, flags)
        , words(size_t(w) * size_t(h), 0u)
    {
        m_pixels = reinterpret_cast<uint8_t*>(words.data());
        m_rowBytes = w * 4;
    }
    bool hasPixels() const override { return true; }
    std::vector<uint32_t> words;
};

} // namespace vello::test
