// The pixel comparison of the drawing tests against Cairo: 64 x 64 images of 32-bit
// premultiplied ARGB. Where Cairo's coverage is whole (with the pixel's neighbours)
// every channel agrees within 6, the gradient ramps' 257 steps included; the
// anti-aliased outline is the stroke and fill pixel tests' business
// (render/software/tests/StrokePixelTest.cpp) and is only held to a mean here. On a
// mismatch both images are written as PNG.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace vello::test {

constexpr int32_t kSize = 64;

using Image = std::vector<uint32_t>;

inline void writePng(const Image& image, const std::string& name)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            reinterpret_cast<uint32_t*>(data + y * stride)[x] = image[size_t(y * kSize + x)];
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, name.c_str());
    cairo_surface_destroy(surface);
}

inline Image cairoImage(const std::function<void(cairo_t*)>& draw)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_surface_flush(surface);
    Image image(size_t(kSize * kSize));
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            image[size_t(y * kSize + x)] = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return image;
}

inline int32_t channel(uint32_t argb, int shift)
{
    return int32_t(argb >> shift & 0xff);
}

// Whether Cairo's coverage of the pixel and its neighbours is whole: the same on all of
// them, opaque or clear.
inline bool whole(const Image& cairo, int32_t x, int32_t y)
{
    const int32_t a = channel(cairo[size_t(y * kSize + x)], 24);
    if (a != 0 && a != 255)
        return false;
    for (int32_t j = std::max(y - 1, 0); j <= std::min(y + 1, kSize - 1); ++j)
        for (int32_t i = std::max(x - 1, 0); i <= std::min(x + 1, kSize - 1); ++i)
            if (channel(cairo[size_t(j * kSize + i)], 24) != a)
                return false;
    return true;
}

inline void comparePixels(const Image& ours, const Image& cairo, int32_t s, const std::string& name)
{
    int32_t bad = 0;
    int64_t outlineTotal = 0;
    int32_t outlinePixels = 0;
    std::string first;
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            const uint32_t o = ours[size_t(y * kSize + x)];
            const uint32_t c = cairo[size_t(y * kSize + x)];
            int32_t worst = 0;
            for (int shift : {0, 8, 16, 24})
                worst = std::max(worst, std::abs(channel(o, shift) - channel(c, shift)));
            if (!whole(cairo, x, y)) {
                outlineTotal += worst;
                ++outlinePixels;
                continue;
            }
            if (worst <= 6)
                continue;
            if (++bad <= 6)
                first += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    const double mean = double(outlineTotal) / std::max(outlinePixels, 1);
    EXPECT_EQ(bad, 0) << name << ": whole pixels differ at" << first;
    EXPECT_LE(mean, s == 2 ? 24 : 16) << name << ": mean outline difference";
    if (bad || mean > (s == 2 ? 24 : 16)) {
        writePng(ours, name + ".ours.png");
        writePng(cairo, name + ".cairo.png");
    }
}

} // namespace vello::test
