// Test-only reading of a presented frame: a stage rectangle's pixels, and how many of
// them are not the white background.
#pragma once

#include "platform/Image.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vello::test {

// The pixels of `image` in a stage rectangle (pixels), row by row, as 0xRRGGBB.
inline std::vector<uint32_t> area(const platform::Image& image, int32_t x, int32_t y, int32_t width, int32_t height)
{
    std::vector<uint32_t> pixels;
    for (int32_t j = y; j < y + height; ++j)
        for (int32_t i = x; i < x + width; ++i) {
            const std::array<uint8_t, 4> rgba = image.rgbaAt(uint32_t(i), uint32_t(j));
            pixels.push_back(uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2]);
        }
    return pixels;
}

inline int32_t inked(const std::vector<uint32_t>& pixels)
{
    int32_t n = 0;
    for (uint32_t p : pixels)
        n += (p & 0xffffff) != 0xffffff;
    return n;
}

} // namespace vello::test
