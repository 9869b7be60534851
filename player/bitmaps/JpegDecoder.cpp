#include "player/bitmaps/JpegDecoder.h"

#include "player/bitmaps/SBitmapCore.h"

#include "player/core/SParser.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <jerror.h>

static_assert(std::endian::native == std::endian::little, "BGRA scanlines are read as 0xAARRGGBB words");

namespace vello {

namespace {

// The library's state once a header is read and decompression may start.
constexpr int kHeaderReadState = 202;

JpegDecoder* decoderOf(j_decompress_ptr info)
{
    return static_cast<JpegDecoder*>(info->client_data);
}

// ---- Error manager: nothing is printed; an error jumps back to the wrapper ----

[[noreturn]] void errorExit(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegDecoder::ErrorManager*>(info->err);
    error->code = error->manager.msg_code > 0 ? error->manager.msg_code : 1;
    std::longjmp(error->recovery, 1);
}

void emitMessage(j_common_ptr, int) {}
void outputMessage(j_common_ptr) {}
void formatMessage(j_common_ptr, char* buffer)
{
    buffer[0] = 0;
}
void resetErrorManager(j_common_ptr) {}

// ---- Source manager over the reader ----

void initSource(j_decompress_ptr) {}

// The reader's bytes the library may have in place: the rest of the tag when all of it
// is there, otherwise the whole chunks of kInputBufferSize that are (the bytes that
// chunk-by-chunk reading would hand over before it met the end of the data).
int64_t bytesInPlace(const SParser& reader)
{
    const SParserBuffer* buffer = reader.buffer();
    if (!buffer || !buffer->data || reader.pos() < 0)
        return 0;
    const int64_t pos = reader.pos();
    const int64_t readable = buffer->readableEnd();
    if (reader.tagEnd() <= readable)
        return std::max<int64_t>(0, reader.tagEnd() - pos);
    const int64_t chunk = JpegDecoder::kInputBufferSize;
    return std::max<int64_t>(0, (readable - pos) / chunk * chunk);
}

// The library reads the reader's own bytes where they are, as much at once as there is:
// its fast Huffman decoding wants several kilobytes ahead of it, which a small copied
// chunk never has. The copied chunk remains for the end of the data.
boolean fillInputBuffer(j_decompress_ptr info)
{
    JpegDecoder* decoder = decoderOf(info);
    SParser* reader = decoder->m_reader;
    if (const int64_t inPlace = reader ? bytesInPlace(*reader) : 0; inPlace > 0) {
        // The end is at most the readable end, itself within 32 bits.
        decoder->m_suppliedEnd = false;
        decoder->m_source.next_input_byte = reader->buffer()->data + reader->pos();
        decoder->m_source.bytes_in_buffer = static_cast<size_t>(inPlace);
        reader->setPos(static_cast<int32_t>(reader->pos() + inPlace));
        return TRUE;
    }
    int32_t count = reader ? reader->getData(decoder->m_buffer, JpegDecoder::kInputBufferSize) : 0;
    decoder->m_suppliedEnd = count <= 0;
    if (count <= 0) {
        // A truncated stream ends here instead of failing.
        decoder->m_buffer[0] = 0xFF;
        decoder->m_buffer[1] = JPEG_EOI;
        count = 2;
    }
    decoder->m_source.next_input_byte = decoder->m_buffer;
    decoder->m_source.bytes_in_buffer = static_cast<size_t>(count);
    return TRUE;
}

void skipInputData(j_decompress_ptr info, long count)
{
    JpegDecoder* decoder = decoderOf(info);
    jpeg_source_mgr& source = decoder->m_source;
    while (count > 0) {
        if (static_cast<size_t>(count) <= source.bytes_in_buffer) {
            source.next_input_byte += count;
            source.bytes_in_buffer -= static_cast<size_t>(count);
            return;
        }
        count -= static_cast<long>(source.bytes_in_buffer);
        source.bytes_in_buffer = 0;
        if (decoder->m_suppliedEnd)
            return;
        fillInputBuffer(info);
    }
}

void termSource(j_decompress_ptr info)
{
    JpegDecoder* decoder = decoderOf(info);
    SParser* reader = decoder->m_reader;
    if (!reader)
        return;
    // Bytes read ahead go back to the reader (the supplied end marker came from nowhere).
    if (!decoder->m_suppliedEnd)
        reader->setPos(reader->pos() - static_cast<int32_t>(decoder->m_source.bytes_in_buffer));
    decoder->m_source.bytes_in_buffer = 0;
    // Application segments after the image are stepped over.
    const uint8_t* data = reader->buffer() ? reader->buffer()->data : nullptr;
    const int64_t end = std::min<int64_t>(reader->tagEnd(), reader->buffer() ? reader->buffer()->readableEnd() : 0);
    while (data && reader->pos() >= 0 && reader->pos() + 4 <= end) {
        const uint8_t* p = data + reader->pos();
        if (p[0] != 0xFF || p[1] < 0xE0 || p[1] > 0xEF)
            break;
        const int32_t length = p[2] << 8 | p[3];
        if (length < 2 || reader->pos() + 2 + length > end)
            break;
        reader->setPos(reader->pos() + 2 + length);
    }
}

// ---- Guarded library calls: no object with a destructor in these frames ----

#define TARMO_JPEG_GUARD(decoder)                                                                                      \
    if (setjmp((decoder)->m_error.recovery))                                                                           \
        return -(decoder)->m_error.code;

int guardedCreate(JpegDecoder* decoder)
{
    TARMO_JPEG_GUARD(decoder)
    jpeg_create_decompress(&decoder->m_info);
    decoder->m_created = true;
    decoder->m_info.client_data = decoder;
    // Kept APP14 segments still reach the library's own reading of them.
    jpeg_save_markers(&decoder->m_info, JPEG_APP0 + 14, 0xFFFF);
    return 0;
}

int guardedReadHeader(JpegDecoder* decoder, bool requireImage)
{
    TARMO_JPEG_GUARD(decoder)
    return jpeg_read_header(&decoder->m_info, requireImage ? TRUE : FALSE);
}

int guardedCalcOutputDimensions(JpegDecoder* decoder)
{
    TARMO_JPEG_GUARD(decoder)
    jpeg_calc_output_dimensions(&decoder->m_info);
    return 0;
}

int guardedStart(JpegDecoder* decoder)
{
    TARMO_JPEG_GUARD(decoder)
    return jpeg_start_decompress(&decoder->m_info) ? 0 : -1;
}

int guardedReadScanline(JpegDecoder* decoder, uint8_t* row)
{
    TARMO_JPEG_GUARD(decoder)
    JSAMPROW rows[1] = {row};
    return static_cast<int>(jpeg_read_scanlines(&decoder->m_info, rows, 1));
}

// Rows straight into the bitmap: as many as the library has ready, up to `count`, in
// one guarded call (rows of `rowBytes` from `first`). The rows read, or the negated code.
constexpr int kRowsPerCall = 16;
int guardedReadRows(JpegDecoder* decoder, uint8_t* first, ptrdiff_t rowBytes, int count)
{
    TARMO_JPEG_GUARD(decoder)
    JSAMPROW rows[kRowsPerCall];
    for (int i = 0; i < count; ++i)
        rows[i] = first + i * rowBytes;
    return static_cast<int>(jpeg_read_scanlines(&decoder->m_info, rows, static_cast<JDIMENSION>(count)));
}

int guardedFinish(JpegDecoder* decoder)
{
    TARMO_JPEG_GUARD(decoder)
    jpeg_finish_decompress(&decoder->m_info);
    return 0;
}

void endDecompression(JpegDecoder* decoder)
{
    // Keeps the tables for the next image of a shared decoder.
    jpeg_abort_decompress(&decoder->m_info);
}

// The deblocking marker among the kept APP14 segments: "Vello", two zeros, a factor.
void findDeblockingMarker(JpegDecoder* decoder)
{
    decoder->m_markerSeen = false;
    decoder->m_markerFactor = 0;
    for (jpeg_saved_marker_ptr marker = decoder->m_info.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 14 || marker->data_length < 9 || marker->data_length > 11)
            continue;
        const uint8_t* data = marker->data;
        if (std::memcmp(data, "Vello", 5) != 0 || data[5] != 0 || data[6] != 0)
            continue;
        decoder->m_markerSeen = true;
        decoder->m_markerFactor = static_cast<uint16_t>(data[7] << 8 | data[8]);
    }
}

int32_t tableSum(const JQUANT_TBL* table)
{
    int32_t sum = 0;
    if (table)
        for (int32_t i = 0; i < DCTSIZE2; ++i)
            sum += table->quantval[i];
    return sum;
}

uint8_t clampByte(int32_t v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// The correction of an edge difference: itself up to c, falling back to 0 at 2c.
int32_t ramp(int32_t d, int32_t c)
{
    const int32_t magnitude = d < 0 ? -d : d;
    if (c <= 0 || magnitude >= 2 * c)
        return 0;
    if (magnitude <= c)
        return d;
    return d < 0 ? -(2 * c - magnitude) : 2 * c - magnitude;
}

// One pass over the block edges across `lines` lines of `length` values, reading
// `source` and writing the eight values around each edge transposed into `target`.
void deblockPass(const uint8_t* source, uint8_t* target, int32_t length, int32_t lines, int32_t c)
{
    const int32_t edges = length / 8;
    const int32_t blockLines = lines / 8;
    for (int32_t b = 0; b + 1 < blockLines; ++b) {
        for (int32_t k = 1; k < edges; ++k) {
            const int32_t x = 8 * k;
            for (int32_t y = 8 * b; y < 8 * b + 8; ++y) {
                const uint8_t* line = source + static_cast<ptrdiff_t>(y) * length + x;
                int32_t p[14];
                for (int32_t i = 0; i < 14; ++i)
                    p[i] = line[i - 7];
                // p[7] is the first pixel past the edge.
                int32_t equal = 0;
                for (int32_t i = 3; i < 10; ++i)
                    equal += p[i] == p[i + 1] ? 1 : 0;
                int32_t out[8];
                if (equal >= 6) {
                    for (int32_t i = 0; i < 8; ++i) {
                        const int32_t at = i + 3;
                        int32_t sum = p[at];
                        for (int32_t j = at - 3; j <= at + 3; ++j)
                            sum += p[j];
                        out[i] = (sum + 4) >> 3;
                    }
                } else {
                    for (int32_t i = 0; i < 8; ++i)
                        out[i] = p[i + 3];
                    const int32_t d = ramp((p[5] + 3 * (p[7] - p[6]) - p[8] + 4) >> 3, c);
                    out[3] = std::clamp(p[6] + d, 0, 255);
                    out[4] = std::clamp(p[7] - d, 0, 255);
                }
                for (int32_t i = 0; i < 8; ++i)
                    target[static_cast<ptrdiff_t>(x - 4 + i) * lines + y] = static_cast<uint8_t>(out[i]);
            }
        }
    }
}

} // namespace

void deblockPlane(uint8_t* plane, uint8_t* work, int32_t stride, int32_t height, int32_t strength)
{
    const int32_t c = std::min(strength / 4, 127);
    deblockPass(plane, work, stride, height, c);
    deblockPass(work, plane, height, stride, c);
}

bool JpegDecoder::open(SParser& reader, bool* retry)
{
    *retry = false;
    jpeg_std_error(&m_error.manager);
    m_error.manager.error_exit = errorExit;
    m_error.manager.emit_message = emitMessage;
    m_error.manager.output_message = outputMessage;
    m_error.manager.format_message = formatMessage;
    m_error.manager.reset_error_mgr = resetErrorManager;
    m_info.err = &m_error.manager;
    if (guardedCreate(this) < 0)
        return false;
    m_source.init_source = initSource;
    m_source.fill_input_buffer = fillInputBuffer;
    m_source.skip_input_data = skipInputData;
    m_source.resync_to_restart = jpeg_resync_to_restart;
    m_source.term_source = termSource;
    m_info.src = &m_source;
    setReader(reader);
    const int result = guardedReadHeader(this, false);
    if (result < 0) {
        *retry = result == -JERR_BAD_HUFF_TABLE;
        return false;
    }
    return true;
}

void JpegDecoder::setReader(SParser& reader)
{
    m_reader = &reader;
    m_source.next_input_byte = nullptr;
    m_source.bytes_in_buffer = 0;
    m_suppliedEnd = false;
}

bool JpegDecoder::readHeaderInto(SBitmapCore* bitmap)
{
    // open read the header already; a tables-only stream has no image size.
    if (m_info.global_state != kHeaderReadState || m_info.image_width == 0)
        return false;
    bitmap->m_format = SBitmapCore::kArgb32;
    bitmap->m_width = static_cast<int32_t>(m_info.image_width);
    bitmap->m_height = static_cast<int32_t>(m_info.image_height);
    bitmap->m_rowBytes = 4 * bitmap->m_width;
    return true;
}

bool JpegDecoder::decode(SBitmapCore* bitmap, bool* retry, uint16_t deblockParam, int32_t scaleDenominator)
{
    *retry = false;
    // open may have read this image's header already; otherwise read the next one.
    if (m_info.global_state != kHeaderReadState) {
        const int result = guardedReadHeader(this, true);
        if (result < 0) {
            *retry = result == -JERR_BAD_HUFF_TABLE;
            endDecompression(this);
            return false;
        }
    }
    findDeblockingMarker(this);
    m_info.scale_num = 1;
    m_info.scale_denom = static_cast<unsigned int>(scaleDenominator);

    uint32_t factor = m_markerSeen ? m_markerFactor : 256;
    bool deblock = deblockParam != 0 || (m_markerSeen && m_markerFactor != 0);
    if (deblockParam != 0)
        factor = std::min<uint32_t>(uint32_t(deblockParam) * factor / 256, 65535);
    const J_COLOR_SPACE space = m_info.jpeg_color_space;
    if (deblock) {
        if (space == JCS_YCbCr || space == JCS_GRAYSCALE)
            m_info.out_color_space = space;
        else
            deblock = false;
    }
    m_deblockFactor = deblock ? factor : 0;
    if (!deblock && m_info.out_color_space == JCS_RGB)
        m_info.out_color_space = JCS_EXT_BGRA;

    // The size is refused before the library allocates anything for it.
    if (guardedCalcOutputDimensions(this) < 0 || m_info.output_width > uint32_t(kLargestSide)
        || m_info.output_height > uint32_t(kLargestSide) || m_info.output_width == 0 || m_info.output_height == 0) {
        endDecompression(this);
        return false;
    }
    if (int result = guardedStart(this); result < 0) {
        *retry = result == -JERR_BAD_HUFF_TABLE;
        endDecompression(this);
        return false;
    }
    const int32_t width = static_cast<int32_t>(m_info.output_width);
    const int32_t height = static_cast<int32_t>(m_info.output_height);
    const int32_t components = m_info.output_components;
    if (!bitmap->m_external && !bitmap->m_pixels)
        bitmap->allocPixels(SBitmapCore::kArgb32, width, height, nullptr, false, false);
    // Pixels kept from before must fit the image exactly.
    const bool fits = bitmap->m_format == SBitmapCore::kArgb32 && bitmap->m_width == width
        && bitmap->m_height == height && bitmap->m_rowBytes >= 4 * width;
    if ((!bitmap->m_pixels && !bitmap->m_external) || !fits) {
        if (!bitmap->m_external)
            bitmap->freeBits(false);
        endDecompression(this);
        return false;
    }

    const int32_t paddedWidth = (width + 31) & ~7;
    const int32_t paddedHeight = (height + 31) & ~7;
    const size_t planeBytes = size_t(paddedWidth) * size_t(paddedHeight);
    uint8_t* scanline = nullptr;
    uint8_t* planes = nullptr;
    uint8_t* work = nullptr;
    const bool direct = !deblock && m_info.out_color_space == JCS_EXT_BGRA;
    if (deblock) {
        planes = static_cast<uint8_t*>(Gelmo::systemAlloc(planeBytes * size_t(components), Gelmo::AllocFlags::CanFail));
        work = static_cast<uint8_t*>(
            Gelmo::systemAlloc(planeBytes * size_t(components), Gelmo::AllocFlags::CanFail | Gelmo::AllocFlags::Zero));
    }
    if (!direct)
        scanline = static_cast<uint8_t*>(
            Gelmo::systemAlloc(size_t(width) * size_t(components), Gelmo::AllocFlags::CanFail));
    const auto releaseBuffers = [&] {
        Gelmo::systemFree(scanline);
        Gelmo::systemFree(planes);
        Gelmo::systemFree(work);
    };
    if ((deblock && (!planes || !work)) || (!direct && !scanline)) {
        releaseBuffers();
        if (!bitmap->m_external)
            bitmap->freeBits(false);
        endDecompression(this);
        return false;
    }

    bitmap->lockBits(true);
    uint8_t* const bits = bitmap->m_bits;
    const int32_t rowBytes = bitmap->m_rowBytes;
    if (!bits) {
        bitmap->unlockBits();
        releaseBuffers();
        endDecompression(this);
        return false;
    }
    while (m_info.output_scanline < m_info.output_height) {
        const int32_t line = static_cast<int32_t>(m_info.output_scanline);
        uint8_t* const row = bits + static_cast<ptrdiff_t>(line) * rowBytes;
        const int rowsWanted = std::min<int>(kRowsPerCall, height - line);
        if ((direct ? guardedReadRows(this, row, rowBytes, rowsWanted) : guardedReadScanline(this, scanline)) < 0) {
            bitmap->unlockBits();
            if (!bitmap->m_external)
                bitmap->freeBits(false);
            releaseBuffers();
            endDecompression(this);
            return false;
        }
        if (direct)
            continue;
        auto* out = reinterpret_cast<uint32_t*>(row);
        if (deblock) {
            for (int32_t c = 0; c < components; ++c) {
                uint8_t* planeRow = planes + size_t(c) * planeBytes + size_t(line + 8) * size_t(paddedWidth);
                for (int32_t x = 0; x < width; ++x)
                    planeRow[x + 8] = scanline[x * components + c];
                std::memset(planeRow, scanline[c], 8);
                std::memset(planeRow + width + 8, scanline[(width - 1) * components + c],
                            size_t(paddedWidth - width - 8));
            }
            continue;
        }
        switch (m_info.out_color_space) {
        case JCS_CMYK:
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = scanline + 4 * x;
                const uint32_t k = p[3];
                const auto channel = [k](uint32_t v) { return (v * k + v * k / 256 + 1) >> 8; };
                out[x] = 0xFF000000u | channel(p[0]) << 16 | channel(p[1]) << 8 | channel(p[2]);
            }
            break;
        case JCS_GRAYSCALE:
            for (int32_t x = 0; x < width; ++x)
                out[x] = 0xFF000000u | uint32_t(scanline[x]) * 0x010101u;
            break;
        case JCS_RGB:
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = scanline + 3 * x;
                out[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
            break;
        default:
            break;
        }
    }

    if (deblock) {
        for (int32_t c = 0; c < components; ++c) {
            uint8_t* plane = planes + size_t(c) * planeBytes;
            for (int32_t r = 0; r < 8; ++r)
                std::memcpy(plane + size_t(r) * size_t(paddedWidth), plane + size_t(8) * size_t(paddedWidth),
                            size_t(paddedWidth));
            for (int32_t r = height + 8; r < paddedHeight; ++r)
                std::memcpy(plane + size_t(r) * size_t(paddedWidth),
                            plane + size_t(height + 7) * size_t(paddedWidth), size_t(paddedWidth));
        }
        const int64_t luma = int64_t(tableSum(m_info.quant_tbl_ptrs[0])) * factor / 16384;
        const int64_t chroma = m_info.quant_tbl_ptrs[1]
            ? (luma + tableSum(m_info.quant_tbl_ptrs[1])) * int64_t(factor) / 16384
            : luma;
        for (int32_t c = 0; c < components; ++c)
            deblockPlane(planes + size_t(c) * planeBytes, work, paddedWidth, paddedHeight,
                         static_cast<int32_t>(std::min<int64_t>(c == 0 ? luma : chroma, 0x7FFFFFFF)));
        for (int32_t y = 0; y < height; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(bits + static_cast<ptrdiff_t>(y) * rowBytes);
            const size_t at = size_t(y + 8) * size_t(paddedWidth) + 8;
            for (int32_t x = 0; x < width; ++x) {
                const int32_t luminance = planes[at + size_t(x)];
                if (components == 1) {
                    out[x] = 0xFF000000u | uint32_t(luminance) * 0x010101u;
                    continue;
                }
                const int32_t cb = planes[planeBytes + at + size_t(x)];
                const int32_t cr = planes[2 * planeBytes + at + size_t(x)];
                const uint8_t red = clampByte(luminance + ((cr * 91881 - 11760768) >> 16));
                const uint8_t green = clampByte(luminance - ((cr * 46802 + cb * 22554 - 8877568) >> 16));
                const uint8_t blue = clampByte(luminance + ((cb * 116130 - 14864640) >> 16));
                out[x] = 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
            }
        }
    }
    releaseBuffers();
    bitmap->unlockBits();
    if (guardedFinish(this) < 0)
        endDecompression(this);
    return true;
}

void JpegDecoder::close()
{
    if (m_created)
        jpeg_destroy_decompress(&m_info);
    m_created = false;
    m_reader = nullptr;
}

JpegDecoder* createJpegDecoder()
{
    void* block = Gelmo::systemAlloc(sizeof(JpegDecoder), Gelmo::AllocFlags::Zero);
    return static_cast<JpegDecoder*>(block);
}

void destroyJpegDecoder(JpegDecoder* decoder)
{
    if (!decoder)
        return;
    decoder->close();
    Gelmo::systemFree(decoder);
}

} // namespace vello
