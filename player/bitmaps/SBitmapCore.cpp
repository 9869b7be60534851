#include "player/bitmaps/SBitmapCore.h"

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/BitmapMovie.h"

#include "player/core/HashTable.h"
#include "player/core/SCharacter.h"
#include "player/core/SParserBuffer.h"
#include "render/gpu/GPURenderInterface.h"
#include "render/gpu/GPUTextureRep.h"
#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vello {

namespace {

constexpr int64_t kLargestBuffer = 2147483647;

void unpackArgb(uint32_t word, uint16_t out[4])
{
    out[0] = static_cast<uint16_t>(word & 0xFF);
    out[1] = static_cast<uint16_t>(word >> 8 & 0xFF);
    out[2] = static_cast<uint16_t>(word >> 16 & 0xFF);
    out[3] = static_cast<uint16_t>(word >> 24);
}

// The clamped position's row, or null when the bitmap is not locked.
const uint8_t* clampedRow(SBitmapCore* bitmap, int32_t* x, int32_t y)
{
    if (!bitmap->m_pixels && !bitmap->m_external)
        bitmap->ensureDecoded();
    if (!bitmap->m_bits || bitmap->m_width <= 0 || bitmap->m_height <= 0)
        return nullptr;
    *x = std::clamp(*x, 0, bitmap->m_width - 1);
    y = std::clamp(y, 0, bitmap->m_height - 1);
    return bitmap->m_bits + static_cast<ptrdiff_t>(y) * bitmap->m_rowBytes;
}

void sampleIndexed(SBitmapCore* bitmap, int32_t x, int32_t y, uint16_t out[4])
{
    const uint8_t* row = clampedRow(bitmap, &x, y);
    if (!row || !bitmap->m_colorTable) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    uint32_t index = 0;
    switch (bitmap->m_format) {
    case SBitmapCore::kIndexed1:
        index = row[x / 8] >> (7 - x % 8) & 1;
        break;
    case SBitmapCore::kIndexed2:
        index = row[x / 4] >> (2 * (3 - x % 4)) & 3;
        break;
    case SBitmapCore::kIndexed4:
        index = (x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2]) & 0xF;
        break;
    default:
        index = row[x];
        break;
    }
    unpackArgb(bitmap->m_colorTable[index + 1], out);
}

void sample555(SBitmapCore* bitmap, int32_t x, int32_t y, uint16_t out[4])
{
    const uint8_t* row = clampedRow(bitmap, &x, y);
    if (!row) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    uint16_t word;
    std::memcpy(&word, row + 2 * x, 2);
    out[0] = SBitmapCore::expand5(word & 0x1F);
    out[1] = SBitmapCore::expand5(word >> 5 & 0x1F);
    out[2] = SBitmapCore::expand5(word >> 10 & 0x1F);
    out[3] = 255;
}

void sample32(SBitmapCore* bitmap, int32_t x, int32_t y, uint16_t out[4])
{
    if (bitmap->m_transparentBorder
        && (x <= 0 || y <= 0 || x >= bitmap->m_width - 1 || y >= bitmap->m_height - 1)) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    const uint8_t* row = clampedRow(bitmap, &x, y);
    if (!row) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    uint32_t word;
    std::memcpy(&word, row + 4 * x, 4);
    unpackArgb(word, out);
}

void sampleVideo(SBitmapCore* bitmap, int32_t x, int32_t y, uint16_t out[4])
{
    render::FrameSource* source = bitmap->m_videoSource.get();
    if (!source || bitmap->m_width <= 0 || bitmap->m_height <= 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    unpackArgb(source->fetchPixel(std::clamp(x, 0, bitmap->m_width - 1), std::clamp(y, 0, bitmap->m_height - 1)),
               out);
}

void sampleEmpty(SBitmapCore*, int32_t, int32_t, uint16_t out[4])
{
    out[0] = out[1] = out[2] = 0;
    out[3] = 255;
}

SBitmapCore::Sampler samplerFor(int32_t format)
{
    switch (format) {
    case SBitmapCore::kIndexed1:
    case SBitmapCore::kIndexed2:
    case SBitmapCore::kIndexed4:
    case SBitmapCore::kIndexed8:
        return sampleIndexed;
    case SBitmapCore::kRgb555:
        return sample555;
    case SBitmapCore::kArgb32:
        return sample32;
    case SBitmapCore::kVideo:
        return sampleVideo;
    default:
        return sampleEmpty;
    }
}

CountedPtr<SParserBuffer> emptyRecord()
{
    return CountedPtr<SParserBuffer>::adopt(SParserBuffer::create(nullptr, 0, 0, false, nullptr));
}

} // namespace

SBitmapCore::SBitmapCore()
{
    init();
}

SBitmapCore::~SBitmapCore()
{
    if (m_textureOwner) {
        m_texture->release(m_textureOwner, false);
        m_textureOwner->unregisterTexture(this);
    }
    // Without a player (its heap torn down first) the contents still go; only the memory
    // charge has no one to report to.
    destroyContents();
    if (m_sharedSource)
        releaseSharedSource(m_sharedSource, true);
    freeBits(true);
    m_cacheItem.reset();
    releaseMovieData();
}

void SBitmapCore::init()
{
    m_sampler = sampleEmpty;
    if (!m_movieData)
        m_movieData = emptyRecord();
}

void SBitmapCore::releaseMovieData()
{
    m_movieData.clear();
}

void SBitmapCore::initFromCharacter(SCharacter* character, BitmapMovie* movie)
{
    SParserBuffer* body = movie ? movie->bodyBuffer() : nullptr;
    const uint8_t* tag = character->data;
    const int32_t length = character->hasData() ? character->length : 0;
    if (body && tag && body->data && tag >= body->data && tag + length <= body->data + body->readableEnd()) {
        initFromTag(body, tag, length);
    } else {
        // Bytes outside a movie buffer (tests, wrapped image files) are held by their owner.
        const CountedPtr<SParserBuffer> own = CountedPtr<SParserBuffer>::adopt(
            SParserBuffer::create(tag, length, tag ? static_cast<size_t>(length) : 0, false, nullptr));
        initFromTag(own, tag, length);
    }
    m_character = character;
    m_movie = movie;
}

void SBitmapCore::initFromTag(SParserBuffer* data, const uint8_t* tag, int32_t tagLength)
{
    reset(true);
    m_movieData = data;
    m_tagData = tag;
    m_tagLength = tagLength;
}

void SBitmapCore::freeAll()
{
    freeBits(true);
    m_cacheItem.reset();
}

void SBitmapCore::reset(bool clearSharedSource)
{
    if (clearSharedSource)
        m_sharedSource = nullptr;
    freeAll();
    m_pixels = m_bits = nullptr;
    m_colorTable = nullptr;
    m_format = m_width = m_height = m_rowBytes = m_lockCount = m_sharerCount = 0;
    m_parent = nullptr;
    m_tagData = nullptr;
    m_tagLength = 0;
    m_hasAlpha = m_external = false;
    m_decodeQueued = m_decodeRunning = m_freePending = m_freePendingDerived = m_changePending = false;
    m_noDerived = m_pinned = false;
    m_halfSize = nullptr;
    m_videoSource = nullptr;
    m_sampler = sampleEmpty;
    m_transparentBorder = m_borderChecked = false;
    m_character = nullptr;
    m_movie = nullptr;
    releaseMovieData();
    m_movieData = emptyRecord();
}

SBitmapCore::Sampler SBitmapCore::samplerOf(int32_t format)
{
    return samplerFor(format);
}

int32_t SBitmapCore::bitsPerPixel(int32_t format)
{
    switch (format) {
    case kIndexed1:
        return 1;
    case kIndexed2:
        return 2;
    case kIndexed4:
        return 4;
    case kIndexed8:
        return 8;
    case kRgb555:
        return 16;
    case kArgb32:
    case kVideo:
        return 32;
    default:
        return 0;
    }
}

bool BitmapHost::isValidBitmapSize(int32_t width, int32_t height, int swfVersion)
{
    // At most 16,777,215 pixels: four bytes each stay below 64 MiB.
    constexpr int64_t kMaxArea = 16777215;
    if (width < 0 || height < 0)
        return false;
    if (swfVersion < 10)
        return width <= 2880 && height <= 2880;
    return width < 8192 && height < 8192 && int64_t(width) * int64_t(height) <= kMaxArea;
}

int32_t SBitmapCore::rowBytesFor(int32_t format, int32_t width)
{
    const int64_t w = width;
    int64_t bytes = 0;
    switch (format) {
    case kIndexed1:
        bytes = (w + 31) / 32 * 4;
        break;
    case kIndexed2:
        bytes = (w + 15) / 16 * 4;
        break;
    case kIndexed4:
        bytes = (w + 7) / 8 * 4;
        break;
    case kIndexed8:
        bytes = (w + 3) & ~int64_t(3);
        break;
    case kRgb555:
        bytes = (2 * w + 3) & ~int64_t(3);
        break;
    case kArgb32:
    case kVideo:
        bytes = 4 * w;
        break;
    default:
        return 0;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, kLargestBuffer));
}

bool SBitmapCore::allocPixels(int32_t format, int32_t width, int32_t height, const uint32_t* colorTable, bool align16,
                              bool noDerived)
{
    m_pixels = m_bits = nullptr;
    m_colorTable = nullptr;
    m_lockCount = 0;
    m_hasAlpha = false;
    if (colorTable) {
        const uint32_t count = std::min<uint32_t>(colorTable[0], 256);
        for (uint32_t i = 1; i <= count; ++i)
            if (colorTable[i] >> 24 != 0xFF)
                m_hasAlpha = true;
    }
    m_external = false;
    m_noDerived = noDerived;
    m_format = format;
    m_width = width;
    m_height = height;
    m_sampler = width != 0 && height != 0 ? samplerFor(format) : sampleEmpty;
    m_rowBytes = rowBytesFor(format, width);
    if (align16)
        m_rowBytes = static_cast<int32_t>(std::min<int64_t>((int64_t(m_rowBytes) + 15) & ~int64_t(15), kLargestBuffer));
    if (format == kVideo)
        return true;
    if (width >= kSideLimit || height >= kSideLimit || width < 0 || height < 0)
        return false;
    if (format >= kIndexed1 && format <= kIndexed8) {
        auto* table = static_cast<uint32_t*>(
            Gelmo::systemAlloc(kColorTableWords * sizeof(uint32_t), Gelmo::AllocFlags::Zero | Gelmo::AllocFlags::CanFail));
        if (!table)
            return false;
        if (colorTable) {
            const uint32_t count = std::min<uint32_t>(colorTable[0], 256);
            std::memcpy(table, colorTable, (1 + count) * sizeof(uint32_t));
            table[0] = count;
        }
        m_colorTable = table;
    }
    const int64_t size = int64_t(m_rowBytes) * height;
    if (size < 1 || size > kLargestBuffer)
        return false;
    // Outside data decides the size: a refusal leaves the bitmap empty, never aborts.
    m_pixels = static_cast<uint8_t*>(Gelmo::systemAlloc(static_cast<size_t>(size), Gelmo::AllocFlags::CanFail));
    if (m_pixels)
        notifyModified(0);
    return m_pixels != nullptr;
}

void SBitmapCore::markChanged(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax)
{
    notifyModified(0);
    if (xmax > xmin && ymax > ymin)
        updateDerivedRect(render::SRECT{xmin, xmax - 1, ymin, ymax - 1});
}

void SBitmapCore::notifyModified(int32_t /*flag*/)
{
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        if (m_decodeRunning) {
            m_changePending = true;
            return;
        }
    }
    m_textureStale = true;
    ++m_modifications;
}

void SBitmapCore::lockBits(bool willModify)
{
    if (m_external) {
        notifyModified(0);
        return;
    }
    if (willModify)
        m_borderChecked = false;
    if (m_format == kVideo)
        return;
    ++m_lockCount;
    if (m_lockCount == 1 || !m_bits) {
        notifyModified(0);
        ensureDecoded();
        m_bits = m_pixels;
    }
}

void SBitmapCore::unlockBits()
{
    if (m_external || m_format == kVideo)
        return;
    if (m_lockCount > 0 && --m_lockCount == 0)
        m_bits = nullptr;
}

void SBitmapCore::ensureDecoded()
{
    if (m_external || m_format == kVideo)
        return;
    if (!m_pixels && !m_cacheItem && m_tagData) {
        // The first decode of a library bitmap makes its cache entry.
        decode(m_movie ? m_movie->bitmapHost() : nullptr, m_character, false);
    } else if (!m_pixels && m_cacheItem) {
        m_cacheItem->restore();
    }
    if (!m_pixels && m_cacheItem) {
        {
            Gelmo::CriticalSectionGuard guard(m_lock);
            if (m_decodeQueued)
                m_decodeDone.wait(m_lock, Gelmo::Condition::kForever);
        }
        if (m_cacheItem->m_cache)
            m_cacheItem->m_cache->freeBytes(m_cacheItem->byteSize());
        m_cacheItem->restore();
    }
    if (m_lockCount != 0)
        m_bits = m_pixels;
}

void SBitmapCore::freeBits(bool alsoDerived)
{
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        if (m_decodeRunning) {
            m_freePending = true;
            m_freePendingDerived = alsoDerived;
            return;
        }
    }
    m_videoSource = nullptr;
    Gelmo::systemFree(std::exchange(m_colorTable, nullptr));
    if (m_external)
        return;
    if (m_pixels) {
        if (m_cacheItem)
            m_cacheItem->removeFromCache();
        m_bits = nullptr;
        m_rowBytes = 0;
        Gelmo::systemFree(std::exchange(m_pixels, nullptr));
    }
    if (alsoDerived)
        freeDerived();
}

void SBitmapCore::attachCanvas(render::Canvas* canvas, int32_t width, int32_t height)
{
    // What the bitmap owned goes first: its own pixels, its levels (an external bitmap may
    // have some) and its cache entry, which would otherwise restore pixels it no longer has.
    freeBits(true);
    freeDerived();
    m_cacheItem.reset();
    m_width = width;
    m_height = height;
    m_parent = nullptr;
    m_pixels = nullptr;
    m_sharerCount = 0;
    m_noDerived = true;
    m_external = true;
    m_lockCount = 1;
    m_format = kArgb32;
    if (canvas) {
        // The canvas is locked for the bitmap's life: its pixels stay where they are.
        m_hasAlpha = canvas->format() == render::kFormat32Alpha;
        int32_t stride = 0;
        m_bits = canvas->rowAddress(render::SRECT{}, &stride);
        m_rowBytes = stride;
        m_sampler = sample32;
    } else {
        m_hasAlpha = false;
        m_bits = nullptr;
        m_rowBytes = 0;
        m_sampler = width != 0 && height != 0 ? sample32 : sampleEmpty;
    }
}

void SBitmapCore::releaseSharedSource(SharedSource* record, bool keepSource)
{
    if (--record->count > 0) {
        if (keepSource)
            record->source = nullptr;
        return;
    }
    SBitmapCore* const source = record->source;
    if (source)
        source->m_sharedSource = nullptr;
    delete record;
    if (!keepSource)
        destroyBitmapCore(source);
}

void SBitmapCore::freeDerived()
{
    if (SBitmapCore* level = std::exchange(m_halfSize, nullptr)) {
        level->freeDerived();
        destroyBitmapCore(level);
    }
}

void SBitmapCore::sampleBilinear(int32_t x, int32_t y, uint16_t out[4])
{
    const auto& table = render::lookupTables().bilinearWeights;
    int32_t ix = x >> 16;
    int32_t iy = y >> 16;
    const int32_t fx = x >> 13 & 7;
    const int32_t fy = y >> 13 & 7;
    int32_t w[4] = {table[static_cast<size_t>(fy * 8 + fx)][0], table[static_cast<size_t>(fy * 8 + fx)][1],
                    table[static_cast<size_t>(fy * 8 + fx)][2], table[static_cast<size_t>(fy * 8 + fx)][3]};
    // A missing right column or lower row gives its weight to the present one.
    if (x < 0 || ix >= m_width - 1 || m_width <= 1) {
        w[0] += w[1];
        w[2] += w[3];
        w[1] = w[3] = 0;
    }
    if (y < 0 || iy >= m_height - 1 || m_height <= 1) {
        w[0] += w[2];
        w[1] += w[3];
        w[2] = w[3] = 0;
    }
    if (x < 0)
        ix = 0;
    if (y < 0)
        iy = 0;
    uint32_t sum[4] = {};
    for (int32_t k = 0; k < 4; ++k) {
        if (w[k] == 0)
            continue;
        uint16_t p[4];
        sample(ix + (k & 1), iy + (k >> 1), p);
        for (int32_t c = 0; c < 4; ++c)
            sum[c] += static_cast<uint32_t>(p[c] * w[k]);
    }
    for (int32_t c = 0; c < 4; ++c)
        out[c] = static_cast<uint16_t>(sum[c] / 8);
}

void SBitmapCore::sampleFootprint(int32_t x, int32_t y, uint16_t out[4], const FootprintStep& step)
{
    const int64_t sx = std::max(std::llabs(step.dudx), std::llabs(step.dudy));
    const int64_t sy = std::max(std::llabs(step.dvdx), std::llabs(step.dvdy));
    if ((sx < 65537 && sy < 65537) || (step.edgeExact && m_transparentBorder)) {
        // 8-bit bilinear between the 2 x 2 neighbourhood.
        const uint32_t fu = static_cast<uint32_t>(x >> 8 & 0xFF);
        const uint32_t fv = static_cast<uint32_t>(y >> 8 & 0xFF);
        const int32_t ix = x >> 16;
        const int32_t iy = y >> 16;
        uint16_t p[4][4];
        sample(ix, iy, p[0]);
        sample(ix + 1, iy, p[1]);
        sample(ix, iy + 1, p[2]);
        sample(ix + 1, iy + 1, p[3]);
        const uint32_t w[4] = {(256 - fu) * (256 - fv), fu * (256 - fv), (256 - fu) * fv, fu * fv};
        for (int32_t c = 0; c < 4; ++c) {
            uint32_t sum = 0;
            for (int32_t k = 0; k < 4; ++k)
                sum += p[k][c] * w[k];
            out[c] = static_cast<uint16_t>(sum >> 16);
        }
        return;
    }
    // The device pixel's footprint: whole pixels weigh 256, the edges their coverage.
    const int64_t x0 = x, y0 = y, x1 = x0 + sx, y1 = y0 + sy;
    const bool averaged = m_format == kIndexed8 || m_format == kRgb555 || m_format == kArgb32;
    uint64_t sum[4] = {};
    uint64_t total = 0;
    if (averaged && m_width > 0 && m_height > 0) {
        const auto coverage = [](int64_t start, int64_t end, int64_t cell) -> uint32_t {
            const int64_t from = std::max(start, cell << 16);
            const int64_t to = std::min(end, (cell + 1) << 16);
            return to > from ? static_cast<uint32_t>((to - from) >> 8) : 0;
        };
        for (int64_t row = y0 >> 16; row <= (y1 - 1) >> 16; ++row) {
            const uint32_t wy = coverage(y0, y1, row);
            if (wy == 0)
                continue;
            for (int64_t column = x0 >> 16; column <= (x1 - 1) >> 16; ++column) {
                const uint32_t wx = coverage(x0, x1, column);
                const uint32_t weight = wx * wy / 256;
                if (weight == 0)
                    continue;
                uint16_t p[4];
                sample(static_cast<int32_t>(std::clamp<int64_t>(column, 0, m_width - 1)),
                       static_cast<int32_t>(std::clamp<int64_t>(row, 0, m_height - 1)), p);
                for (int32_t c = 0; c < 4; ++c)
                    sum[c] += uint64_t(p[c]) * weight;
                total += weight;
            }
        }
    }
    if (total == 0) {
        sample(x >> 16, y >> 16, out);
        return;
    }
    for (int32_t c = 0; c < 4; ++c)
        out[c] = static_cast<uint16_t>(sum[c] / total);
}

void SBitmapCore::checkTransparentBorder()
{
    if (m_borderChecked)
        return;
    m_transparentBorder = false;
    if (m_format != kArgb32 || int64_t(m_width) * m_height > kBorderCheckPixels)
        return;
    lockBits(true);
    if (m_bits && m_width > 0 && m_height > 0) {
        const auto alpha = [this](int32_t px, int32_t py) {
            return m_bits[static_cast<ptrdiff_t>(py) * m_rowBytes + 4 * px + 3];
        };
        bool clear = true;
        for (int32_t px = 0; px < m_width && clear; ++px)
            clear = alpha(px, 0) == 0 && alpha(px, m_height - 1) == 0;
        for (int32_t py = 0; py < m_height && clear; ++py)
            clear = alpha(0, py) == 0 && alpha(m_width - 1, py) == 0;
        m_transparentBorder = clear;
        m_borderChecked = true;
    }
    unlockBits();
}

void SBitmapCore::swapRowBytes(uint8_t* row, int32_t byteCount, int32_t format)
{
    // Sixteen bytes at a time as four or eight lanes of shifts and masks, which need
    // nothing beyond SSE2; the tail one value at a time.
    using u32x4 = uint32_t __attribute__((vector_size(16)));
    using u16x8 = uint16_t __attribute__((vector_size(16)));
    int32_t i = 0;
    if (format == kRgb555) {
        for (; i + 16 <= byteCount; i += 16) {
            u16x8 v;
            std::memcpy(&v, row + i, 16);
            v = static_cast<u16x8>(v << 8 | v >> 8);
            std::memcpy(row + i, &v, 16);
        }
        for (; i + 1 < byteCount; i += 2) {
            uint16_t value;
            std::memcpy(&value, row + i, 2);
            value = __builtin_bswap16(value);
            std::memcpy(row + i, &value, 2);
        }
    } else if (format == kArgb32) {
        for (; i + 16 <= byteCount; i += 16) {
            u32x4 v;
            std::memcpy(&v, row + i, 16);
            v = v << 24 | (v & 0xFF00) << 8 | (v >> 8 & 0xFF00) | v >> 24;
            std::memcpy(row + i, &v, 16);
        }
        for (; i + 3 < byteCount; i += 4) {
            uint32_t value;
            std::memcpy(&value, row + i, 4);
            value = __builtin_bswap32(value);
            std::memcpy(row + i, &value, 4);
        }
    }
}

uint16_t SBitmapCore::tagCode() const
{
    if (!tagHoldsHeader())
        return 0;
    return static_cast<uint16_t>((m_tagData[0] | m_tagData[1] << 8) >> 6);
}

bool SBitmapCore::tagHoldsHeader() const
{
    if (!m_tagData || m_tagLength < 4)
        return false;
    const int32_t header = (m_tagData[0] & 0x3f) == 0x3f ? 6 : 2;
    return m_tagLength >= header + 2;
}

uint16_t SBitmapCore::characterId() const
{
    if (!tagHoldsHeader())
        return 0;
    const int32_t header = (m_tagData[0] & 0x3f) == 0x3f ? 6 : 2;
    return static_cast<uint16_t>(m_tagData[header] | m_tagData[header + 1] << 8);
}

bool SBitmapCore::hasPendingDecode() const
{
    return !m_external && !m_pixels && m_format != kVideo && tagHoldsHeader();
}

render::RBitmapPixels SBitmapCore::pixels() const
{
    render::RBitmapPixels out;
    out.pixels = m_bits;
    out.rowBytes = m_rowBytes;
    out.format = m_format;
    out.width = m_width;
    out.height = m_height;
    out.palette = m_colorTable ? m_colorTable + 1 : nullptr;
    out.hasAlpha = m_hasAlpha;
    out.frames = m_videoSource.get();
    return out;
}

void SBitmapCore::touch()
{
    if (m_cacheItem && m_cacheItem->m_cache)
        m_cacheItem->m_cache->touch(m_cacheItem.get());
}

SBitmapCore* createBitmapCore()
{
    void* block = Gelmo::systemAlloc(sizeof(SBitmapCore), Gelmo::AllocFlags::Zero);
    return new (block) SBitmapCore;
}

void destroyBitmapCore(SBitmapCore* core)
{
    if (!core)
        return;
    core->~SBitmapCore();
    Gelmo::systemFree(core);
}

} // namespace vello
