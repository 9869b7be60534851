// Half-size levels: a chain of 32-bit bitmaps, each half the width and height of the one
// before, built by 2 x 2 averaging from the nearest level (or the root) that has pixels.
// A level's pixels are bitmap-cache memory: freed when the cache asks, rebuilt here when
// the level is next locked.

#include "player/bitmaps/SBitmapCore.h"

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/BitmapHost.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace vello {

namespace {

// Pixel `x` of a row as 0xAARRGGBB.
uint32_t pixelWord(const uint8_t* row, int32_t x, int32_t format, const uint32_t* colorTable)
{
    switch (format) {
    case SBitmapCore::kIndexed8:
        return colorTable ? colorTable[row[x]] : 0;
    case SBitmapCore::kRgb555: {
        uint16_t v;
        std::memcpy(&v, row + 2 * static_cast<ptrdiff_t>(x), 2);
        return 0xFF000000u | uint32_t(SBitmapCore::expand5(v >> 10 & 0x1F)) << 16 |
               uint32_t(SBitmapCore::expand5(v >> 5 & 0x1F)) << 8 | SBitmapCore::expand5(v & 0x1F);
    }
    default: {
        uint32_t v;
        std::memcpy(&v, row + 4 * static_cast<ptrdiff_t>(x), 4);
        return v;
    }
    }
}

// The scratch rows of a reduction over more than one level: two halves used in turn.
class Scratch {
public:
    Scratch(int32_t rows, int32_t rowBytes) : m_half(static_cast<size_t>(rows) * static_cast<size_t>(rowBytes))
    {
        if (rows > 0)
            m_block = static_cast<uint8_t*>(Gelmo::systemAlloc(2 * m_half, Gelmo::AllocFlags::CanFail));
    }
    ~Scratch() { Gelmo::systemFree(m_block); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    uint8_t* half(int32_t which) const { return m_block + (which & 1) * m_half; }
    bool usable() const { return m_block != nullptr; }

private:
    size_t m_half;
    uint8_t* m_block = nullptr;
};

} // namespace

bool SBitmapCore::halveRows(const uint8_t* source, int32_t sourceRowBytes, int32_t sourceFormat, uint8_t* destination,
                            int32_t destinationRowBytes, const render::SRECT& rect, const uint32_t* colorTable)
{
    if (sourceFormat != kIndexed8 && sourceFormat != kRgb555 && sourceFormat != kArgb32)
        return false;
    for (int32_t y = rect.ymin; y <= rect.ymax; ++y) {
        const ptrdiff_t band = y - rect.ymin;
        const uint8_t* top = source + 2 * band * sourceRowBytes;
        const uint8_t* bottom = top + sourceRowBytes;
        uint8_t* out = destination + band * destinationRowBytes;
        for (int32_t x = rect.xmin; x <= rect.xmax; ++x) {
            const uint32_t quad[4] = {
                pixelWord(top, 2 * x, sourceFormat, colorTable), pixelWord(top, 2 * x + 1, sourceFormat, colorTable),
                pixelWord(bottom, 2 * x, sourceFormat, colorTable),
                pixelWord(bottom, 2 * x + 1, sourceFormat, colorTable)};
            uint32_t word = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 0;
                for (uint32_t p : quad)
                    sum += p >> shift & 0xFF;
                word |= (sum / 4) << shift;
            }
            std::memcpy(out + 4 * static_cast<ptrdiff_t>(x), &word, 4);
        }
    }
    return true;
}

SBitmapCore* SBitmapCore::getHalfSize(BitmapHost* player)
{
    if (m_noDerived)
        return nullptr;
    if (m_halfSize)
        return m_halfSize;
    if (m_width < 2 || m_height < 2 || (m_width & 1) || (m_height & 1))
        return nullptr;
    SBitmapCore* level = createBitmapCore();
    level->m_format = kArgb32;
    level->m_width = m_width / 2;
    level->m_height = m_height / 2;
    level->m_sampler = samplerOf(kArgb32);
    level->m_parent = this;
    level->m_rowBytes = 4 * level->m_width;
    level->m_hasAlpha = m_hasAlpha;
    level->m_transparentBorder = m_transparentBorder;
    level->m_borderChecked = m_borderChecked;
    level->m_cacheItem = std::make_unique<MipMapCacheItem>(player ? &player->render().bitmapStoreCache() : nullptr, level);
    m_halfSize = level;
    return level;
}

void SBitmapCore::buildDerived(const render::SRECT* rect)
{
    render::SRECT area{0, m_width - 1, 0, m_height - 1};
    if (rect) {
        area.xmin = std::max(area.xmin, rect->xmin);
        area.xmax = std::min(area.xmax, rect->xmax);
        area.ymin = std::max(area.ymin, rect->ymin);
        area.ymax = std::min(area.ymax, rect->ymax);
    }
    if (!m_parent || area.xmin > area.xmax || area.ymin > area.ymax)
        return;

    // The nearest ancestor with pixels, `levels` halvings above this level; the root
    // when none has them (locking it decodes it).
    SBitmapCore* source = m_parent;
    int32_t levels = 1;
    while (!source->m_pixels && !source->m_external && source->m_parent) {
        source = source->m_parent;
        ++levels;
    }
    source->lockBits(true);
    const int32_t format = source->m_format;
    if (!source->m_bits || (format != kIndexed8 && format != kRgb555 && format != kArgb32)) {
        source->unlockBits();
        return;
    }
    if (!m_pixels) {
        const int32_t locks = m_lockCount;
        const bool made = allocPixels(kArgb32, m_width, m_height, nullptr, true, false);
        m_lockCount = locks;
        if (!made) {
            source->unlockBits();
            return;
        }
        m_hasAlpha = source->m_hasAlpha;
        if (m_lockCount != 0)
            m_bits = m_pixels;
    }

    // Each destination row reduces the 2^levels source rows above it, through the scratch
    // rows of the levels between.
    const int32_t between = (1 << (levels - 1)) - 1;
    Scratch scratch(between > 0 ? 1 << (levels - 1) : 0, 4 * std::max(source->m_width / 2, 1));
    if (between > 0 && !scratch.usable()) {
        source->unlockBits();
        return;
    }
    const uint32_t* const table = source->m_colorTable ? source->m_colorTable + 1 : nullptr;
    const int32_t scratchRowBytes = 4 * std::max(source->m_width / 2, 1);
    for (int32_t y = area.ymin; y <= area.ymax; ++y) {
        const uint8_t* rows = source->m_bits + (static_cast<ptrdiff_t>(y) << levels) * source->m_rowBytes;
        int32_t rowBytes = source->m_rowBytes;
        int32_t rowFormat = format;
        const uint32_t* rowTable = table;
        for (int32_t step = 1; step <= levels; ++step) {
            const int32_t remaining = levels - step;
            const render::SRECT band{area.xmin << remaining, ((area.xmax + 1) << remaining) - 1, 0,
                                     (1 << remaining) - 1};
            const bool last = remaining == 0;
            uint8_t* out = last ? m_pixels + static_cast<ptrdiff_t>(y) * m_rowBytes : scratch.half(step);
            const int32_t outRowBytes = last ? m_rowBytes : scratchRowBytes;
            halveRows(rows, rowBytes, rowFormat, out, outRowBytes, band, rowTable);
            rows = out;
            rowBytes = outRowBytes;
            rowFormat = kArgb32;
            rowTable = nullptr;
        }
    }
    source->unlockBits();
    if (m_cacheItem)
        m_cacheItem->addToCache();
}

void SBitmapCore::updateDerivedRect(const render::SRECT& rect)
{
    render::SRECT area = rect;
    for (SBitmapCore* level = m_halfSize; level; level = level->m_halfSize) {
        area.xmin /= 2;
        area.xmax /= 2;
        area.ymin /= 2;
        area.ymax /= 2;
        if (level->m_pixels)
            level->buildDerived(&area);
    }
}

} // namespace vello
