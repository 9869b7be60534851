// Cairo image surfaces as both sides of the pixel benchmarks use them: a canvas over a
// surface's memory, and premultiplied test images.
#pragma once

#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>

namespace tarmo::bench {

// A canvas over a Cairo image surface, so that both sides read and write the same kind
// of memory.
class SurfaceCanvas final : public render::Canvas {
public:
    explicit SurfaceCanvas(cairo_surface_t* surface)
        : Canvas(nullptr, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
                 render::kFormat32Alpha, 0)
    {
        m_pixels = cairo_image_surface_get_data(surface);
        m_rowBytes = cairo_image_surface_get_stride(surface);
    }
    bool hasPixels() const override { return true; }
};

// A premultiplied side x side image whose alpha runs through every value along each row.
inline cairo_surface_t* newImage(int32_t side, uint32_t seed)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_surface_flush(surface);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + ptrdiff_t(y) * stride);
        for (int32_t x = 0; x < side; ++x) {
            const uint32_t colour = 0xff000000u | ((uint32_t(x) * 2654435761u + uint32_t(y) * 40503u + seed) >> 8);
            row[x] = render::scaleArgb(colour, uint32_t(x + 3 * y) & 0xff);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

} // namespace tarmo::bench
