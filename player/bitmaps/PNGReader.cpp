#include "player/bitmaps/PNGReader.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/ContentSniff.h"

#include "memory/SystemAlloc.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vello {

namespace {

constexpr uint32_t chunkType(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8
           | uint8_t(name[3]);
}

constexpr uint32_t kImageHeader = chunkType("IHDR");
constexpr uint32_t kImageData = chunkType("IDAT");
constexpr uint32_t kEndChunk = chunkType("IEND");
constexpr uint32_t kPaletteChunk = chunkType("PLTE");
constexpr uint32_t kTransparency = chunkType("tRNS");
constexpr uint32_t kGammaChunk = chunkType("gAMA");

// Adam7, passes 1 to 7; pass 0 is the whole image.
constexpr int32_t kColumnStart[8] = {0, 0, 4, 0, 2, 0, 1, 0};
constexpr int32_t kColumnStep[8] = {1, 8, 8, 4, 4, 2, 2, 1};
constexpr int32_t kRowStart[8] = {0, 0, 0, 4, 0, 2, 0, 1};
constexpr int32_t kRowStep[8] = {1, 8, 8, 8, 4, 4, 2, 2};

uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t bigEndian16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

int32_t samplesPerPixel(int32_t colorType)
{
    switch (colorType) {
    case PNGReader::kRgb:
        return 3;
    case PNGReader::kGrayAlpha:
        return 2;
    case PNGReader::kRgbAlpha:
        return 4;
    default:
        return 1;
    }
}

bool depthAllowed(int32_t colorType, int32_t depth)
{
    switch (colorType) {
    case PNGReader::kGray:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case PNGReader::kPalette:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case PNGReader::kRgb:
    case PNGReader::kGrayAlpha:
    case PNGReader::kRgbAlpha:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// A sample of `depth` bits (below 8) as 0 to 255.
constexpr uint32_t scaleSample(uint32_t sample, int32_t depth)
{
    return depth == 1 ? sample * 255 : depth == 2 ? sample * 85 : depth == 4 ? sample * 17 : sample;
}

uint32_t premultiplied(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue)
{
    if (alpha == 255)
        return 0xFF000000u | red << 16 | green << 8 | blue;
    if (alpha == 0)
        return 0;
    return alpha << 24 | (red * alpha >> 8) << 16 | (green * alpha >> 8) << 8 | (blue * alpha >> 8);
}

// ---- The five row filters, in place, with `up` the previous row of the pass (null for
// its first row, whose bytes above count as 0). `Bytes` is the filter's pixel distance.

uint8_t paeth(int32_t left, int32_t up, int32_t upperLeft)
{
    const int32_t toLeft = std::abs(up - upperLeft);
    const int32_t toUp = std::abs(left - upperLeft);
    const int32_t toUpperLeft = std::abs(left + up - 2 * upperLeft);
    if (toLeft <= toUp && toLeft <= toUpperLeft)
        return static_cast<uint8_t>(left);
    return static_cast<uint8_t>(toUp <= toUpperLeft ? up : upperLeft);
}

#if defined(__SSE2__)
// Pixels of three and four bytes unfilter a pixel at a time, their bytes side by side in
// the lanes of one register: the filters' chain runs from pixel to pixel, not from byte
// to byte.
template <int32_t Bytes>
__m128i loadPixel(const uint8_t* p)
{
    int32_t word = 0;
    std::memcpy(&word, p, Bytes);
    return _mm_cvtsi32_si128(word);
}

template <int32_t Bytes>
void storePixel(uint8_t* p, __m128i pixel)
{
    const int32_t word = _mm_cvtsi128_si32(pixel);
    std::memcpy(p, &word, Bytes);
}

template <int32_t Bytes>
void subPixels(uint8_t* row, int32_t count)
{
    __m128i left = loadPixel<Bytes>(row);
    for (int32_t i = Bytes; i + Bytes <= count; i += Bytes) {
        left = _mm_add_epi8(loadPixel<Bytes>(row + i), left);
        storePixel<Bytes>(row + i, left);
    }
}

// `up` null: the first row of a pass, with nothing above.
template <int32_t Bytes>
void averagePixels(uint8_t* row, const uint8_t* up, int32_t count)
{
    // The rounded-up average less the lost low bit is the truncated one.
    const __m128i ones = _mm_set1_epi8(1);
    __m128i left = _mm_setzero_si128();
    for (int32_t i = 0; i + Bytes <= count; i += Bytes) {
        const __m128i above = up ? loadPixel<Bytes>(up + i) : _mm_setzero_si128();
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(left, above), _mm_and_si128(_mm_xor_si128(left, above), ones));
        left = _mm_add_epi8(loadPixel<Bytes>(row + i), mean);
        storePixel<Bytes>(row + i, left);
    }
}

__m128i absolute16(__m128i value)
{
    return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value));
}

template <int32_t Bytes>
void paethPixels(uint8_t* row, const uint8_t* up, int32_t count)
{
    // Samples widened to 16 bits: the distances of the predictor need nine.
    const __m128i zero = _mm_setzero_si128();
    __m128i left = zero;
    __m128i upperLeft = zero;
    for (int32_t i = 0; i + Bytes <= count; i += Bytes) {
        const __m128i above = _mm_unpacklo_epi8(loadPixel<Bytes>(up + i), zero);
        const __m128i toLeft = _mm_sub_epi16(above, upperLeft);
        const __m128i toUp = _mm_sub_epi16(left, upperLeft);
        const __m128i distanceLeft = absolute16(toLeft);
        const __m128i distanceUp = absolute16(toUp);
        const __m128i distanceUpperLeft = absolute16(_mm_add_epi16(toLeft, toUp));
        const __m128i nearest = _mm_min_epi16(distanceUpperLeft, _mm_min_epi16(distanceLeft, distanceUp));
        // Left when it is nearest, else up when it is, else upper-left.
        const __m128i pickLeft = _mm_cmpeq_epi16(distanceLeft, nearest);
        const __m128i pickUp = _mm_cmpeq_epi16(distanceUp, nearest);
        const __m128i upOrUpperLeft =
            _mm_or_si128(_mm_and_si128(pickUp, above), _mm_andnot_si128(pickUp, upperLeft));
        const __m128i predictor = _mm_or_si128(_mm_and_si128(pickLeft, left), _mm_andnot_si128(pickLeft, upOrUpperLeft));
        const __m128i pixel = _mm_add_epi8(loadPixel<Bytes>(row + i), _mm_packus_epi16(predictor, zero));
        storePixel<Bytes>(row + i, pixel);
        left = _mm_unpacklo_epi8(pixel, zero);
        upperLeft = above;
    }
}
#endif

template <int32_t Bytes>
void unfilterRow(uint8_t filter, uint8_t* row, const uint8_t* up, int32_t count)
{
#if defined(__SSE2__)
    if constexpr (Bytes == 3 || Bytes == 4) {
        // Rows of these pixels hold whole pixels only.
        switch (filter) {
        case 1:
            return subPixels<Bytes>(row, count);
        case 3:
            return averagePixels<Bytes>(row, up, count);
        case 4:
            return up ? paethPixels<Bytes>(row, up, count) : subPixels<Bytes>(row, count);
        default:
            break;
        }
    }
#endif
    switch (filter) {
    case 1:
        for (int32_t i = Bytes; i < count; ++i)
            row[i] = static_cast<uint8_t>(row[i] + row[i - Bytes]);
        break;
    case 2:
        if (up) {
            for (int32_t i = 0; i < count; ++i)
                row[i] = static_cast<uint8_t>(row[i] + up[i]);
        }
        break;
    case 3:
        if (up) {
            for (int32_t i = 0; i < std::min(Bytes, count); ++i)
                row[i] = static_cast<uint8_t>(row[i] + (up[i] >> 1));
            for (int32_t i = Bytes; i < count; ++i)
                row[i] = static_cast<uint8_t>(row[i] + ((row[i - Bytes] + up[i]) >> 1));
        } else {
            for (int32_t i = Bytes; i < count; ++i)
                row[i] = static_cast<uint8_t>(row[i] + (row[i - Bytes] >> 1));
        }
        break;
    case 4:
        if (up) {
            // The first pixel's bytes have only the byte above.
            for (int32_t i = 0; i < std::min(Bytes, count); ++i)
                row[i] = static_cast<uint8_t>(row[i] + up[i]);
            for (int32_t i = Bytes; i < count; ++i)
                row[i] = static_cast<uint8_t>(row[i] + paeth(row[i - Bytes], up[i], up[i - Bytes]));
        } else {
            // With nothing above the predictor is the byte to the left.
            for (int32_t i = Bytes; i < count; ++i)
                row[i] = static_cast<uint8_t>(row[i] + row[i - Bytes]);
        }
        break;
    default:
        // 0, and the values above 4, leave the row as it is.
        break;
    }
}

void unfilter(int32_t pixelBytes, uint8_t filter, uint8_t* row, const uint8_t* up, int32_t count)
{
    switch (pixelBytes) {
    case 1:
        return unfilterRow<1>(filter, row, up, count);
    case 2:
        return unfilterRow<2>(filter, row, up, count);
    case 3:
        return unfilterRow<3>(filter, row, up, count);
    case 4:
        return unfilterRow<4>(filter, row, up, count);
    case 6:
        return unfilterRow<6>(filter, row, up, count);
    default:
        return unfilterRow<8>(filter, row, up, count);
    }
}

// `count` words into a bitmap row from column `x0`, every `dx` columns.
template <class Colour>
void putRow(uint8_t* row, int32_t count, int32_t x0, int32_t dx, Colour colour)
{
    uint8_t* out = row + 4 * static_cast<ptrdiff_t>(x0);
    const ptrdiff_t step = 4 * static_cast<ptrdiff_t>(dx);
    for (int32_t i = 0; i < count; ++i, out += step) {
        const uint32_t word = colour(i);
        std::memcpy(out, &word, 4);
    }
}

} // namespace

// The inflation of the IDAT chunks into the filtered image, started at the first one.
struct PNGReader::Inflation {
    Inflation(uint8_t* image, int64_t size)
        : m_image(image)
        , m_size(size)
    {
    }
    ~Inflation()
    {
        if (m_started)
            inflateEnd(&m_stream);
    }
    Inflation(const Inflation&) = delete;
    Inflation& operator=(const Inflation&) = delete;

    // Only OK and the stream's end count as success: a stream that asks for a preset
    // dictionary, a damaged one, and data that finds no room left all fail.
    bool append(const uint8_t* bytes, int32_t length)
    {
        if (!m_started) {
            if (inflateInit2(&m_stream, 15) != Z_OK)
                return false;
            m_started = true;
            m_stream.next_out = m_image;
            m_stream.avail_out = static_cast<uInt>(m_size);
        }
        // A chunk without data adds nothing to inflate.
        if (length == 0)
            return true;
        m_stream.next_in = const_cast<Bytef*>(bytes);
        m_stream.avail_in = static_cast<uInt>(length);
        const int result = inflate(&m_stream, Z_SYNC_FLUSH);
        return result == Z_OK || result == Z_STREAM_END;
    }

    bool started() const { return m_started; }
    // Every byte of the filtered image has been inflated.
    bool complete() const { return m_started && m_stream.avail_out == 0; }

private:
    z_stream m_stream{};
    uint8_t* m_image;
    int64_t m_size;
    bool m_started = false;
};

void PNGReader::init(const uint8_t* data, int32_t length, SBitmapCore* bitmap, BitmapHost* player)
{
    m_data = data;
    m_length = data ? std::max(length, 0) : 0;
    m_bitmap = bitmap;
    m_player = player;
    m_position = 0;
    m_transparentColor = 0;
    m_hasAlpha = false;
    std::memset(m_gamma, 0, sizeof m_gamma);
}

const uint8_t* PNGReader::read(int32_t count)
{
    if (count < 0 || m_position < 0 || int64_t(m_position) + count >= m_length)
        return nullptr;
    const uint8_t* bytes = m_data + m_position;
    m_position += count;
    return bytes;
}

int32_t PNGReader::readChunk(uint32_t* type)
{
    const uint8_t* head = read(8);
    if (!head)
        return kBrokenChunk;
    const uint32_t length = bigEndian32(head);
    *type = bigEndian32(head + 4);
    // IEND ends the walk whatever follows it, even the data's end inside its own CRC.
    if (*type == kEndChunk)
        return kImageEnd;
    // The data and the CRC after it are read as one: they must lie before the last byte.
    if (length > uint32_t(INT32_MAX) - 4 || int64_t(m_position) + length + 4 >= m_length)
        return kBrokenChunk;
    const uint8_t* data = m_data + m_position;
    const uLong sum = crc32(crc32(0, head + 4, 4), data, static_cast<uInt>(length));
    if (sum != bigEndian32(data + length))
        return kBrokenChunk;
    return static_cast<int32_t>(length);
}

bool PNGReader::readHeader()
{
    const uint8_t* signature = read(8);
    if (!isPngSignature(signature, 8))
        return false;
    uint32_t type = 0;
    if (readChunk(&type) != 13 || type != kImageHeader)
        return false;
    m_ihdr = m_data + m_position;
    m_position += 13 + 4;

    m_width = static_cast<int32_t>(bigEndian32(m_ihdr));
    m_height = static_cast<int32_t>(bigEndian32(m_ihdr + 4));
    if (m_width <= 0 || m_height <= 0)
        return false;
    if (!BitmapHost::sizeAllowedBy(m_player, m_width, m_height))
        return false;
    m_bitDepth = m_ihdr[8];
    m_colorType = m_ihdr[9];
    if (!depthAllowed(m_colorType, m_bitDepth))
        return false;
    m_hasAlpha = m_colorType == kGrayAlpha || m_colorType == kRgbAlpha;
    if (m_ihdr[10] != 0 || m_ihdr[11] != 0 || m_ihdr[12] > 1)
        return false;
    m_pass = m_ihdr[12];

    const int32_t afterHeader = m_position;
    for (int32_t length; (length = readChunk(&type)) >= 0; m_position += length + 4) {
        if (type == kTransparency)
            m_hasAlpha = true;
    }
    m_position = afterHeader;
    return true;
}

int64_t PNGReader::passGeometry(int32_t pass)
{
    const int32_t columns = (m_width + kColumnStep[pass] - kColumnStart[pass] - 1) / kColumnStep[pass];
    m_passRows = (m_height + kRowStep[pass] - kRowStart[pass] - 1) / kRowStep[pass];
    const int32_t samples = samplesPerPixel(m_colorType);
    m_rowBytes = static_cast<int32_t>((int64_t(m_bitDepth) * columns + 7) / 8 * samples + 1);
    m_pixelBytes = (m_bitDepth == 16 ? 2 : 1) * samples;
    if (columns <= 0 || m_passRows <= 0)
        return 0;
    return int64_t(m_passRows) * m_rowBytes;
}

bool PNGReader::readPalette(const uint8_t* bytes, int32_t length)
{
    if (length % 3 != 0 || length > 768)
        return false;
    const int32_t colours = length / 3;
    for (int32_t i = 0; i < 256; ++i) {
        const uint8_t* rgb = bytes + 3 * i;
        m_palette[i] = i < colours ? 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2] : 0;
    }
    return true;
}

bool PNGReader::readTransparency(const uint8_t* bytes, int32_t length)
{
    m_hasAlpha = true;
    switch (m_colorType) {
    case kPalette:
        if (length > 256)
            return false;
        for (int32_t i = 0; i < length; ++i)
            m_palette[i] = (m_palette[i] & 0x00FFFFFFu) | uint32_t(bytes[i]) << 24;
        return true;
    case kRgb: {
        if (length != 6)
            return false;
        // The low byte of each 16-bit sample at depth 8, the high one at depth 16.
        const int32_t byte = m_bitDepth == 16 ? 0 : 1;
        m_transparentColor =
            0xFF000000u | uint32_t(bytes[byte]) << 16 | uint32_t(bytes[2 + byte]) << 8 | bytes[4 + byte];
        return true;
    }
    case kGray: {
        if (length != 2)
            return false;
        const uint32_t value = bigEndian16(bytes);
        const uint32_t gray =
            m_bitDepth == 16 ? value >> 8 : scaleSample(value & ((1u << m_bitDepth) - 1), m_bitDepth);
        m_transparentColor = 0xFF000000u | gray * 0x010101u;
        return true;
    }
    default:
        // Images with an alpha channel keep their own.
        return true;
    }
}

bool PNGReader::readGamma(const uint8_t* bytes, int32_t length)
{
    if (length != 4)
        return false;
    const double exponent = 1.0 / (bigEndian32(bytes) / 100000.0 * 2.2);
    m_gamma[0] = static_cast<uint8_t>(std::trunc(255.0 * std::pow(0.0, exponent)));
    // Entry i is read at i / 256, so entry 255 stays below 255 near an exponent of 1,
    // yet non-zero, which is what turns the correction on.
    for (int32_t i = 1; i < 256; ++i)
        m_gamma[i] = static_cast<uint8_t>(std::trunc(255.0 * std::pow(i / 256.0, exponent)));
    return true;
}

bool PNGReader::decode()
{
    if (!m_bitmap)
        return false;
    int64_t total = 0;
    if (m_pass == 0) {
        total = passGeometry(0);
    } else {
        for (int32_t pass = 1; pass <= 7; ++pass)
            total += passGeometry(pass);
    }
    // The size was checked by the header; outside data still decides it, so a refusal
    // fails the decode rather than the heap.
    const Gelmo::SystemBlock<uint8_t> image(static_cast<uint8_t*>(
        Gelmo::systemAlloc(static_cast<size_t>(total), Gelmo::AllocFlags::Zero | Gelmo::AllocFlags::CanFail)));
    if (!image)
        return false;

    Inflation inflation(image.get(), total);
    bool palette = false;
    uint32_t type = 0;
    // A chunk with a wrong CRC ends the walk as the data's end would: what was inflated
    // so far is still drawn.
    int32_t length = 0;
    for (; (length = readChunk(&type)) >= 0; m_position += length + 4) {
        const uint8_t* bytes = m_data + m_position;
        bool read = true;
        if (type == kImageData) {
            read = inflation.append(bytes, length);
        } else if (type == kPaletteChunk) {
            read = readPalette(bytes, length);
            palette = true;
        } else if (type == kTransparency) {
            read = readTransparency(bytes, length);
        } else if (type == kGammaChunk) {
            read = readGamma(bytes, length);
        }
        if (!read)
            return false;
    }
    // Image data cut short fails, as a GIF cut short does, while a walk that reached
    // IEND succeeds with what its image data held.
    const bool cutShort = length == kBrokenChunk && !inflation.complete();
    if (!inflation.started())
        return !cutShort;
    if (m_colorType == kPalette && !palette)
        return false;

    SBitmapCore& bitmap = *m_bitmap;
    if (!bitmap.m_pixels && !bitmap.m_external) {
        bitmap.allocPixels(SBitmapCore::kArgb32, m_width, m_height, nullptr, false, false);
        bitmap.m_hasAlpha = m_hasAlpha;
    }
    if (!bitmap.m_pixels && !bitmap.m_external)
        return false;
    bitmap.lockBits(true);
    const bool stored = bitmap.m_bits && bitmap.m_format == SBitmapCore::kArgb32 && storePixels(image.get());
    bitmap.unlockBits();
    return stored && !cutShort;
}

bool PNGReader::storePixels(uint8_t* image)
{
    // Palette entries and gray levels are finished once, not per pixel.
    uint32_t lookup[256];
    if (m_colorType == kPalette || m_colorType == kGray)
        buildLookup(lookup);

    const bool interlaced = m_pass != 0;
    uint8_t* cursor = image;
    for (int32_t pass = interlaced ? 1 : 0; pass <= (interlaced ? 7 : 0); ++pass) {
        m_pass = pass;
        const int64_t size = passGeometry(pass);
        if (size == 0)
            continue;
        const int32_t columns = (m_width + kColumnStep[pass] - kColumnStart[pass] - 1) / kColumnStep[pass];
        const uint8_t* previous = nullptr;
        for (int32_t row = 0; row < m_passRows; ++row) {
            uint8_t* line = cursor + static_cast<ptrdiff_t>(row) * m_rowBytes;
            unfilter(m_pixelBytes, line[0], line + 1, previous, m_rowBytes - 1);
            storeRow(line + 1, columns, kRowStart[pass] + row * kRowStep[pass], kColumnStart[pass], kColumnStep[pass],
                     lookup);
            previous = line + 1;
        }
        cursor += size;
    }
    return true;
}

uint32_t PNGReader::finish(uint32_t colour) const
{
    if (m_transparentColor != 0 && ((colour ^ m_transparentColor) & 0x00FFFFFFu) == 0)
        return 0;
    uint32_t red = colour >> 16 & 0xFF;
    uint32_t green = colour >> 8 & 0xFF;
    uint32_t blue = colour & 0xFF;
    if (m_gamma[255] != 0) {
        red = m_gamma[red];
        green = m_gamma[green];
        blue = m_gamma[blue];
    }
    return premultiplied(colour >> 24, red, green, blue);
}

void PNGReader::buildLookup(uint32_t* lookup) const
{
    for (uint32_t i = 0; i < 256; ++i)
        lookup[i] = finish(m_colorType == kPalette ? m_palette[i] : 0xFF000000u | i * 0x010101u);
}

void PNGReader::storeRow(const uint8_t* row, int32_t count, int32_t y, int32_t x0, int32_t dx, uint32_t* lookup)
{
    // Positions outside the bitmap (one kept from before may be smaller) are dropped.
    const SBitmapCore& bitmap = *m_bitmap;
    if (y >= bitmap.m_height || x0 >= bitmap.m_width)
        return;
    count = std::min(count, (bitmap.m_width - x0 + dx - 1) / dx);
    uint8_t* out = bitmap.m_bits + static_cast<ptrdiff_t>(y) * bitmap.m_rowBytes;
    // Bytes per sample: 16-bit samples are read by their high byte.
    const int32_t wide = m_bitDepth == 16 ? 2 : 1;
    switch (m_colorType) {
    case kGray:
    case kPalette:
        if (m_bitDepth >= 8) {
            putRow(out, count, x0, dx, [&](int32_t i) { return lookup[row[i * wide]]; });
        } else {
            const int32_t depth = m_bitDepth;
            const int32_t perByte = 8 / depth;
            const uint32_t mask = (1u << depth) - 1;
            const bool gray = m_colorType == kGray;
            putRow(out, count, x0, dx, [&](int32_t i) {
                // Samples from the most significant bits.
                const uint32_t sample = row[i / perByte] >> (8 - depth * (i % perByte + 1)) & mask;
                return lookup[gray ? scaleSample(sample, depth) : sample];
            });
        }
        break;
    case kRgb:
        if (m_transparentColor == 0 && m_gamma[255] == 0) {
            putRow(out, count, x0, dx, [&](int32_t i) {
                const uint8_t* p = row + 3 * wide * i;
                return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[wide]) << 8 | p[2 * wide];
            });
        } else {
            putRow(out, count, x0, dx, [&](int32_t i) {
                const uint8_t* p = row + 3 * wide * i;
                return finish(0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[wide]) << 8 | p[2 * wide]);
            });
        }
        break;
    case kGrayAlpha:
        putRow(out, count, x0, dx, [&](int32_t i) {
            const uint8_t* p = row + 2 * wide * i;
            return finish(uint32_t(p[wide]) << 24 | p[0] * 0x010101u);
        });
        break;
    case kRgbAlpha:
        if (m_gamma[255] == 0) {
            putRow(out, count, x0, dx, [&](int32_t i) {
                const uint8_t* p = row + 4 * wide * i;
                return premultiplied(p[3 * wide], p[0], p[wide], p[2 * wide]);
            });
        } else {
            putRow(out, count, x0, dx, [&](int32_t i) {
                const uint8_t* p = row + 4 * wide * i;
                return finish(uint32_t(p[3 * wide]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[wide]) << 8
                              | p[2 * wide]);
            });
        }
        break;
    default:
        break;
    }
}

} // namespace vello
