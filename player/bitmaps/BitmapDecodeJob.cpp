#include "player/bitmaps/BitmapDecodeJob.h"

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/BitmapMovie.h"
#include "player/bitmaps/GIFReader.h"
#include "player/bitmaps/JpegDecoder.h"
#include "player/bitmaps/PNGReader.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/ContentSniff.h"
#include "player/core/SCharacter.h"

#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vello {

namespace {

// Tag headers are read against this many bytes at most.
constexpr int64_t kTagLimit = 0x1FFFFFFF;

// The bytes from the reader's position, when `count` of them lie inside its range.
const uint8_t* bytesAt(const SParser& reader, int32_t count)
{
    const SParserBuffer* buffer = reader.buffer();
    if (!buffer || !buffer->data || reader.pos() < 0
        || int64_t(reader.pos()) + count > std::min<int64_t>(reader.tagEnd(), buffer->readableEnd()))
        return nullptr;
    return buffer->data + reader.pos();
}

// In place, the `columns` x `rows` alpha values at the start of each of `rows` rows of
// `stride` bytes become their 2 x 2 averages (truncated), half as many each way.
void halveAlpha(uint8_t* plane, int32_t stride, int32_t columns, int32_t rows)
{
    for (int32_t y = 0; y < rows / 2; ++y) {
        const uint8_t* top = plane + static_cast<ptrdiff_t>(2 * y) * stride;
        const uint8_t* bottom = top + stride;
        uint8_t* out = plane + static_cast<ptrdiff_t>(y) * stride;
        for (int32_t x = 0; x < columns / 2; ++x)
            out[x] = static_cast<uint8_t>((top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1]) / 4);
    }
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
    if (!readTagHeader(*bitmap))
        return;
    switch (tagCode) {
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

bool BitmapDecodeJob::readTagHeader(const SBitmapCore& source)
{
    reader.attach(source.m_tagData, 0, source.m_tagLength, source.m_tagData ? size_t(source.m_tagLength) : 0);
    const int32_t code = reader.getTag(kTagLimit);
    if (code < 0) {
        // A header that does not fit its own range cannot be read; a malformed one asks
        // for a redraw once the movie may have mended it.
        failed = true;
        retry = code == -2;
        return false;
    }
    tagCode = code;
    reader.getWord();
    return true;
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
    if (isPngSignature(bytesAt(reader, 8), 8))
        imageType = kPng;
    else if (isGifSignature(bytesAt(reader, 6), 6))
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

const uint8_t* BitmapDecodeJob::imageData(int32_t* length) const
{
    // The image data is what the reader has left of the tag, as far as the buffer holds it.
    const SParserBuffer* buffer = reader.buffer();
    const int64_t end = std::min<int64_t>(int64_t(reader.pos()) + jpegLength, buffer ? buffer->readableEnd() : 0);
    if (!buffer || !buffer->data || reader.pos() < 0 || end <= reader.pos()) {
        *length = 0;
        return nullptr;
    }
    *length = static_cast<int32_t>(end - reader.pos());
    return buffer->data + reader.pos();
}

void BitmapDecodeJob::decodePng()
{
    int32_t length = 0;
    const uint8_t* data = imageData(&length);
    PNGReader png;
    png.init(data, length, bitmap, player);
    // A header that cannot be read leaves the job as it is.
    if (!png.readHeader())
        return;
    if (headerOnly) {
        bitmap->m_format = SBitmapCore::kArgb32;
        bitmap->m_width = png.width();
        bitmap->m_height = png.height();
        bitmap->m_hasAlpha = png.hasAlpha();
        return;
    }
    if (png.decode())
        reader.setPos(reader.pos() + jpegLength);
    else
        failed = true;
}

void BitmapDecodeJob::decodeGif()
{
    int32_t length = 0;
    const uint8_t* data = imageData(&length);
    GIFReader gif;
    gif.init(data, length, bitmap, player);
    // A header that cannot be read, or a screen the player refuses, leaves the job as it
    // is, as for a PNG.
    if (!gif.readHeader())
        return;
    if (headerOnly) {
        bitmap->m_format = SBitmapCore::kIndexed8;
        bitmap->m_width = gif.screenWidth();
        bitmap->m_height = gif.screenHeight();
        bitmap->m_hasAlpha = true;
        return;
    }
    if (gif.readImage())
        reader.setPos(reader.pos() + jpegLength);
    else
        failed = true;
}

bool readLoadedImageHeader(BitmapHost* player, const uint8_t* data, int32_t length, LoadedImageHeader* header)
{
    if (isPngSignature(data, length)) {
        PNGReader png;
        png.init(data, length, nullptr, player);
        if (!png.readHeader())
            return false;
        *header = {SBitmapCore::kArgb32, png.width(), png.height(), png.hasAlpha()};
        return true;
    }
    if (isGifSignature(data, length)) {
        GIFReader gif;
        gif.init(data, length, nullptr, player);
        if (!gif.readHeader())
            return false;
        *header = {SBitmapCore::kIndexed8, gif.screenWidth(), gif.screenHeight(), true};
        return true;
    }
    return false;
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

void BitmapDecodeJob::decodeJpeg(int32_t end, uint16_t deblockingParameter, int32_t scale)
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
    if (!decoder->decode(bitmap, &again, deblockingParameter, scale)) {
        failed = true;
        retry = again;
        destroyJpegDecoder(decoder);
        return;
    }
    destroyJpegDecoder(decoder);
    reader.setTagEnd(end);
    if (!alphaFollows)
        return;
    bitmap->m_hasAlpha = true;
    applyAlphaPlane(imageEnd, end, scale);
}

void BitmapDecodeJob::applyAlphaPlane(int32_t imageEnd, int32_t end, int32_t scale)
{
    const SParserBuffer* buffer = reader.buffer();
    const int64_t available = std::min<int64_t>(end, buffer ? buffer->readableEnd() : 0) - imageEnd;
    if (available <= 0 || !bitmap->m_pixels)
        return;
    // The plane has a byte per pixel of the image at its full size; `scale` of its rows
    // make one row of the bitmap.
    const int32_t width = bitmap->m_width;
    const int64_t planeWidth = int64_t(width) * scale;
    const int64_t groupBytes = planeWidth * scale;
    const Gelmo::SystemBlock<uint8_t> group(
        static_cast<uint8_t*>(Gelmo::systemAlloc(static_cast<size_t>(groupBytes), Gelmo::AllocFlags::CanFail)));
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(buffer->data + imageEnd);
    stream.avail_in = static_cast<uInt>(available);
    if (!group || inflateInit2(&stream, 15) != Z_OK)
        return;
    bitmap->lockBits(true);
    for (int32_t y = 0; y < bitmap->m_height && bitmap->m_bits; ++y) {
        stream.next_out = group.get();
        stream.avail_out = static_cast<uInt>(groupBytes);
        int result = Z_OK;
        while (stream.avail_out > 0 && result == Z_OK)
            result = inflate(&stream, Z_NO_FLUSH);
        const int64_t produced = groupBytes - stream.avail_out;
        if (result != Z_OK && result != Z_STREAM_END && produced == 0)
            break;
        // A plane cut short still covers the pixels it reaches; a reduced row needs all
        // of its rows.
        int32_t covered = static_cast<int32_t>(std::min<int64_t>(produced, width));
        if (scale > 1) {
            if (produced < groupBytes)
                break;
            for (int32_t rows = scale, columns = static_cast<int32_t>(planeWidth); rows > 1; rows /= 2, columns /= 2)
                halveAlpha(group.get(), static_cast<int32_t>(planeWidth), columns, rows);
            covered = width;
        }
        uint8_t* pixel = bitmap->m_bits + static_cast<ptrdiff_t>(y) * bitmap->m_rowBytes;
        const uint8_t* alpha = group.get();
        for (int32_t x = 0; x < covered; ++x, pixel += 4) {
            const uint8_t a = alpha[x];
            // Colours are taken as premultiplied already: clamped, not multiplied.
            pixel[0] = std::min(pixel[0], a);
            pixel[1] = std::min(pixel[1], a);
            pixel[2] = std::min(pixel[2], a);
            pixel[3] = a;
        }
        if (result != Z_OK || produced < groupBytes)
            break;
    }
    bitmap->unlockBits();
    inflateEnd(&stream);
}

bool BitmapDecodeJob::readLosslessHeader(z_stream* stream, LosslessHeader* header)
{
    header->format = reader.getByte();
    header->width = reader.getWord();
    header->height = reader.getWord();
    if (headerOnly)
        return true;
    const int32_t colours = header->format < SBitmapCore::kRgb555 ? reader.getByte() + 1 : 0;
    const SParserBuffer* buffer = reader.buffer();
    const int64_t end = std::min<int64_t>(reader.tagEnd(), buffer ? buffer->readableEnd() : 0);
    if (buffer && buffer->data && reader.pos() >= 0 && reader.pos() < end) {
        stream->next_in = const_cast<Bytef*>(buffer->data + reader.pos());
        stream->avail_in = static_cast<uInt>(end - reader.pos());
    }
    if (header->format >= SBitmapCore::kRgb555)
        return true;
    header->table[0] = static_cast<uint32_t>(colours);
    const uInt entryBytes = tagCode == kDefineBitsLossless2 ? 4 : 3;
    for (int32_t i = 0; i < colours; ++i) {
        uint8_t rgba[4] = {0, 0, 0, 255};
        stream->next_out = rgba;
        stream->avail_out = entryBytes;
        int result = Z_OK;
        while (stream->avail_out > 0 && result == Z_OK)
            result = inflate(stream, Z_NO_FLUSH);
        if (stream->avail_out > 0 || (result != Z_OK && result != Z_STREAM_END))
            return false;
        // Kept as stored: a DefineBitsLossless2 entry is not premultiplied.
        header->table[i + 1] = uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
    }
    return true;
}

void BitmapDecodeJob::decodeLossless()
{
    z_stream stream{};
    if (inflateInit2(&stream, 15) != Z_OK) {
        failed = true;
        return;
    }
    const bool withAlpha = tagCode == kDefineBitsLossless2;
    LosslessHeader header;
    const bool read = readLosslessHeader(&stream, &header);
    if (headerOnly) {
        bitmap->m_format = header.format;
        bitmap->m_width = header.width;
        bitmap->m_height = header.height;
        bitmap->m_hasAlpha = withAlpha;
        inflateEnd(&stream);
        return;
    }
    if (!read) {
        failed = true;
        inflateEnd(&stream);
        return;
    }
    const bool indexed = header.format < SBitmapCore::kRgb555;
    bitmap->allocPixels(header.format, header.width, header.height, indexed ? header.table : nullptr, false, false);
    bitmap->m_hasAlpha = withAlpha;
    if (bitmap->m_external || bitmap->m_pixels) {
        bitmap->lockBits(true);
        if (bitmap->m_bits)
            inflateRows(&stream, header.format);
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
