#include "render/software/ChannelTables.h"

#include "render/software/PixelFormats.h"

#include <algorithm>
#include <cstring>

namespace render {

namespace {

using u8x16 = uint8_t __attribute__((vector_size(16)));
using u16x16 = uint16_t __attribute__((vector_size(32)));

void scaleAllBytes(uint32_t weight, uint32_t* row, int32_t count)
{
    // (x x w) >> 8 with w at most 256 stays within a byte and within a 16-bit lane.
    const uint16_t w = uint16_t(weight);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        u8x16 bytes;
        std::memcpy(&bytes, row + i, sizeof bytes);
        const u16x16 lanes = (__builtin_convertvector(bytes, u16x16) * w) >> 8;
        bytes = __builtin_convertvector(lanes, u8x16);
        std::memcpy(row + i, &bytes, sizeof bytes);
    }
    for (; i < count; ++i) {
        uint32_t p = row[i];
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8)
            out |= ((p >> shift & 0xff) * weight >> 8) << shift;
        row[i] = out;
    }
}

void throughTables(const ChannelTables& t, uint32_t* row, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t p = row[i];
        row[i] = uint32_t(t.alpha[p >> 24]) << 24 | uint32_t(t.red[p >> 16 & 0xff]) << 16
            | uint32_t(t.green[p >> 8 & 0xff]) << 8 | t.blue[p & 0xff];
    }
}

void throughTablesPremultiplied(const ChannelTables& t, uint32_t* row, int32_t count)
{
    const auto& reciprocal = lookupTables().alphaReciprocal;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t p = row[i];
        const uint32_t a = p >> 24;
        const uint32_t newAlpha = t.alpha[a];
        if (newAlpha == 0) {
            row[i] = 0;
            continue;
        }
        uint32_t r = p >> 16 & 0xff;
        uint32_t g = p >> 8 & 0xff;
        uint32_t b = p & 0xff;
        if (a != 255) {
            // A colour above its alpha (not premultiplied data) stays within the tables.
            const uint32_t k = reciprocal[a];
            r = std::min<uint32_t>(r * k >> 8, 255);
            g = std::min<uint32_t>(g * k >> 8, 255);
            b = std::min<uint32_t>(b * k >> 8, 255);
        }
        const uint32_t m = newAlpha + 1;
        row[i] = newAlpha << 24 | (t.red[r] * m >> 8) << 16 | (t.green[g] * m >> 8) << 8 | t.blue[b] * m >> 8;
    }
}

} // namespace

void buildChannelTable(int32_t multiplier, int32_t offset, uint8_t* table)
{
    for (int32_t i = 0; i < 256; ++i)
        table[i] = uint8_t(std::clamp((i * multiplier + offset * 256) >> 8, 0, 255));
}

ChannelTables::ChannelTables(const ColorTransform& transform, bool opaque)
{
    const bool colourUntouched = transform.redMultiplier == 256 && transform.greenMultiplier == 256
        && transform.blueMultiplier == 256 && transform.redOffset == 0 && transform.greenOffset == 0
        && transform.blueOffset == 0;
    if (colourUntouched && transform.alphaOffset == 0) {
        mode = Mode::kAlphaOnly;
        weight = uint32_t(std::clamp<int32_t>(transform.alphaMultiplier, 0, 256));
        return;
    }
    buildChannelTable(transform.alphaMultiplier, transform.alphaOffset, alpha.data());
    buildChannelTable(transform.redMultiplier, transform.redOffset, red.data());
    buildChannelTable(transform.greenMultiplier, transform.greenOffset, green.data());
    buildChannelTable(transform.blueMultiplier, transform.blueOffset, blue.data());
    alpha[0] = 0;
    const bool keepsAlpha = transform.alphaMultiplier >= 256 && transform.alphaOffset >= 0;
    mode = keepsAlpha && opaque ? Mode::kDirect : Mode::kPremultiplied;
}

void applyChannelTables(const ChannelTables& tables, uint32_t* row, int32_t count)
{
    switch (tables.mode) {
    case ChannelTables::Mode::kAlphaOnly:
        scaleAllBytes(tables.weight, row, count);
        break;
    case ChannelTables::Mode::kDirect:
        throughTables(tables, row, count);
        break;
    case ChannelTables::Mode::kPremultiplied:
        throughTablesPremultiplied(tables, row, count);
        break;
    }
}

} // namespace render
