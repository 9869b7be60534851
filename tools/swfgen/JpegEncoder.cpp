#include "tools/swfgen/JpegEncoder.h"

#include "tools/swfgen/Error.h"
#include "tools/swfgen/Movie.h"
#include "platform/Assert.h"

#include <cstdio>
#include <cstdlib>
// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

namespace swfgen {

namespace {

// Encoding our own in-memory pixels fails only when memory runs out; the generator then
// cannot go on, and stopping is the whole of the recovery.
[[noreturn]] void jpegFailed(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    std::fprintf(stderr, "swfgen: libjpeg: %s\n", message);
    TARMO_FATAL("JPEG encoding failed");
}

constexpr uint8_t kMarkerSOI = 0xD8;
constexpr uint8_t kMarkerEOI = 0xD9;
constexpr uint8_t kMarkerSOS = 0xDA;
constexpr uint8_t kMarkerDQT = 0xDB;
constexpr uint8_t kMarkerDHT = 0xC4;

} // namespace

std::vector<uint8_t> encodeJpeg(const Image& image, const JpegOptions& options)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = jpegFailed;
    jpeg_create_compress(&info);

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);

    std::vector<JSAMPLE> row(static_cast<size_t>(image.width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < image.width; ++x) {
            const Rgba& pixel = image.at(x, y);
            row[static_cast<size_t>(x) * 3] = pixel.red;
            row[static_cast<size_t>(x) * 3 + 1] = pixel.green;
            row[static_cast<size_t>(x) * 3 + 2] = pixel.blue;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

SplitJpeg splitJpegTables(const std::vector<uint8_t>& jpeg)
{
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != kMarkerSOI)
        throw Error("not a JPEG stream");
    SplitJpeg split;
    split.tables = {0xFF, kMarkerSOI};
    split.image = {0xFF, kMarkerSOI};
    size_t pos = 2;
    bool scanSeen = false;
    while (pos + 4 <= jpeg.size()) {
        if (jpeg[pos] != 0xFF)
            throw Error("JPEG marker expected");
        const uint8_t marker = jpeg[pos + 1];
        if (marker == kMarkerEOI)
            break;
        const size_t length = static_cast<size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
        size_t end = pos + 2 + length;
        if (end > jpeg.size())
            throw Error("JPEG segment runs past the stream");
        if (marker == kMarkerSOS) {
            // Entropy-coded data runs to the next marker that is neither a stuffed 0xFF00
            // nor a restart marker.
            while (end + 1 < jpeg.size()
                   && !(jpeg[end] == 0xFF && jpeg[end + 1] != 0x00 && (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7)))
                ++end;
        }
        const bool table = !scanSeen && (marker == kMarkerDQT || marker == kMarkerDHT);
        auto& target = table ? split.tables : split.image;
        target.insert(target.end(), jpeg.begin() + static_cast<long>(pos), jpeg.begin() + static_cast<long>(end));
        if (marker == kMarkerSOS)
            scanSeen = true;
        pos = end;
    }
    split.tables.insert(split.tables.end(), {0xFF, kMarkerEOI});
    split.image.insert(split.image.end(), {0xFF, kMarkerEOI});
    return split;
}

std::vector<uint8_t> compressedAlpha(const Image& image)
{
    std::vector<uint8_t> alpha;
    alpha.reserve(image.pixels.size());
    for (const auto& pixel : image.pixels)
        alpha.push_back(pixel.alpha);
    return zlibCompress(alpha);
}

} // namespace swfgen
