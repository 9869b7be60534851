// Decoding bitmap tags: JPEG images of 320 x 480 and 1,024 x 768 (baseline and
// progressive) through the bitmap store's decode job against libjpeg decoding the same
// stream from memory into BGRA rows, and a lossless 32-bit image through the job against
// zlib's `uncompress` of the same data. The ratio of each pair is the figure that matters.
//
// Both JPEG sides spend nearly all their time inside libjpeg, so the ratio measures what
// the store adds around it: the tag record and bitmap, the error and source managers, the
// guarded reads of rows and a fresh pixel buffer per decode. It cannot fall below about
// 1.0; the target is at most 1.05 for every size and kind.
#include "player/bitmaps/BitmapDecodeJob.h"
#include "player/bitmaps/SBitmapCore.h"

#include "player/core/SParserBuffer.h"
#include "tools/swfgen/Image.h"
#include "tools/swfgen/JpegEncoder.h"
#include "tools/swfgen/LosslessEncoder.h"
#include "tools/swfgen/Tags.h"

#include "memory/GCHeap.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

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

} // namespace
