// What a bitmap sampled at a texel position should show, computed in double: a bitmap of
// smooth colours, its nearest or bilinear sample at a position clamped as the renderer's
// samplers clamp it, and the distance between two colours.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace render::testing {

// Smooth in every channel, so that 8-bit weights stay within a step of exact ones.
inline std::vector<uint32_t> smoothTexels(int32_t w, int32_t h)
{
    std::vector<uint32_t> words(size_t(w * h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t r = uint32_t(x * 255 / (w - 1));
            const uint32_t g = uint32_t(y * 255 / (h - 1));
            const uint32_t b = uint32_t(127.5 + 120 * std::sin((x + y) * 0.3));
            words[size_t(y * w + x)] = 0xff000000u | r << 16 | g << 8 | b;
        }
    return words;
}

// What a pixel should show, from the texel position the test worked out for it in double:
// clamped as the samplers clamp it, then sampled in double.
struct TexelReference {
    const std::vector<uint32_t>& texels;
    int32_t w;
    int32_t h;
    bool smoothed;

    double channel(int32_t x, int32_t y, int shift) const
    {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return double((texels[size_t(y * w + x)] >> shift) & 0xff);
    }
    // The colour at texel position (u, v) in texels, and whether it lies well inside a
    // texel (for nearest sampling, where a boundary may round either way).
    uint32_t at(double u, double v, bool* clear) const
    {
        u = std::clamp(u, 0.0, double(w - 1) - 1.0 / 65536);
        v = std::clamp(v, 0.0, double(h - 1) - 1.0 / 65536);
        uint32_t out = 0;
        if (!smoothed) {
            *clear = std::fabs(u - std::floor(u) - 0.5) > 0.02 && std::fabs(v - std::floor(v) - 0.5) > 0.02;
            for (int shift = 0; shift < 32; shift += 8)
                out |= uint32_t(channel(int32_t(std::lround(u)), int32_t(std::lround(v)), shift)) << shift;
            return out;
        }
        *clear = true;
        const int32_t x0 = int32_t(std::floor(u));
        const int32_t y0 = int32_t(std::floor(v));
        const double fx = u - x0;
        const double fy = v - y0;
        for (int shift = 0; shift < 32; shift += 8) {
            const double top = channel(x0, y0, shift) * (1 - fx) + channel(x0 + 1, y0, shift) * fx;
            const double bottom = channel(x0, y0 + 1, shift) * (1 - fx) + channel(x0 + 1, y0 + 1, shift) * fx;
            out |= uint32_t(std::lround(top * (1 - fy) + bottom * fy)) << shift;
        }
        return out;
    }
};

// The largest channel difference between two colours.
inline int32_t channelDistance(uint32_t a, uint32_t b)
{
    int32_t worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int32_t((a >> shift) & 0xff) - int32_t((b >> shift) & 0xff)));
    return worst;
}

} // namespace render::testing
