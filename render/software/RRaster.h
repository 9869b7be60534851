// The raster context of one drawing pass, as far as the painters and colour records read
// it: the bound canvas and its pixel format, the current scan line, the flags the writers
// and readers follow, the SWF version in force, the band worker slot and the temporary
// arena of the thread. The scan-line loop (edge buckets, active edges, runs, bands)
// completes it.
#pragma once

#include "render/software/PixelFormats.h"

#include <cstdint>

namespace render {

class Canvas;
class TempAlloc;

struct RRaster {
    Canvas* m_canvas = nullptr;
    // The locked canvas: pixel pointer, row stride, format, height and x origin.
    uint8_t* m_pixels = nullptr;
    int32_t m_rowBytes = 0;
    int32_t m_format = 0;
    int32_t m_height = 0;
    int32_t m_xOrigin = 0;
    bool m_bottomUp = false;

    // The current scan line and its first byte.
    int32_t m_y = 0;
    uint8_t* m_rowAddress = nullptr;

    // 16-bit writers dither when set.
    bool m_dither = false;
    // A shape with group records or glyph-mask colours was added: a format-7 canvas then
    // reads as opaque, since its alpha byte holds nothing meaningful.
    bool m_hasGroups = false;
    // SWF version of the movie in force.
    int32_t m_swfVersion = 0;

    // -1 for a main context, 0..14 for the band context of that worker slot.
    int32_t m_workerSlot = -1;
    TempAlloc* m_tempAlloc = nullptr;

    // From the painter tables for the canvas format; null when it has none.
    WriteSpanFn m_writeSpan = nullptr;
    ReadSpanFn m_readSpan = nullptr;
};

// Makes `y` the raster's current line (rows count from the bottom on a bottom-up canvas).
inline void selectRow(RRaster* raster, int32_t y)
{
    raster->m_y = y;
    int32_t row = raster->m_bottomUp ? raster->m_height - y - 1 : y;
    raster->m_rowAddress = raster->m_pixels + intptr_t(raster->m_rowBytes) * row;
}

// The first byte of pixel x of the current line.
inline uint8_t* pixelAddress(const RRaster* raster, int32_t x, int32_t bytesPerPixel)
{
    return raster->m_rowAddress + intptr_t(x + raster->m_xOrigin) * bytesPerPixel;
}

} // namespace render
