#include "player/bitmaps/BitmapDecodeJob.h"

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/BitmapMovie.h"
#include "player/bitmaps/JpegDecoder.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"

#include "platform/Assert.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vello {

namespace {

enum TagCode : int32_t {
    kDefineBits = 6,
    kDefineBitsLossless = 20,
    kDefineBitsJpeg2 = 21,
    kDefineBitsJpeg3 = 35,
    kDefineBitsLossless2 = 36,
    kDefineBitsJpeg4 = 90,
};

// Tag headers are read against this many bytes at most.
constexpr int64_t kTagLimit = 0x1FFFFFFF;
constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The bytes from the reader's position, when `count` of them lie inside its range.
const uint8_t* bytesAt(const SParser& reader, int32_t count)
{
    const SParserBuffer* buffer = reader.buffer();
    if (!buffer || !buffer->data || reader.pos() < 0
        || int64_t(reader.pos()) + count > std::min<int64_t>(reader.tagEnd(), buffer->readableEnd()))
        return nullptr;
    return buffer->data + reader.pos();
}

} // namespace

void BitmapDecodeJob::init(SBitmapCore* target, BitmapHost* owner, BitmapMovie* movie)
{
    bitmap = target;
    player = owner;
    scriptPlayer = movie;
    jpegLength = tagEnd = tagCode = 0;
    headerOnly = false;
    deblocking = 0;
    retry = failed = false;
    imageType = kNone;
}

void BitmapDecodeJob::begin(bool onlyHeader)
{
    {
        // A barrier against a decode still running elsewhere.
        Gelmo::CriticalSectionGuard guard(bitmap->m_lock);
    }
    headerOnly = onlyHeader;
    if (!bitmap->m_cacheItem) {
        bitmap->m_cacheItem = std::make_unique<SBitmapCoreCacheItem>(player, player ? &player->render().bitmapStoreCache() : nullptr, bitmap);
    } else if (!headerOnly && bitmap->m_cacheItem->m_cache) {
        bitmap->m_cacheItem->m_cache->touch(bitmap->m_cacheItem.get());
    }
    if (bitmap->m_external || bitmap->m_pixels)
        return;
    bitmap->freeBits(false);

    reader.attach(bitmap->m_tagData, 0, bitmap->m_tagLength, bitmap->m_tagData ? size_t(bitmap->m_tagLength) : 0);
    const int32_t code = reader.getTag(kTagLimit);
    if (code < 0) {
        // A header that does not fit its own range cannot be read; a malformed one asks
        // for a redraw once the movie may have mended it.
        failed = true;
        retry = code == -2;
        return;
    }
    tagCode = code;
    reader.getWord();
    switch (code) {
    case kDefineBits:
        decodeDefineBits();
        break;
    case kDefineBitsLossless:
    case kDefineBitsLossless2:
        imageType = kLossless;
        break;
    case kDefineBitsJpeg2:
    case kDefineBitsJpeg3:
    case kDefineBitsJpeg4:
        sniffImage();
        break;
    default:
        break;
    }
}

void BitmapDecodeJob::sniffImage()
{
    tagEnd = reader.tagEnd();
    const bool withAlpha = tagCode == kDefineBitsJpeg3 || tagCode == kDefineBitsJpeg4;
    const uint32_t offset = withAlpha ? reader.getTagField(4) : 0;
    deblocking = 0;
    if (tagCode == kDefineBitsJpeg4)
        deblocking = static_cast<uint16_t>(reader.getTagField(2));
    if (reader.readPastEnd()) {
        failed = true;
        return;
    }
    if (withAlpha) {
        // The offset counts the image data, which starts after the deblocking parameter.
        if (int64_t(reader.pos()) + offset > tagEnd) {
            failed = true;
            return;
        }
        reader.setTagEnd(reader.pos() + static_cast<int32_t>(offset));
    }
    jpegLength = reader.tagEnd() - reader.pos();
    if (const uint8_t* p = bytesAt(reader, 8); p && std::memcmp(p, kPngSignature, 8) == 0)
        imageType = kPng;
    else if (const uint8_t* g = bytesAt(reader, 6); g && (std::memcmp(g, "GIF87a", 6) == 0 || std::memcmp(g, "GIF89a", 6) == 0))
        imageType = kGif;
    else
        imageType = kJpeg;
}

void BitmapDecodeJob::run()
{
    if (failed)
        return;
    switch (imageType) {
    case kGif:
        decodeGif();
        break;
    case kPng:
        decodePng();
        break;
    case kJpeg:
        decodeJpeg(tagEnd, deblocking);
        break;
    case kLossless:
        decodeLossless();
        break;
    default:
        break;
    }
}

void BitmapDecodeJob::finish()
{
    {
        Gelmo::CriticalSectionGuard guard(bitmap->m_lock);
        if (bitmap->m_changePending) {
            bitmap->m_changePending = false;
            bitmap->notifyModified(0);
        }
        if (bitmap->m_freePending) {
            bitmap->m_freePending = false;
            bitmap->freeBits(bitmap->m_freePendingDerived);
        }
    }
    if (retry && player)
        player->render().markFontsChanged();
    if (!failed && (bitmap->m_external || bitmap->m_pixels) && bitmap->m_cacheItem)
        bitmap->m_cacheItem->addToCache();
}

void BitmapDecodeJob::decodePng()
{
    // STAND-IN for a PNG decoder: the decode fails.
    failed = true;
}

void BitmapDecodeJob::decodeGif()
{
    // STAND-IN for a GIF decoder: the decode fails.
    failed = true;
}

void BitmapDecodeJob::decodeDefineBits()
{
    if (!scriptPlayer) {
        failed = true;
        return;
    }
    JpegDecoder* shared = scriptPlayer->sharedJpegTables();
    if (!shared)
        return;
    // It cannot be decoded again without the movie's tables.
    bitmap->m_pinned = true;
    shared->setReader(reader);
    bool again = false;
    shared->decode(bitmap, &again, 0, 1);
    shared->m_reader = nullptr;
}

void BitmapDecodeJob::decodeJpeg(int32_t end, uint16_t deblockingParameter)
{
    JpegDecoder* decoder = createJpegDecoder();
    bool again = false;
    const int32_t imageEnd = reader.tagEnd();
    const bool alphaFollows = tagCode == kDefineBitsJpeg3 || (tagCode == kDefineBitsJpeg4 && imageEnd < end);
    if (!decoder->open(reader, &again)) {
        failed = true;
        retry = again;
        destroyJpegDecoder(decoder);
        return;
    }
    if (headerOnly) {
        decoder->readHeaderInto(bitmap);
        bitmap->m_hasAlpha = alphaFollows;
        destroyJpegDecoder(decoder);
        return;
    }
    if (!decoder->decode(bitmap, &again, deblockingParameter, 1)) {
        failed = true;
        retry = again;
        destroyJpegDecoder(decoder);
        return;
    }
    destroyJpegDecoder(decoder);
    reader.setTagEnd(end);
    if (!alphaFollows)
        return;

    // The alpha plane follows the image data the offset field delimited.
    bitmap->m_hasAlpha = true;
    const SParserBuffer* buffer = reader.buffer();
    const int64_t available = std::min<int64_t>(end, buffer ? buffer->readableEnd() : 0) - imageEnd;
    if (available <= 0 || !bitmap->m_pixels)
        return;
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(buffer->data + imageEnd);
    stream.avail_in = static_cast<uInt>(available);
    if (inflateInit2(&stream, 15) != Z_OK)
        return;
    bitmap->lockBits(true);
    const int64_t total = int64_t(bitmap->m_width) * bitmap->m_height;
    int64_t done = 0;
    uint8_t chunk[2048];
    while (done < total && bitmap->m_bits) {
        stream.next_out = chunk;
        stream.avail_out = static_cast<uInt>(std::min<int64_t>(sizeof chunk, total - done));
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            break;
        const size_t produced = static_cast<size_t>(stream.next_out - chunk);
        for (size_t i = 0; i < produced; ++i, ++done) {
            const int32_t row = static_cast<int32_t>(done / bitmap->m_width);
            const int32_t column = static_cast<int32_t>(done % bitmap->m_width);
            uint8_t* pixel = bitmap->m_bits + static_cast<ptrdiff_t>(row) * bitmap->m_rowBytes + 4 * column;
            const uint8_t a = chunk[i];
            // Colours are taken as premultiplied already: clamped, not multiplied.
            pixel[0] = std::min(pixel[0], a);
            pixel[1] = std::min(pixel[1], a);
            pixel[2] = std::min(pixel[2], a);
            pixel[3] = a;
        }
        if (result == Z_STREAM_END || produced == 0)
            break;
    }
    bitmap->unlockBits();
    inflateEnd(&stream);
}

void BitmapDecodeJob::decodeLossless()
{
    z_stream stream{};
    if (inflateInit2(&stream, 15) != Z_OK) {
        failed = true;
        return;
    }
    const bool withAlpha = tagCode == kDefineBitsLossless2;
    const int32_t format = reader.getByte();
    const int32_t width = reader.getWord();
    const int32_t height = reader.getWord();
    if (headerOnly) {
        bitmap->m_format = format;
        bitmap->m_width = width;
        bitmap->m_height = height;
        bitmap->m_hasAlpha = withAlpha;
        inflateEnd(&stream);
        return;
    }
    const int32_t colours = format < SBitmapCore::kRgb555 ? reader.getByte() + 1 : 0;
    const SParserBuffer* buffer = reader.buffer();
    const int64_t end = std::min<int64_t>(reader.tagEnd(), buffer ? buffer->readableEnd() : 0);
    if (buffer && buffer->data && reader.pos() >= 0 && reader.pos() < end) {
        stream.next_in = const_cast<Bytef*>(buffer->data + reader.pos());
        stream.avail_in = static_cast<uInt>(end - reader.pos());
    }

    uint32_t table[SBitmapCore::kColorTableWords] = {};
    if (format < SBitmapCore::kRgb555) {
        table[0] = static_cast<uint32_t>(colours);
        const uInt entryBytes = withAlpha ? 4 : 3;
        for (int32_t i = 0; i < colours; ++i) {
            uint8_t rgba[4] = {0, 0, 0, 255};
            stream.next_out = rgba;
            stream.avail_out = entryBytes;
            int result = Z_OK;
            while (stream.avail_out > 0 && result == Z_OK)
                result = inflate(&stream, Z_NO_FLUSH);
            if (stream.avail_out > 0 || (result != Z_OK && result != Z_STREAM_END)) {
                failed = true;
                inflateEnd(&stream);
                return;
            }
            // Kept as stored: a DefineBitsLossless2 entry is not premultiplied.
            table[i + 1] = uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
        }
    }
    bitmap->allocPixels(format, width, height, format < SBitmapCore::kRgb555 ? table : nullptr, false, false);
    bitmap->m_hasAlpha = withAlpha;
    if (bitmap->m_external || bitmap->m_pixels) {
        bitmap->lockBits(true);
        if (bitmap->m_bits)
            inflateRows(&stream, format);
        bitmap->unlockBits();
    }
    inflateEnd(&stream);
}

void BitmapDecodeJob::inflateRows(z_stream* stream, int32_t format)
{
    // The rows lie back to back exactly as the tag stores them, so the stream inflates
    // straight into them, a band at a time; each band's byte order is fixed while it is
    // still in the cache. A stream that ends early leaves the rows after it unwritten; a
    // damaged one keeps the whole rows before the damage.
    constexpr int64_t kBandBytes = 256 * 1024;
    const int64_t rowBytes = bitmap->m_rowBytes;
    if (rowBytes <= 0)
        return;
    const int64_t bandRows = std::max<int64_t>(1, kBandBytes / rowBytes);
    for (int64_t y = 0; y < bitmap->m_height;) {
        const int64_t rows = std::min<int64_t>(bandRows, bitmap->m_height - y);
        uint8_t* const band = bitmap->m_bits + y * rowBytes;
        stream->next_out = band;
        stream->avail_out = static_cast<uInt>(rows * rowBytes);
        int result = Z_OK;
        while (stream->avail_out > 0 && result == Z_OK)
            result = inflate(stream, Z_NO_FLUSH);
        const int64_t produced = rows * rowBytes - stream->avail_out;
        if (result != Z_OK && result != Z_STREAM_END) {
            failed = true;
            SBitmapCore::swapRowBytes(band, static_cast<int32_t>(produced / rowBytes * rowBytes), format);
            return;
        }
        SBitmapCore::swapRowBytes(band, static_cast<int32_t>(produced), format);
        if (result == Z_STREAM_END)
            return;
        y += rows;
    }
}

// ---- The store's entries ----

void SBitmapCore::decodeNow(BitmapHost* player, BitmapMovie* scriptPlayer, bool headerOnly)
{
    BitmapDecodeJob job;
    job.init(this, player, scriptPlayer);
    job.begin(headerOnly);
    job.run();
    job.finish();
}

void SBitmapCore::decode(BitmapHost* player, SCharacter* character, bool headerOnly)
{
    const int32_t locks = m_lockCount;
    const int32_t sharers = m_sharerCount;
    bool queued = false;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        if (m_decodeQueued) {
            queued = true;
            m_decodeDone.wait(m_lock, Gelmo::Condition::kForever);
        }
    }
    if (!queued) {
        // The tag's own movie supplies the JPEG tables.
        TARMO_ASSERT(!character || character == m_character);
        decodeNow(player, m_character ? m_movie : nullptr, headerOnly);
    }
    m_lockCount = locks;
    m_sharerCount = sharers;
}

void SBitmapCore::prepareForDrawing(BitmapHost* player)
{
    if (m_width == 0 && !m_pixels && !m_external && !m_cacheItem && m_tagData)
        decode(player, m_character, true);
}

} // namespace vello
