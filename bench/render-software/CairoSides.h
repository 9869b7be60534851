// What the fill benchmarks paired with Cairo share: a canvas of ours over a Cairo image
// surface's own memory, so that both sides paint the same pixels, and a 256 x 256 opaque
// bitmap of soft rings over two ramps, with the source our painters sample it through.
#pragma once

#include "render/software/Canvas.h"
#include "render/software/RBitmapSource.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace tarmo::bench {

class CairoCanvas : public render::Canvas {
public:
    CairoCanvas(cairo_surface_t* surface, int32_t width, int32_t height)
        : Canvas(nullptr, width, height, render::kFormat32Alpha, 0)
    {
        m_pixels = cairo_image_surface_get_data(surface);
        m_rowBytes = cairo_image_surface_get_stride(surface);
    }
    bool hasPixels() const override { return true; }
};

constexpr int32_t kRingsSide = 256;

inline std::vector<uint32_t> makeRingsBitmap()
{
    std::vector<uint32_t> words(size_t(kRingsSide * kRingsSide));
    for (int y = 0; y < kRingsSide; ++y) {
        for (int x = 0; x < kRingsSide; ++x) {
            const double d = std::hypot(x - 127.5, y - 127.5);
            const auto r = uint32_t(127.5 + 127.5 * std::sin(d / 5));
            words[size_t(y * kRingsSide + x)] = 0xff000000u | r << 16 | uint32_t(x) << 8 | uint32_t(y);
        }
    }
    return words;
}

class RingsBitmap : public render::RBitmapSource {
public:
    explicit RingsBitmap(const std::vector<uint32_t>& words) : m_words(words) {}
    bool hasPixels() const override { return true; }
    int32_t format() const override { return render::kBitmap32; }
    bool hasAlpha() const override { return false; }
    void lock() override {}
    void unlock() override {}
    render::RBitmapPixels pixels() const override
    {
        render::RBitmapPixels p;
        p.pixels = reinterpret_cast<const uint8_t*>(m_words.data());
        p.rowBytes = kRingsSide * 4;
        p.format = render::kBitmap32;
        p.width = p.height = kRingsSide;
        return p;
    }

private:
    const std::vector<uint32_t>& m_words;
};

} // namespace tarmo::bench
