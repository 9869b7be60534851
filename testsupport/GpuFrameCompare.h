// Comparing a frame the GPU path drew with the software path's: the two anti-alias edges
// apart (the GPU context may have no multisampling at all), so a pixel counts as
// differing only when it lies farther than the channel tolerance from every colour
// within a pixel of it in the other frame, either way round. An edge one path smooths and
// the other draws hard passes; a shape or glyph drawn in one frame only, or in another
// colour, does not. The strict count (pixel against pixel) is kept beside it.
// `expectGpuFrameMatchesSoftware` holds two presented frames to the tolerance of the GPU
// tests (its users link the platform layer, tarmo_platform, for the PNG writer).
#pragma once

#include "platform/Image.h"
#include "platform/Png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

namespace testsupport {

// Red, green and blue of the pixel at (x, y).
using FramePixels = std::function<std::array<int32_t, 3>(int32_t x, int32_t y)>;

struct FrameDifference {
    // Pixels farther than the tolerance from the other frame's on some channel.
    size_t strict = 0;
    // Of those, the ones that no edge within a pixel explains.
    size_t unexplained = 0;
};

// `skip` leaves pixels out of both counts (null: none).
inline FrameDifference compareGpuFrame(const FramePixels& expected, const FramePixels& actual, int32_t width,
                                       int32_t height, int32_t tolerance,
                                       const std::function<bool(int32_t, int32_t)>& skip = nullptr)
{
    // Whether `one`'s pixel lies within the tolerance of `other`'s colours around it.
    const auto near = [&](const FramePixels& one, const FramePixels& other, int32_t x, int32_t y) {
        const std::array<int32_t, 3> pixel = one(x, y);
        std::array<int32_t, 3> low{255, 255, 255};
        std::array<int32_t, 3> high{0, 0, 0};
        for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny) {
            for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) {
                const std::array<int32_t, 3> around = other(nx, ny);
                for (size_t c = 0; c < 3; ++c) {
                    low[c] = std::min(low[c], around[c]);
                    high[c] = std::max(high[c], around[c]);
                }
            }
        }
        for (size_t c = 0; c < 3; ++c) {
            if (pixel[c] < low[c] - tolerance || pixel[c] > high[c] + tolerance)
                return false;
        }
        return true;
    };
    FrameDifference difference;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (skip && skip(x, y))
                continue;
            const std::array<int32_t, 3> a = actual(x, y);
            const std::array<int32_t, 3> e = expected(x, y);
            bool off = false;
            for (size_t c = 0; c < 3; ++c)
                off = off || std::abs(a[c] - e[c]) > tolerance;
            if (!off)
                continue;
            ++difference.strict;
            if (!near(actual, expected, x, y) || !near(expected, actual, x, y))
                ++difference.unexplained;
        }
    }
    return difference;
}

// A presented frame's pixel as red, green and blue.
inline FramePixels pixelsOf(const platform::Image& image)
{
    return [&image](int32_t x, int32_t y) {
        const auto rgba = image.rgbaAt(uint32_t(x), uint32_t(y));
        return std::array<int32_t, 3>{rgba[0], rgba[1], rgba[2]};
    };
}

// The share of the pixels (0 to 1) whose every channel lies within `tolerance` of the
// other frame's pixel at the same place: strict, edges included.
inline double strictShareWithin(const platform::Image& expected, const platform::Image& actual, int32_t tolerance)
{
    const auto width = int32_t(std::min(expected.width(), actual.width()));
    const auto height = int32_t(std::min(expected.height(), actual.height()));
    if (width <= 0 || height <= 0)
        return 0;
    const FrameDifference difference =
        compareGpuFrame(pixelsOf(expected), pixelsOf(actual), width, height, tolerance);
    return 1.0 - double(difference.strict) / (double(width) * double(height));
}

// The GPU path's frame against the software path's: the same size, and within 8 on every
// channel of 99.5 percent of the pixels beyond the edges the two paths smooth apart.
// Differing frames are written as `stem`.png and `stem`.actual.png.
inline void expectGpuFrameMatchesSoftware(const platform::Image& expected, const platform::Image& actual,
                                          const std::string& what, const std::string& stem)
{
    ASSERT_EQ(actual.width(), expected.width()) << what;
    ASSERT_EQ(actual.height(), expected.height()) << what;
    const FrameDifference difference =
        compareGpuFrame(pixelsOf(expected), pixelsOf(actual), int32_t(actual.width()), int32_t(actual.height()), 8);
    const size_t all = size_t(actual.width()) * actual.height();
    const bool within = double(difference.unexplained) <= 0.005 * double(all);
    EXPECT_TRUE(within) << what << ": " << difference.unexplained << " of " << all
                        << " pixels differ by more than 8 beyond the edges (" << difference.strict << " in all)";
    if (!within) {
        platform::writePng(expected, stem + ".png");
        platform::writePng(actual, stem + ".actual.png");
    }
}

} // namespace testsupport
