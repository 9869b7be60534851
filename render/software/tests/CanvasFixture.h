// A canvas over the test's own memory and a raster context bound to it, for the pixel
// tests of the renderer.
#pragma once

#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/RRaster.h"

#include <cstdint>
#include <vector>

namespace render::testing {

class MemoryCanvas : public Canvas {
public:
    MemoryCanvas(int32_t width, int32_t height, int32_t format, bool bottomUp = false, bool withPixels = true)
        : Canvas(nullptr, width, height, format, 0)
        , m_bottomUp(bottomUp)
    {
        int32_t bytes = std::max<int32_t>(1, (width * bitsPerPixel[size_t(format)] + 7) / 8);
        m_rowBytes = (bytes + 3) & ~3;
        m_memory.assign(size_t(m_rowBytes) * size_t(height), 0xee);
        if (withPixels)
            m_pixels = m_memory.data();
    }

    bool hasPixels() const override { return m_pixels != nullptr; }
    bool isBottomUp() const override { return m_bottomUp; }
    void unlockPixels(bool changed) override
    {
        ++m_unlocks;
        m_lastChanged = changed;
    }

    uint8_t* memory() { return m_memory.data(); }
    uint8_t* storedRow(int32_t row) { return m_memory.data() + size_t(m_rowBytes) * size_t(row); }

    int m_unlocks = 0;
    bool m_lastChanged = true;

private:
    bool m_bottomUp;
    std::vector<uint8_t> m_memory;
};

// A main raster context bound to the canvas (locked by the caller), its current line y.
inline RRaster bindRaster(MemoryCanvas& canvas, int32_t y = 0)
{
    RRaster raster;
    raster.m_canvas = &canvas;
    raster.m_pixels = canvas.memory();
    raster.m_rowBytes = canvas.getRowBytes();
    raster.m_format = canvas.format();
    raster.m_height = canvas.height();
    raster.m_xOrigin = canvas.xOrigin();
    raster.m_bottomUp = canvas.isBottomUp();
    if (canvas.format() < kPaintableFormatCount) {
        raster.m_writeSpan = painterTables().writeSpan[size_t(canvas.format())];
        raster.m_readSpan = painterTables().readSpan[size_t(canvas.format())];
    }
    selectRow(&raster, y);
    return raster;
}

// Runs `fn(wide)` once with the 128-bit pixel steps and, where the processor has AVX2,
// once more with the eight-pixel ones, the choice put back afterwards.
template <typename Fn>
void forEachLaneWidth(Fn fn)
{
#if defined(__x86_64__)
    const bool had = detail::hasWideLanes;
    detail::hasWideLanes = false;
    fn(false);
    if (had) {
        detail::hasWideLanes = true;
        fn(true);
    }
    detail::hasWideLanes = had;
#else
    fn(false);
#endif
}

} // namespace render::testing
