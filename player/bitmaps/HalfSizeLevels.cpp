// Half-size levels: a chain of 32-bit bitmaps, each half the width and height of the one
// before, built by 2 x 2 averaging from the nearest level (or the root) that has pixels.
// A level's pixels are bitmap-cache memory: freed when the cache asks, rebuilt here when
// the level is next locked.

#include "player/bitmaps/SBitmapCore.h"

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/BitmapDecodeJob.h"
#include "player/bitmaps/BitmapHost.h"

#include "memory/SystemAlloc.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace vello {

namespace {

// Scales up to 8 (three levels below the root) are decoded straight from the root's tag.
constexpr int32_t kDeepestScaledDecode = 3;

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

bool SBitmapCore::allocLevelPixels()
{
    const int32_t locks = m_lockCount;
    const bool made = allocPixels(kArgb32, m_width, m_height, nullptr, true, false);
    m_lockCount = locks;
    if (made && m_lockCount != 0)
        m_bits = m_pixels;
    return made;
}

bool SBitmapCore::reduceRows(const uint8_t* rows, int32_t rowBytes, int32_t format, const uint32_t* colorTable,
                             int32_t levels, int32_t xmin, int32_t xmax, uint8_t* destination, uint8_t* scratch[2],
                             int32_t scratchRowBytes)
{
    for (int32_t step = 1; step <= levels; ++step) {
        const int32_t remaining = levels - step;
        const render::SRECT band{xmin << remaining, ((xmax + 1) << remaining) - 1, 0, (1 << remaining) - 1};
        const bool last = remaining == 0;
        uint8_t* out = last ? destination : scratch[step & 1];
        const int32_t outRowBytes = last ? 0 : scratchRowBytes;
        if (!halveRows(rows, rowBytes, format, out, outRowBytes, band, colorTable))
            return false;
        rows = out;
        rowBytes = outRowBytes;
        format = kArgb32;
        colorTable = nullptr;
    }
    return true;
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

    int32_t levels = 0;
    SBitmapCore* source = nearestSource(&levels);
    if (!source->m_pixels && !source->m_external) {
        // No level above has pixels: the root's tag is decoded straight at this size
        // when that can be done, a deep level building its ancestor three levels up
        // first and halving from there.
        if (levels <= kDeepestScaledDecode) {
            if (decodeScaled(this, source, 1 << levels)) {
                if (m_cacheItem)
                    m_cacheItem->addToCache();
                return;
            }
        } else {
            m_parent->m_parent->m_parent->buildDerived(nullptr);
            source = nearestSource(&levels);
        }
    }

    // Locking the root decodes it when needed.
    source->lockBits(true);
    const int32_t format = source->m_format;
    if (!source->m_bits || (format != kIndexed8 && format != kRgb555 && format != kArgb32)) {
        source->unlockBits();
        return;
    }
    if (!m_pixels) {
        if (!allocLevelPixels()) {
            source->unlockBits();
            return;
        }
        m_hasAlpha = source->m_hasAlpha;
    }

    // Each destination row reduces the 2^levels source rows above it, through the scratch
    // rows of the levels between.
    const int32_t scratchRowBytes = 4 * std::max(source->m_width / 2, 1);
    Scratch scratch(levels > 1 ? 1 << (levels - 1) : 0, scratchRowBytes);
    if (levels > 1 && !scratch.usable()) {
        source->unlockBits();
        return;
    }
    uint8_t* halves[2] = {scratch.half(0), scratch.half(1)};
    const uint32_t* const table = source->m_colorTable ? source->m_colorTable + 1 : nullptr;
    for (int32_t y = area.ymin; y <= area.ymax; ++y) {
        reduceRows(source->m_bits + (static_cast<ptrdiff_t>(y) << levels) * source->m_rowBytes, source->m_rowBytes,
                   format, table, levels, area.xmin, area.xmax, m_pixels + static_cast<ptrdiff_t>(y) * m_rowBytes,
                   halves, scratchRowBytes);
    }
    source->unlockBits();
    if (m_cacheItem)
        m_cacheItem->addToCache();
}

SBitmapCore* SBitmapCore::nearestSource(int32_t* levels)
{
    // The nearest ancestor with pixels, `levels` halvings above this level; the root
    // when none has them.
    SBitmapCore* source = m_parent;
    *levels = 1;
    while (!source->m_pixels && !source->m_external && source->m_parent) {
        source = source->m_parent;
        ++*levels;
    }
    return source;
}

bool SBitmapCore::decodeScaled(SBitmapCore* level, SBitmapCore* root, int32_t scale)
{
    if (scale != 2 && scale != 4 && scale != 8)
        return false;
    BitmapDecodeJob job;
    job.init(level, nullptr, nullptr);
    if (!job.readTagHeader(*root))
        return false;
    const bool hadPixels = level->m_pixels != nullptr;
    switch (job.tagCode) {
    case BitmapDecodeJob::kDefineBitsLossless:
    case BitmapDecodeJob::kDefineBitsLossless2:
        job.decodeLosslessScaled(scale);
        break;
    case BitmapDecodeJob::kDefineBitsJpeg2:
    case BitmapDecodeJob::kDefineBitsJpeg3:
    case BitmapDecodeJob::kDefineBitsJpeg4:
        job.sniffImage();
        if (job.failed || job.imageType != BitmapDecodeJob::kJpeg || !level->allocLevelPixels())
            return false;
        job.decodeJpeg(job.tagEnd, job.deblocking, scale);
        break;
    default:
        // PNG and GIF data, and every other tag, are built from a decoded parent.
        return false;
    }
    if (job.failed && !hadPixels && level->m_pixels) {
        // What a failed decode left is not shown: the level is built from its parent.
        level->freeBits(false);
    }
    return !job.failed && level->m_pixels;
}

void BitmapDecodeJob::decodeLosslessScaled(int32_t scale)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15) != Z_OK) {
        failed = true;
        return;
    }
    LosslessHeader header;
    failed = !readLosslessHeader(&stream, &header) || header.width / scale != bitmap->m_width
             || header.height / scale != bitmap->m_height
             || (header.format != SBitmapCore::kIndexed8 && header.format != SBitmapCore::kRgb555
                 && header.format != SBitmapCore::kArgb32)
             || !bitmap->allocLevelPixels();
    if (failed) {
        inflateEnd(&stream);
        return;
    }
    bitmap->m_hasAlpha = tagCode == kDefineBitsLossless2;

    // `scale` rows of the tag at a time, their byte order fixed, halved log2(scale) times
    // into one row of the level.
    const int32_t rowBytes = SBitmapCore::rowBytesFor(header.format, header.width);
    const int64_t groupBytes = int64_t(rowBytes) * scale;
    const int32_t scratchRowBytes = 4 * std::max(header.width / 2, 1);
    const Gelmo::SystemBlock<uint8_t> group(
        static_cast<uint8_t*>(Gelmo::systemAlloc(static_cast<size_t>(groupBytes), Gelmo::AllocFlags::CanFail)));
    Scratch scratch(scale / 2, scratchRowBytes);
    if (!group || !scratch.usable()) {
        failed = true;
        inflateEnd(&stream);
        return;
    }
    uint8_t* halves[2] = {scratch.half(0), scratch.half(1)};
    int32_t levels = 0;
    while ((1 << levels) < scale)
        ++levels;
    const uint32_t* table = header.format == SBitmapCore::kIndexed8 ? header.table + 1 : nullptr;
    for (int32_t y = 0; y < bitmap->m_height; ++y) {
        stream.next_out = group.get();
        stream.avail_out = static_cast<uInt>(groupBytes);
        int result = Z_OK;
        while (stream.avail_out > 0 && result == Z_OK)
            result = inflate(&stream, Z_NO_FLUSH);
        if (stream.avail_out > 0) {
            failed = true;
            break;
        }
        SBitmapCore::swapRowBytes(group.get(), static_cast<int32_t>(groupBytes), header.format);
        SBitmapCore::reduceRows(group.get(), rowBytes, header.format, table, levels, 0, bitmap->m_width - 1,
                                bitmap->m_pixels + static_cast<ptrdiff_t>(y) * bitmap->m_rowBytes, halves,
                                scratchRowBytes);
    }
    inflateEnd(&stream);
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
