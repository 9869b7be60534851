// Decoding bitmap tags: JPEG images of 320 x 480 and 1,024 x 768 (baseline and
// progressive) through the bitmap store's decode job against libjpeg decoding the same
// stream from memory into BGRA rows, and a lossless 32-bit image through the job against
// zlib's `uncompress` of the same data. The ratio of each pair is the figure that matters.
//
// The PNG and GIF readers on 1,024 x 768 images, each into a fresh bitmap: PNG files
// written by libpng (RGBA, palette, and the RGBA image interlaced) against libpng decoding
// the same bytes to 32-bit rows (png_read_image with expand, BGR order and a filler), the
// target at most 1.2; a GIF written by giflib against giflib's DGifSlurp followed by the
// mapping of its indexes through the colour table to 32-bit rows, the target at most 1.2.
// The readers' work is mostly zlib's inflate (PNG) and the LZW decode itself (GIF).
//
// Both JPEG sides spend nearly all their time inside libjpeg, so the ratio measures what
// the store adds around it: the tag record and bitmap, the error and source managers, the
// guarded reads of rows and a fresh pixel buffer per decode. It cannot fall below about
// 1.0; the target is at most 1.05 for every size and kind.
#include "player/bitmaps/BitmapDecodeJob.h"
#include "player/bitmaps/GIFReader.h"
#include "player/bitmaps/PNGReader.h"
#include "player/bitmaps/SBitmapCore.h"

#include "player/core/SParserBuffer.h"
#include "tools/swfgen/Image.h"
#include "tools/swfgen/JpegEncoder.h"
#include "tools/swfgen/LosslessEncoder.h"
#include "tools/swfgen/Tags.h"

#include "memory/GCHeap.h"

#include "bench/Loop.h"
#include "testsupport/ImageOracles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

namespace {

struct Heap {
    Heap()
    {
        if (!Gelmo::GCHeap::instance())
            Gelmo::GCHeap::create({});
    }
};

swfgen::Image photo(int width, int height)
{
    return swfgen::makePattern("rings", width, height, {230, 180, 40, 255}, {30, 60, 200, 255});
}

const std::vector<uint8_t>& jpegStream(int width, int height, bool progressive)
{
    static std::vector<uint8_t> streams[4];
    std::vector<uint8_t>& stream = streams[(width > 320 ? 2 : 0) + (progressive ? 1 : 0)];
    if (stream.empty())
        stream = swfgen::encodeJpeg(photo(width, height), {85, progressive});
    return stream;
}

// One decode of the tag's bitmap, then its pixels dropped again.
void decodeTag(const std::vector<uint8_t>& tag)
{
    vello::SParserBuffer* record =
        vello::SParserBuffer::create(tag.data(), static_cast<int32_t>(tag.size()), tag.size(), false, nullptr);
    vello::SBitmapCore bitmap;
    bitmap.initFromTag(record, tag.data(), static_cast<int32_t>(tag.size()));
    record->release();
    bitmap.decodeNow(nullptr, nullptr, false);
    benchmark::DoNotOptimize(bitmap.m_pixels);
}

void JpegByStore(benchmark::State& state)
{
    Heap heap;
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::vector<uint8_t> tag =
        swfgen::encodeTags({swfgen::tags::defineBitsJPEG2(1, jpegStream(width, height, state.range(2) != 0))});
    tarmo::bench::loop(state, [&] { decodeTag(tag); });
}

void JpegByLibrary(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const std::vector<uint8_t>& jpeg = jpegStream(width, height, state.range(2) != 0);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    tarmo::bench::loop(state, [&] {
        jpeg_decompress_struct info{};
        jpeg_error_mgr error{};
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = pixels.data() + static_cast<size_t>(info.output_scanline) * static_cast<size_t>(width) * 4;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    });
}

const swfgen::LosslessBitmap& losslessImage()
{
    static const swfgen::LosslessBitmap image =
        swfgen::encodeLossless(photo(1024, 768), swfgen::LosslessFormat::Argb32, true);
    return image;
}

void LosslessByStore(benchmark::State& state)
{
    Heap heap;
    const swfgen::LosslessBitmap& image = losslessImage();
    const std::vector<uint8_t> tag = swfgen::encodeTags({swfgen::tags::defineBitsLossless(
        1, image.format, image.width, image.height, image.colorTableSize, image.zlibData, true)});
    tarmo::bench::loop(state, [&] { decodeTag(tag); });
}

void LosslessByZlib(benchmark::State& state)
{
    const swfgen::LosslessBitmap& image = losslessImage();
    std::vector<uint8_t> pixels(static_cast<size_t>(image.width) * image.height * 4);
    tarmo::bench::loop(state, [&] {
        uLongf size = static_cast<uLongf>(pixels.size());
        uncompress(pixels.data(), &size, image.zlibData.data(), static_cast<uLong>(image.zlibData.size()));
        benchmark::DoNotOptimize(pixels.data());
    });
}

// ---- PNG and GIF

// The photo with a translucent disc, and a picture of few enough colours for a palette:
// only its blue channel varies.
swfgen::Image translucentPhoto()
{
    swfgen::Image image = photo(1024, 768);
    const swfgen::Image disc = swfgen::makePattern("disc", 1024, 768, {0, 0, 0, 255}, {0, 0, 0, 96});
    for (size_t p = 0; p < image.pixels.size(); ++p)
        image.pixels[p].alpha = disc.pixels[p].alpha;
    return image;
}

swfgen::Image fewColours()
{
    return swfgen::makePattern("rings", 1024, 768, {230, 180, 40, 255}, {230, 180, 200, 255});
}

enum PngKind { kRgba = 0, kPalette = 1, kAdam7 = 2 };

const std::vector<uint8_t>& pngFile(int kind)
{
    static std::vector<uint8_t> files[3];
    std::vector<uint8_t>& file = files[kind];
    if (!file.empty())
        return file;
    testsupport::PngSpec spec;
    spec.width = 1024;
    spec.height = 768;
    if (kind == kPalette) {
        const swfgen::Image image = fewColours();
        spec.colorType = PNG_COLOR_TYPE_PALETTE;
        std::vector<uint32_t> colours;
        for (int32_t y = 0; y < 768; ++y) {
            std::vector<uint8_t> row;
            for (int32_t x = 0; x < 1024; ++x) {
                const swfgen::Rgba& c = image.at(x, y);
                const uint32_t rgb = uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
                size_t index = std::find(colours.begin(), colours.end(), rgb) - colours.begin();
                if (index == colours.size())
                    colours.push_back(rgb);
                row.push_back(uint8_t(index));
            }
            spec.rows.push_back(std::move(row));
        }
        for (uint32_t rgb : colours)
            spec.palette.push_back({uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
    } else {
        const swfgen::Image image = translucentPhoto();
        spec.interlace = kind == kAdam7;
        for (int32_t y = 0; y < 768; ++y) {
            std::vector<uint8_t> row;
            for (int32_t x = 0; x < 1024; ++x) {
                const swfgen::Rgba& c = image.at(x, y);
                row.insert(row.end(), {c.red, c.green, c.blue, c.alpha});
            }
            spec.rows.push_back(std::move(row));
        }
    }
    file = testsupport::libpngEncode(spec);
    return file;
}

void PngByReader(benchmark::State& state)
{
    Heap heap;
    const std::vector<uint8_t>& file = pngFile(static_cast<int>(state.range(0)));
    tarmo::bench::loop(state, [&] {
        vello::SBitmapCore bitmap;
        vello::PNGReader reader;
        reader.init(file.data(), static_cast<int32_t>(file.size()), &bitmap, nullptr);
        if (!reader.readHeader() || !reader.decode())
            state.SkipWithError("the PNG did not decode");
        benchmark::DoNotOptimize(bitmap.m_pixels);
    });
}

// One decode through libpng into the rows; no object with a destructor in this frame,
// which libpng may jump back into.
bool libpngRows(testsupport::detail::PngSource* source, png_bytep* rows)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, source, testsupport::detail::readBytes);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void PngByLibpng(benchmark::State& state)
{
    const std::vector<uint8_t>& file = pngFile(static_cast<int>(state.range(0)));
    std::vector<uint8_t> pixels(size_t(1024) * 768 * 4);
    std::vector<png_bytep> rows;
    for (size_t y = 0; y < 768; ++y)
        rows.push_back(pixels.data() + y * 1024 * 4);
    tarmo::bench::loop(state, [&] {
        testsupport::detail::PngSource source{file.data(), file.size(), 0};
        if (!libpngRows(&source, rows.data()))
            state.SkipWithError("libpng did not decode");
        benchmark::DoNotOptimize(pixels.data());
    });
}

const std::vector<uint8_t>& gifFile()
{
    static std::vector<uint8_t> file;
    if (!file.empty())
        return file;
    const swfgen::Image image = fewColours();
    testsupport::GifSpec spec;
    spec.screenWidth = 1024;
    spec.screenHeight = 768;
    testsupport::GifFrame frame;
    frame.width = 1024;
    frame.height = 768;
    std::vector<uint32_t> colours;
    for (const swfgen::Rgba& c : image.pixels) {
        const uint32_t rgb = uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
        size_t index = std::find(colours.begin(), colours.end(), rgb) - colours.begin();
        if (index == colours.size())
            colours.push_back(rgb);
        frame.indexes.push_back(uint8_t(index));
    }
    colours.resize(256);
    for (uint32_t rgb : colours)
        spec.globalColors.push_back({uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
    spec.frames.push_back(frame);
    file = testsupport::giflibEncode(spec);
    return file;
}

void GifByReader(benchmark::State& state)
{
    Heap heap;
    const std::vector<uint8_t>& file = gifFile();
    tarmo::bench::loop(state, [&] {
        vello::SBitmapCore bitmap;
        vello::GIFReader reader;
        reader.init(file.data(), static_cast<int32_t>(file.size()), &bitmap, nullptr);
        if (!reader.readHeader() || !reader.readImage())
            state.SkipWithError("the GIF did not decode");
        benchmark::DoNotOptimize(bitmap.m_pixels);
    });
}

void GifByGiflib(benchmark::State& state)
{
    const std::vector<uint8_t>& file = gifFile();
    std::vector<uint32_t> pixels(size_t(1024) * 768);
    tarmo::bench::loop(state, [&] {
        testsupport::detail::GifSource source{file.data(), file.size(), 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&source, testsupport::detail::readGifBytes, &error);
        if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
            state.SkipWithError("giflib did not decode");
        } else {
            const SavedImage& image = gif->SavedImages[0];
            const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
            uint32_t table[256] = {};
            for (int i = 0; i < map->ColorCount; ++i)
                table[i] = 0xFF000000u | uint32_t(map->Colors[i].Red) << 16 | uint32_t(map->Colors[i].Green) << 8
                           | map->Colors[i].Blue;
            const size_t count = size_t(image.ImageDesc.Width) * size_t(image.ImageDesc.Height);
            for (size_t i = 0; i < count && i < pixels.size(); ++i)
                pixels[i] = table[image.RasterBits[i]];
        }
        DGifCloseFile(gif, &error);
        benchmark::DoNotOptimize(pixels.data());
    });
}

void jpegSizes(benchmark::internal::Benchmark* bench)
{
    for (int progressive : {0, 1}) {
        bench->Args({320, 480, progressive});
        bench->Args({1024, 768, progressive});
    }
    bench->Unit(benchmark::kMillisecond);
}

BENCHMARK(JpegByStore)->Apply(jpegSizes);
BENCHMARK(JpegByLibrary)->Apply(jpegSizes);
BENCHMARK(LosslessByStore)->Unit(benchmark::kMillisecond);
BENCHMARK(LosslessByZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(PngByReader)->DenseRange(kRgba, kAdam7)->Unit(benchmark::kMillisecond);
BENCHMARK(PngByLibpng)->DenseRange(kRgba, kAdam7)->Unit(benchmark::kMillisecond);
BENCHMARK(GifByReader)->Unit(benchmark::kMillisecond);
BENCHMARK(GifByGiflib)->Unit(benchmark::kMillisecond);

} // namespace
