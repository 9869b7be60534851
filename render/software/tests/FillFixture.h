// Test stand-ins for what a raster context's owner hands it for fills: a bitmap over
// plain pixels (with optional half-size levels) and a plain ramp cache.
#pragma once

#include "render/software/RBitmapSource.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace render::testing {

class PlainBitmap : public RBitmapSource {
public:
    // A 32-bit premultiplied bitmap.
    PlainBitmap(int32_t width, int32_t height, std::vector<uint32_t> words, bool alpha)
        : m_format(kBitmap32), m_width(width), m_height(height), m_alpha(alpha), m_words(std::move(words))
    {
        m_rowBytes = width * 4;
    }
    // A palette bitmap.
    PlainBitmap(int32_t width, int32_t height, std::vector<uint8_t> indices, std::vector<uint32_t> palette, bool alpha)
        : m_format(kBitmapPalette), m_width(width), m_height(height), m_alpha(alpha), m_bytes(std::move(indices)),
          m_palette(std::move(palette))
    {
        m_rowBytes = width;
    }
    // A 5-5-5 bitmap.
    PlainBitmap(int32_t width, int32_t height, std::vector<uint16_t> halves)
        : m_format(kBitmap555), m_width(width), m_height(height), m_alpha(false), m_halves(std::move(halves))
    {
        m_rowBytes = width * 2;
    }

    bool hasPixels() const override { return m_decoded; }
    bool hasPendingDecode() const override { return m_pendingDecode; }
    int32_t format() const override { return m_format; }
    bool hasAlpha() const override { return m_alpha; }
    void lock() override { ++m_locks; }
    void unlock() override { --m_locks; }
    void ensureDecoded() override
    {
        ++m_decodes;
        if (m_pendingDecode && m_decodeSucceeds)
            m_decoded = true;
        m_pendingDecode = false;
    }
    RBitmapPixels pixels() const override
    {
        RBitmapPixels p;
        p.format = m_format;
        p.width = m_width;
        p.height = m_height;
        p.rowBytes = m_rowBytes;
        p.hasAlpha = m_alpha;
        if (!m_decoded)
            return p;
        if (m_format == kBitmap32)
            p.pixels = reinterpret_cast<const uint8_t*>(m_words.data());
        else if (m_format == kBitmap555)
            p.pixels = reinterpret_cast<const uint8_t*>(m_halves.data());
        else
            p.pixels = m_bytes.data();
        p.palette = m_palette.empty() ? nullptr : m_palette.data();
        return p;
    }
    RBitmapSource* nextLevel() override { return m_next.get(); }
    void touch() override { ++m_touches; }

    // Half-size levels made by averaging 2 x 2 pixels, `count` of them (32-bit only).
    void makeLevels(int32_t count)
    {
        if (count <= 0 || m_width < 2 || m_height < 2)
            return;
        int32_t w = m_width / 2;
        int32_t h = m_height / 2;
        std::vector<uint32_t> half(size_t(w * h));
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                uint32_t sum[4] = {};
                for (int k = 0; k < 4; ++k) {
                    uint32_t p = m_words[size_t((2 * y + k / 2) * m_width + 2 * x + k % 2)];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += (p >> (8 * c)) & 0xff;
                }
                uint32_t out = 0;
                for (int c = 0; c < 4; ++c)
                    out |= (sum[c] / 4) << (8 * c);
                half[size_t(y * w + x)] = out;
            }
        }
        m_next = std::make_unique<PlainBitmap>(w, h, std::move(half), m_alpha);
        m_next->makeLevels(count - 1);
    }
    PlainBitmap* level(int32_t n) { return n == 0 ? this : m_next ? m_next->level(n - 1) : nullptr; }

    int32_t m_format;
    int32_t m_width;
    int32_t m_height;
    int32_t m_rowBytes = 0;
    bool m_alpha;
    bool m_decoded = true;
    bool m_pendingDecode = false;
    bool m_decodeSucceeds = true;
    int m_locks = 0;
    int m_decodes = 0;
    int m_touches = 0;
    std::vector<uint32_t> m_words;
    std::vector<uint8_t> m_bytes;
    std::vector<uint16_t> m_halves;
    std::vector<uint32_t> m_palette;
    std::unique_ptr<PlainBitmap> m_next;
};

// Builds each distinct ramp once and counts what is held.
class PlainRampCache : public GradientRampSource {
public:
    const uint32_t* acquireRamp(const GradientStops& stops, uint8_t flags) override
    {
        ++m_acquired;
        if (m_refuse)
            return nullptr;
        std::vector<uint8_t> key(sizeof stops + 1);
        std::memcpy(key.data(), &stops, sizeof stops);
        key.back() = flags;
        Entry& entry = m_entries[key];
        if (entry.ramp.empty()) {
            entry.ramp.resize(kGradientRampSize);
            buildGradientRamp(entry.ramp.data(), stops, flags);
        }
        ++entry.count;
        ++m_held;
        return entry.ramp.data();
    }
    void releaseRamp(const uint32_t* ramp) override
    {
        for (auto& [key, entry] : m_entries) {
            if (entry.ramp.data() == ramp) {
                --entry.count;
                --m_held;
            }
        }
    }

    struct Entry {
        std::vector<uint32_t> ramp;
        int count = 0;
    };
    std::map<std::vector<uint8_t>, Entry> m_entries;
    int m_acquired = 0;
    int m_held = 0;
    bool m_refuse = false;
};

// Stops from (ratio, 0xAARRGGBB) pairs.
inline GradientStops stopsOf(std::initializer_list<std::pair<uint8_t, uint32_t>> list)
{
    GradientStops stops;
    for (auto [ratio, colour] : list) {
        stops.ratios[stops.count] = ratio;
        stops.colours[stops.count] = colour;
        ++stops.count;
    }
    return stops;
}

// The gradient matrix whose square (-2^22..2^22 on each axis) covers the canvas box of
// centre (cx, cy) and half sizes (hx, hy) pixels, rotated by `angle` radians.
inline MATRIX gradientBox(double cx, double cy, double hx, double hy, double angle = 0)
{
    // Gradient space per canvas pixel, times 2^16, for points given times 256.
    const double k = 4194304.0 * 256.0;
    double cs = std::cos(angle);
    double sn = std::sin(angle);
    MATRIX m;
    m._fixed.a = int32_t(k * cs / hx);
    m._fixed.c = int32_t(k * sn / hx);
    m._fixed.b = int32_t(-k * sn / hy);
    m._fixed.d = int32_t(k * cs / hy);
    // u = (a x256 + c y256) / 2^16 + tx: centred at (cx, cy).
    m.tx = int32_t(-(m._fixed.a * cx + m._fixed.c * cy) * 256.0 / 65536.0);
    m.ty = int32_t(-(m._fixed.b * cx + m._fixed.d * cy) * 256.0 / 65536.0);
    return m;
}

// Canvas pixels to bitmap pixels: the bitmap drawn at (x, y) scaled by `scale` and
// rotated by `angle` about its origin.
inline MATRIX bitmapInverse(double x, double y, double scale, double angle = 0)
{
    double cs = std::cos(angle) / scale;
    double sn = std::sin(angle) / scale;
    MATRIX m;
    // u = cs (px - x) + sn (py - y); v = -sn (px - x) + cs (py - y)
    m._fixed.a = int32_t(std::lround(cs * 65536));
    m._fixed.c = int32_t(std::lround(sn * 65536));
    m._fixed.b = int32_t(std::lround(-sn * 65536));
    m._fixed.d = int32_t(std::lround(cs * 65536));
    m.tx = int32_t(std::lround((-cs * x - sn * y) * 65536));
    m.ty = int32_t(std::lround((sn * x - cs * y) * 65536));
    return m;
}

struct Scene;
// The sun turned by `angle` and scaled about (cx, cy), smoothed and clipped.
void drawSunFill(Scene& scene, double cx, double cy, double scale, double angle);
// A linear and a focal gradient over a size x size canvas.
void drawGradientFills(Scene& scene, double size);

// A 64 x 64 sun like the game's: rings of two oranges under a disc of alpha,
// premultiplied.
PlainBitmap sunBitmap();

// The even-odd polygon through `points` (pixels) as downward edges of `colour` on the
// scene's grid (factor s).
template <typename Scene>
REdge* polygon(Scene& scene, RColor* colour, const std::vector<std::pair<double, double>>& points)
{
    const int32_t s = scene.raster.m_antiAlias;
    REdge* head = nullptr;
    for (size_t i = 0; i < points.size(); ++i) {
        auto [x0, y0] = points[i];
        auto [x1, y1] = points[(i + 1) % points.size()];
        auto gx0 = int32_t(std::lround(x0 * s));
        auto gy0 = int32_t(std::lround(y0 * s));
        auto gx1 = int32_t(std::lround(x1 * s));
        auto gy1 = int32_t(std::lround(y1 * s));
        if (gy0 == gy1)
            continue;
        REdge* e = gy0 < gy1 ? scene.edge(colour, gx0, gy0, gx1, gy1) : scene.edge(colour, gx1, gy1, gx0, gy0);
        e->next = head;
        head = e;
    }
    return head;
}

// The corners of a w x h bitmap drawn by `bitmapInverse(x, y, scale, angle)`.
inline std::vector<std::pair<double, double>> bitmapCorners(double x, double y, double scale, double angle, double w,
                                                            double h)
{
    std::vector<std::pair<double, double>> out;
    for (auto [bx, by] : {std::pair{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}}) {
        out.emplace_back(x + scale * (std::cos(angle) * bx - std::sin(angle) * by),
                         y + scale * (std::sin(angle) * bx + std::cos(angle) * by));
    }
    return out;
}

} // namespace render::testing
