#include "media/video/ScreenCodec.h"

#include "memory/SystemAlloc.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace media {

const uint32_t BlockedCodec::kDefaultPalette[kScreenPaletteColours] = {
    0x000000, 0x333333, 0x666666, 0x999999, 0xCCCCCC, 0xFFFFFF, 0x330000, 0x660000, //
    0x990000, 0xCC0000, 0xFF0000, 0x003300, 0x006600, 0x009900, 0x00CC00, 0x00FF00, //
    0x000033, 0x000066, 0x000099, 0x0000CC, 0x0000FF, 0x333300, 0x666600, 0x999900, //
    0xCCCC00, 0xFFFF00, 0x003333, 0x006666, 0x009999, 0x00CCCC, 0x00FFFF, 0x330033, //
    0x660066, 0x990099, 0xCC00CC, 0xFF00FF, 0xFFFF33, 0xFFFF66, 0xFFFF99, 0xFFFFCC, //
    0xFF33FF, 0xFF66FF, 0xFF99FF, 0xFFCCFF, 0x33FFFF, 0x66FFFF, 0x99FFFF, 0xCCFFFF, //
    0xCCCC33, 0xCCCC66, 0xCCCC99, 0xCCCCFF, 0xCC33CC, 0xCC66CC, 0xCC99CC, 0xCCFFCC, //
    0x33CCCC, 0x66CCCC, 0x99CCCC, 0xFFCCCC, 0x999933, 0x999966, 0x9999CC, 0x9999FF, //
    0x993399, 0x996699, 0x99CC99, 0x99FF99, 0x339999, 0x669999, 0xCC9999, 0xFF9999, //
    0x666633, 0x666699, 0x6666CC, 0x6666FF, 0x663366, 0x669966, 0x66CC66, 0x66FF66, //
    0x336666, 0x996666, 0xCC6666, 0xFF6666, 0x333366, 0x333399, 0x3333CC, 0x3333FF, //
    0x336633, 0x339933, 0x33CC33, 0x33FF33, 0x663333, 0x993333, 0xCC3333, 0xFF3333, //
    0x003366, 0x336600, 0x660033, 0x006633, 0x330066, 0x663300, 0x336699, 0x669933, //
    0x993366, 0x339966, 0x663399, 0x996633, 0x6699CC, 0x99CC66, 0xCC6699, 0x66CC99, //
    0x9966CC, 0xCC9966, 0x99CCFF, 0xCCFF99, 0xFF99CC, 0x99FFCC, 0xCC99FF, 0xFFCC99, //
    0x111111, 0x222222, 0x444444, 0x555555, 0xAAAAAA, 0xBBBBBB, 0xDDDDDD, 0xEEEEEE, //
};

namespace {

constexpr int32_t kPaletteBytes = kScreenPaletteColours * 3;
constexpr int32_t kDepthShift = 3;
constexpr uint8_t kDepthMask = 0x3;
constexpr int32_t kPaletteDepth = 2;

uint16_t readWord(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

int32_t colourDepth(uint8_t format)
{
    return (format >> kDepthShift) & kDepthMask;
}

void storeBgr(uint8_t* out, uint32_t rgb)
{
    out[0] = uint8_t(rgb);
    out[1] = uint8_t(rgb >> 8);
    out[2] = uint8_t(rgb >> 16);
}

} // namespace

void ScreenBlock::setBuffer(Buffer& buffer, const uint8_t* bytes, int32_t length, int32_t capacity)
{
    if (!buffer.bytes || buffer.capacity < capacity) {
        Gelmo::systemFree(buffer.bytes);
        buffer.bytes = static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(capacity), Gelmo::AllocFlags::Zero));
        buffer.capacity = capacity;
    }
    if (bytes) {
        std::memcpy(buffer.bytes, bytes, size_t(length));
        buffer.length = length;
    } else {
        buffer.length = 0;
    }
}

void ScreenBlock::freeBuffers()
{
    for (Buffer* buffer : {&pixels, &reference, &indexed}) {
        Gelmo::systemFree(buffer->bytes);
        *buffer = Buffer{};
    }
}

ZlibInflater::ZlibInflater()
    : m_stream(std::make_unique<z_stream_s>())
{
}

ZlibInflater::~ZlibInflater()
{
    if (m_open)
        inflateEnd(m_stream.get());
}

bool ZlibInflater::inflate(uint8_t* destination, int32_t* destinationLength, const uint8_t* source,
                           int32_t sourceLength)
{
    if (sourceLength == 0) {
        *destinationLength = 0;
        return true;
    }
    z_stream_s& stream = *m_stream;
    if (!m_open) {
        stream = z_stream_s{};
        if (inflateInit(&stream) != Z_OK) {
            *destinationLength = 0;
            return false;
        }
        m_open = true;
    } else if (inflateReset(&stream) != Z_OK) {
        *destinationLength = 0;
        return false;
    }
    stream.next_in = const_cast<uint8_t*>(source);
    stream.avail_in = uInt(std::max(sourceLength, 0));
    stream.next_out = destination;
    stream.avail_out = uInt(std::max(*destinationLength, 0));
    const int result = ::inflate(&stream, Z_FINISH);
    *destinationLength = int32_t(stream.total_out);
    return result == Z_STREAM_END;
}

BlockedCodec::~BlockedCodec()
{
    freeGrid();
    Gelmo::systemFree(m_colourTable);
    Gelmo::systemFree(m_palette);
}

bool BlockedCodec::decompress(uint8_t*, int32_t*, const uint8_t*, int32_t)
{
    return false;
}

void BlockedCodec::freeGrid()
{
    Gelmo::systemFree(m_scratch);
    m_scratch = nullptr;
    m_scratchSize = 0;
    if (m_grid) {
        for (int32_t i = 0; i < m_rows * m_columns; ++i) {
            if (m_grid[i])
                m_grid[i]->freeBuffers();
            Gelmo::systemFree(m_grid[i]);
        }
        Gelmo::systemFree(m_grid);
        m_grid = nullptr;
    }
    m_rows = m_columns = 0;
}

int32_t BlockedCodec::blockBytes(int32_t floor) const
{
    const int32_t bytes = (m_blockWidth * m_blockHeight * 312 / 100 + 64) & ~15;
    return std::max(bytes, floor);
}

void BlockedCodec::setupGrid(int32_t imageWidth, int32_t imageHeight, int32_t blockWidth, int32_t blockHeight)
{
    if (m_grid && imageWidth == m_imageWidth && imageHeight == m_imageHeight && blockWidth == m_blockWidth
        && blockHeight == m_blockHeight)
        return;
    freeGrid();
    m_imageWidth = imageWidth;
    m_imageHeight = imageHeight;
    m_blockWidth = blockWidth;
    m_blockHeight = blockHeight;
    m_scratchSize = blockBytes(1024);
    m_columns = (imageWidth + blockWidth - 1) / blockWidth;
    m_rows = (imageHeight + blockHeight - 1) / blockHeight;
    const size_t count = size_t(m_rows) * size_t(m_columns);
    m_grid = static_cast<ScreenBlock**>(Gelmo::systemAlloc(count * sizeof(ScreenBlock*), Gelmo::AllocFlags::Zero));
    const int32_t lastWidth = imageWidth % blockWidth;
    const int32_t lastHeight = imageHeight % blockHeight;
    for (int32_t r = 0; r < m_rows; ++r) {
        for (int32_t c = 0; c < m_columns; ++c) {
            auto* const made = new (Gelmo::systemAlloc(sizeof(ScreenBlock), Gelmo::AllocFlags::Zero)) ScreenBlock();
            made->width = c == m_columns - 1 && lastWidth != 0 ? lastWidth : blockWidth;
            made->height = r == m_rows - 1 && lastHeight != 0 ? lastHeight : blockHeight;
            m_grid[size_t(r) * size_t(m_columns) + size_t(c)] = made;
        }
    }
}

bool BlockedCodec::decodePicture(const uint8_t* data, int32_t length)
{
    if (!data || length <= 6 || (data[0] >> 4) == 0)
        return false;
    const int32_t blockWidth = ((data[1] >> 4) + 1) * 16;
    const int32_t imageWidth = readWord(data + 1) & 0xFFF;
    const int32_t blockHeight = ((data[3] >> 4) + 1) * 16;
    const int32_t imageHeight = readWord(data + 3) & 0xFFF;
    if (imageWidth == 0 || imageHeight == 0)
        return false;
    setupGrid(imageWidth, imageHeight, blockWidth, blockHeight);
    const int32_t codecId = data[0] & 0xF;
    if (codecId == kScreenVersion2)
        return decodeBody(data, length);
    return decodeBlocks(data + 5, length - 5, codecId) >= 0;
}

void BlockedCodec::clearUpdated()
{
    for (int32_t i = 0; i < m_rows * m_columns; ++i)
        m_grid[i]->updated = 0;
}

bool BlockedCodec::decodeBody(const uint8_t* data, int32_t length)
{
    if (!m_scratch)
        m_scratch = static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(m_scratchSize)));
    if (!m_colourTable) {
        m_colourTable = static_cast<uint32_t*>(Gelmo::systemAlloc(kScreenColourTableSize * sizeof(uint32_t)));
        for (uint32_t i = 0; i < uint32_t(kScreenColourTableSize); ++i)
            m_colourTable[i] = ((i >> 10) & 0x1F) << 19 | ((i >> 5) & 0x1F) << 11 | (i & 0x1F) << 3;
    }
    if (!m_palette) {
        m_palette = static_cast<uint32_t*>(Gelmo::systemAlloc(sizeof kDefaultPalette));
        std::memcpy(m_palette, kDefaultPalette, sizeof kDefaultPalette);
    }
    clearUpdated();
    const uint8_t flags = data[5];
    int32_t at = 6;
    if (flags & 0x01) {
        const int32_t used = readPalette(data + at, length - at);
        if (used < 0)
            return false;
        at += used;
    }
    const int32_t first = decodeBlocks(data + at, length - at, kScreenVersion2);
    if (first <= 0)
        return false;
    at += first;
    if ((flags & 0x02) && at < length) {
        clearUpdated();
        if (decodeBlocks(data + at, length - at, kScreenVersion2) < 0)
            return false;
    }
    return true;
}

int32_t BlockedCodec::readPalette(const uint8_t* data, int32_t length)
{
    if (length < 2)
        return -1;
    const int32_t size = readWord(data);
    if (size == 0 || size > length - 2)
        return 2;
    int32_t out = m_scratchSize;
    if (decompress(m_scratch, &out, data + 2, size) && out == kPaletteBytes) {
        for (int32_t i = 0; i < kScreenPaletteColours; ++i) {
            const uint8_t* const rgb = m_scratch + 3 * i;
            m_palette[i] = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        }
    }
    return size + 2;
}

int32_t BlockedCodec::decodeBlocks(const uint8_t* data, int32_t length, int32_t codecId)
{
    const int32_t capacity = blockBytes(256);
    int32_t at = 0;
    for (int32_t r = 0; r < m_rows; ++r) {
        for (int32_t c = 0; c < m_columns; ++c) {
            if (length - at < 2)
                return -1;
            const int32_t size = readWord(data + at);
            at += 2;
            if (size > length - at)
                return -1;
            const uint8_t* const bytes = data + at;
            at += size;
            if (size == 0)
                continue;
            ScreenBlock& block = *this->block(r, c);
            if (codecId == kScreenVersion1) {
                ScreenBlock::setBuffer(block.pixels, nullptr, 0, capacity);
                int32_t out = block.pixels.capacity;
                block.unpainted = 1;
                if (!decompress(block.pixels.bytes, &out, bytes, size))
                    return -1;
                if (out != 0)
                    block.pixels.length = out;
            } else if (codecId == kScreenVersion2) {
                const uint8_t format = bytes[0];
                int32_t header = 1;
                uint8_t start = 0;
                uint8_t count = 0;
                if (format & kScreenDifference) {
                    if (size < 3)
                        return -1;
                    start = bytes[1];
                    count = bytes[2];
                    header = 3;
                    // A band reaching out of its block is damage.
                    if (int32_t(start) + int32_t(count) > block.height)
                        return -1;
                }
                if (block.updated)
                    continue;
                block.format = format;
                block.differenceStart = start;
                block.differenceCount = count;
                ScreenBlock::setBuffer(block.pixels, nullptr, 0, capacity);
                block.unpainted = 1;
                if (!decodeBlockV2(block, bytes + header, size - header))
                    return -1;
            }
        }
    }
    return at;
}

bool BlockedCodec::inflateInto(uint8_t* destination, int32_t* length, const uint8_t* source, int32_t sourceLength)
{
    return decompress(destination, length, source, sourceLength);
}

bool BlockedCodec::decodeBlockV2(ScreenBlock& block, const uint8_t* data, int32_t length)
{
    if (block.format & (kScreenPrimed | kScreenReferencePath | kScreenDifference)) {
        int32_t out = block.pixels.capacity;
        if (!primedInflate(block.pixels.bytes, &out, data, length, block))
            return false;
        if (out != 0)
            block.pixels.length = out;
        block.updated = 1;
        return true;
    }
    const int32_t depth = colourDepth(block.format);
    if (depth != 0) {
        int32_t inflated = m_scratchSize;
        if (!inflateInto(m_scratch, &inflated, data, length))
            return false;
        ScreenBlock::setBuffer(block.indexed, m_scratch, inflated, std::max(inflated, 1));
        int32_t room = block.pixels.capacity;
        if (expandPalette(m_scratch, inflated, block.pixels.bytes, &room, depth))
            block.pixels.length = room;
    } else {
        int32_t out = block.pixels.capacity;
        if (!inflateInto(block.pixels.bytes, &out, data, length))
            return false;
        block.pixels.length = out;
    }
    ScreenBlock::setBuffer(block.reference, block.pixels.bytes, block.pixels.length,
                           std::max(block.pixels.length, 1));
    block.updated = 1;
    return true;
}

bool BlockedCodec::expandPalette(const uint8_t* input, int32_t length, uint8_t* output, int32_t* room, int32_t depth)
{
    if (depth != kPaletteDepth || int64_t(*room) * 2 < int64_t(length) * 3 || !m_palette || !m_colourTable)
        return false;
    int32_t in = 0;
    int32_t out = 0;
    while (in < length && *room - out >= 3) {
        const uint8_t first = input[in++];
        uint32_t rgb;
        if (first & 0x80) {
            if (in >= length)
                break;
            rgb = m_colourTable[uint32_t(first & 0x7F) << 8 | input[in++]];
        } else {
            rgb = m_palette[first];
        }
        storeBgr(output + out, rgb);
        out += 3;
    }
    *room = out;
    return true;
}

bool BlockedCodec::primedInflate(uint8_t* pixels, int32_t* capacity, const uint8_t* data, int32_t length,
                                 ScreenBlock& block)
{
    const int32_t room = *capacity;
    if (!block.reference.bytes || block.reference.length == 0)
        return false;
    const int32_t depth = colourDepth(block.format);
    z_stream stream{};
    const bool withData = length > 0;
    if (withData && inflateInit2(&stream, (block.format & kScreenPrimed) ? -15 : 15) != Z_OK) {
        *capacity = 0;
        return false;
    }
    const auto fail = [&] {
        if (withData)
            inflateEnd(&stream);
        return false;
    };
    if ((block.format & kScreenPrimed) && withData) {
        const ScreenBlock::Buffer& priming =
            depth != 0 && block.indexed.bytes && block.indexed.length > 0 ? block.indexed : block.reference;
        const uint32_t primingLength = uint32_t(priming.length);
        // The priming bytes go through the inflater's window as one stored block, whose
        // length field has 16 bits, into room that holds them.
        if (!priming.bytes || primingLength == 0 || primingLength > 0xFFFF || int32_t(primingLength) > room)
            return fail();
        uint8_t header[5] = {0, uint8_t(primingLength), uint8_t(primingLength >> 8), uint8_t(~primingLength),
                             uint8_t(~primingLength >> 8)};
        stream.next_out = pixels;
        stream.avail_out = uInt(room);
        stream.next_in = header;
        stream.avail_in = sizeof header;
        if (inflate(&stream, Z_NO_FLUSH) != Z_OK)
            return fail();
        stream.next_in = priming.bytes;
        stream.avail_in = primingLength;
        if (inflate(&stream, Z_SYNC_FLUSH) != Z_OK)
            return fail();
    }
    int32_t copied = 0;
    int32_t offset = 0;
    int32_t space = room;
    if (block.format & kScreenDifference) {
        const int32_t rowBytes = block.width * 3;
        const int32_t whole = std::min({rowBytes * block.height, room, block.reference.length});
        if (block.differenceCount == 0) {
            std::memcpy(pixels, block.reference.bytes, size_t(whole));
            copied = whole;
            space = room - whole;
        } else {
            const int32_t before = std::min(rowBytes * block.differenceStart, whole);
            const int32_t after = std::min(rowBytes * (block.differenceStart + block.differenceCount), whole);
            std::memcpy(pixels, block.reference.bytes, size_t(before));
            std::memcpy(pixels + after, block.reference.bytes + after, size_t(whole - after));
            copied = before + (whole - after);
            offset = before;
            space = after - before;
        }
    }
    if (!withData) {
        *capacity = copied;
        return true;
    }
    if (depth == 0) {
        stream.next_in = const_cast<uint8_t*>(data);
        stream.avail_in = uInt(length);
        stream.next_out = pixels + offset;
        stream.avail_out = uInt(std::max(space, 0));
        const int result = inflate(&stream, Z_SYNC_FLUSH);
        const int32_t produced = std::max(space, 0) - int32_t(stream.avail_out);
        if (result != Z_OK && result != Z_STREAM_END) {
            std::memset(pixels + offset, 0, size_t(std::max(space, 0)));
            *capacity = copied;
        } else {
            *capacity = produced + copied;
        }
    } else {
        stream.next_in = const_cast<uint8_t*>(data);
        stream.avail_in = uInt(length);
        stream.next_out = m_scratch;
        stream.avail_out = uInt(m_scratchSize);
        inflate(&stream, Z_FINISH);
        const int32_t produced = m_scratchSize - int32_t(stream.avail_out);
        // The converted rows land where the inflated ones would: in the band.
        int32_t written = std::max(space, 0);
        if (expandPalette(m_scratch, produced, pixels + offset, &written, depth))
            *capacity = written + copied;
        else
            *capacity = copied;
    }
    return inflateEnd(&stream) == Z_OK;
}

void BlockedCodec::compose(const VideoFrameTarget& target, bool changedOnly)
{
    if (!m_grid || !target.pixels || target.width < m_imageWidth || target.height < m_imageHeight)
        return;
    auto* const base = static_cast<uint8_t*>(target.pixels);
    for (int32_t r = m_rows - 1; r >= 0; --r) {
        for (int32_t c = 0; c < m_columns; ++c) {
            ScreenBlock& shown = *block(r, c);
            if (changedOnly && !shown.unpainted)
                continue;
            shown.unpainted = 0;
            const int32_t rowBytes = shown.width * 3;
            const bool painted = shown.pixels.bytes && shown.pixels.capacity > rowBytes * shown.height;
            const int32_t x0 = c * m_blockWidth;
            for (int32_t k = 0; k < shown.height; ++k) {
                const int32_t y = m_imageHeight - 1 - (r * m_blockHeight + k);
                auto* out = reinterpret_cast<uint32_t*>(base + int64_t(y) * target.rowBytes) + x0;
                if (!painted) {
                    std::fill(out, out + shown.width, 0xFF000000u);
                    continue;
                }
                const uint8_t* in = shown.pixels.bytes + int64_t(k) * rowBytes;
                // Four bytes a pixel read at once: the last reads one byte past its row,
                // which the buffer's room beyond the block's pixels holds.
                for (int32_t x = 0; x < shown.width; ++x, in += 3) {
                    uint32_t word;
                    std::memcpy(&word, in, sizeof word);
                    out[x] = word | 0xFF000000u;
                }
            }
        }
    }
}

} // namespace media
