#include "render/software/PixelSpans.h"

#include "render/software/PixelFormats.h"

#include <algorithm>

namespace render {

namespace {

inline uint32_t channel(uint32_t v, int shift)
{
    return (v >> shift) & 0xff;
}

inline uint8_t ditherAt(int32_t x, int32_t y)
{
    return ditherMatrix[y & 3][x & 3];
}

inline uint16_t pack555Dithered(uint32_t b, uint32_t g, uint32_t r, uint32_t d)
{
    return uint16_t(red555Table[(r + d) >> 3] | green555Table[(g + d) >> 3] | blue5Table[(b + d) >> 3]);
}

// The 5-6-5 packing of channels with their dither already added.
inline uint16_t pack565Saturating(uint32_t b, uint32_t g, uint32_t r)
{
    uint32_t red = r <= 254 ? (r & 0xf8) << 8 : 0xf800;
    uint32_t green = g <= 254 ? (g & 0xfc) << 3 : 0x7e0;
    uint32_t blue = b <= 254 ? b >> 3 : 31;
    return uint16_t(red | green | blue);
}

inline uint16_t argbTo555Dithered(uint32_t argb, uint32_t d)
{
    return pack555Dithered(channel(argb, 0), channel(argb, 8), channel(argb, 16), d);
}

inline uint16_t argbTo565Dithered(uint32_t argb, uint32_t d)
{
    return pack565Saturating(channel(argb, 0) + d, channel(argb, 8) + d / 2, channel(argb, 16) + d);
}

// Green of a 5-6-5 pixel widened to 8 bits: the low bits set unless it is 0.
inline uint32_t expandGreen6(uint32_t g6)
{
    return g6 ? (g6 << 2) | 3 : 0;
}

// Runs a 32-bit source row into a 16-bit destination row, pixel i dithered by column
// x + i of row y; `pixel` gets the source, the pixel already there and the dither.
template <typename PixelFn>
void ditherSpan(void* destination, const void* source, int32_t count, int32_t x, int32_t y, PixelFn pixel)
{
    auto* d = static_cast<uint16_t*>(destination);
    const auto* s = static_cast<const uint32_t*>(source);
    for (int32_t i = 0; i < count; ++i)
        d[i] = pixel(s[i], d[i], ditherAt(x + i, y));
}

} // namespace

uint32_t scaleArgb(uint32_t argb, uint32_t factor)
{
    factor &= 0xff;
    if (factor == 0)
        return 0;
    if (factor == 255)
        return argb;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t t = channel(argb, shift) * factor;
        out |= ((t + 128 + ((t + 127) >> 8)) >> 8) << shift;
    }
    return out;
}

uint32_t unpremultiplyArgb(uint32_t argb)
{
    uint32_t alpha = argb >> 24;
    if (argb == 0 || alpha == 255)
        return argb;
    uint32_t k = lookupTables().alphaReciprocal[alpha];
    auto un = [k](uint32_t c) { return std::min<uint32_t>(255, (c * k + 127) >> 8); };
    return alpha << 24 | un(channel(argb, 16)) << 16 | un(channel(argb, 8)) << 8 | un(channel(argb, 0));
}

void spanApplyAlphaMask(void* destination, const void* mask, int32_t count)
{
    auto* d = static_cast<uint32_t*>(destination);
    const auto* m = static_cast<const uint32_t*>(mask);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t a = m[i] >> 24;
        if (a == 255)
            continue;
        uint32_t out = 0;
        if (a != 0) {
            for (int shift = 0; shift < 32; shift += 8)
                out |= (channel(d[i], shift) * a >> 8) << shift;
        }
        d[i] = out;
    }
}

void span565To555(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint16_t*>(destination);
    const auto* s = static_cast<const uint16_t*>(source);
    for (int32_t i = 0; i < count; ++i)
        d[i] = uint16_t(((s[i] >> 1) & 0x7fe0) | (s[i] & 0x1f));
}

void span555To565(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint16_t*>(destination);
    const auto* s = static_cast<const uint16_t*>(source);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t v = s[i];
        d[i] = uint16_t(((v << 1) & 0xffc0) | ((v >> 4) & 0x20) | (v & 0x1f));
    }
}

void spanArgbTo24Blend(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint32_t*>(source);
    for (int32_t i = 0; i < count; ++i, d += 3) {
        uint32_t a = s[i] >> 24;
        if (a == 0)
            continue;
        uint32_t k = 256 - a;
        for (int c = 0; c < 3; ++c)
            d[c] = uint8_t(a == 255 ? channel(s[i], 8 * c) : channel(s[i], 8 * c) + (d[c] * k >> 8));
    }
}

void spanArgbTo24(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint32_t*>(source);
    for (int32_t i = 0; i < count; ++i, d += 3) {
        d[0] = uint8_t(s[i]);
        d[1] = uint8_t(s[i] >> 8);
        d[2] = uint8_t(s[i] >> 16);
    }
}

void spanForceOpaque(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint32_t*>(destination);
    const auto* s = static_cast<const uint32_t*>(source);
    for (int32_t i = 0; i < count; ++i)
        d[i] = s[i] | 0xff000000u;
}

void spanArgbBlend(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint32_t*>(destination);
    const auto* s = static_cast<const uint32_t*>(source);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t a = s[i] >> 24;
        if (a == 255) {
            d[i] = s[i];
        } else if (a != 0) {
            uint32_t k = 256 - a;
            uint32_t redBlue = ((d[i] & 0x00ff00ff) * k >> 8) & 0x00ff00ff;
            uint32_t alphaGreen = ((d[i] >> 8) & 0x00ff00ff) * k & 0xff00ff00;
            d[i] = s[i] + (redBlue | alphaGreen);
        }
    }
}

void span555ToArgb(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint32_t*>(destination);
    const auto* s = static_cast<const uint16_t*>(source);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t v = s[i];
        d[i] = 0xff000000u | uint32_t(expand5To8[(v >> 10) & 31]) << 16 | uint32_t(expand5To8[(v >> 5) & 31]) << 8 |
               expand5To8[v & 31];
    }
}

void span565ToArgb(void* destination, const void* source, int32_t count)
{
    auto* d = static_cast<uint32_t*>(destination);
    const auto* s = static_cast<const uint16_t*>(source);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t v = s[i];
        d[i] = 0xff000000u | uint32_t(expand5To8[v >> 11]) << 16 | expandGreen6((v >> 5) & 63) << 8 |
               expand5To8[v & 31];
    }
}

void spanArgbTo555Dither(void* destination, const void* source, int32_t count, int32_t x, int32_t y)
{
    ditherSpan(destination, source, count, x, y,
               [](uint32_t s, uint16_t, uint32_t dither) { return argbTo555Dithered(s, dither); });
}

void spanArgbTo555DitherBlend(void* destination, const void* source, int32_t count, int32_t x, int32_t y)
{
    ditherSpan(destination, source, count, x, y, [](uint32_t s, uint16_t existing, uint32_t dither) {
        uint32_t a = s >> 24;
        if (a == 255)
            return argbTo555Dithered(s, dither);
        if (a == 0)
            return existing;
        uint32_t k = 256 - a;
        auto mix = [&](int sourceShift, int fieldShift) {
            return std::min<uint32_t>(channel(s, sourceShift) + (expand5To8[(existing >> fieldShift) & 31] * k >> 8), 255);
        };
        return pack555Dithered(mix(0, 0), mix(8, 5), mix(16, 10), dither);
    });
}

void spanArgbTo565Dither(void* destination, const void* source, int32_t count, int32_t x, int32_t y)
{
    ditherSpan(destination, source, count, x, y,
               [](uint32_t s, uint16_t, uint32_t dither) { return argbTo565Dithered(s, dither); });
}

void spanArgbTo565DitherBlend(void* destination, const void* source, int32_t count, int32_t x, int32_t y)
{
    ditherSpan(destination, source, count, x, y, [](uint32_t s, uint16_t existing, uint32_t dither) {
        uint32_t a = s >> 24;
        if (a == 255)
            return argbTo565Dithered(s, dither);
        if (a == 0)
            return existing;
        uint32_t k = 256 - a;
        uint32_t red = channel(s, 16) + dither + (expand5To8[existing >> 11] * k >> 8);
        uint32_t blue = channel(s, 0) + dither + (expand5To8[existing & 31] * k >> 8);
        uint32_t green = channel(s, 8) + dither / 2 + (expandGreen6((existing >> 5) & 63) * k >> 8);
        return pack565Saturating(blue, green, red);
    });
}

void surfaceDescInit(PixelView* view)
{
    *view = PixelView{};
    view->format = PixelView::kNoFormat;
}

int32_t bytesPerPixelOfFormat(int32_t format)
{
    switch (format) {
    case 3:
        return 1;
    case 4:
    case 5:
        return 2;
    case 6:
        return 3;
    case 7:
    case 8:
        return 4;
    default:
        return 0;
    }
}

} // namespace render
