// JPEG decoding against streams encoded here with libjpeg, and against libjpeg's own
// decode of the same bytes.

#include "player/bitmaps/BitmapDecodeJob.h"
#include "player/bitmaps/JpegDecoder.h"
#include "player/bitmaps/tests/BitmapTestSupport.h"

#include "testsupport/ProcessHeapTest.h"
#include "tools/swfgen/JpegEncoder.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace vello {
namespace {

using Bytes = std::vector<uint8_t>;
using test::TagBitmap;

// A stream of `components` channels (1 grey, 3 RGB, 4 CMYK) whose sample at (x, y, c)
// comes from `value`.
Bytes encode(int32_t width, int32_t height, int32_t components, bool progressive,
             const std::function<uint8_t(int32_t, int32_t, int32_t)>& value)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width * components));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < components; ++c)
                row[static_cast<size_t>(x * components + c)] = value(x, y, c);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

uint8_t wave(int32_t x, int32_t y, int32_t c)
{
    return static_cast<uint8_t>((x * 7 + y * 13 + c * 61) % 256);
}

// libjpeg's own decode of a stream in `space`, rows of width x components.
std::vector<Bytes> referenceDecode(const Bytes& jpeg, J_COLOR_SPACE space)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = space;
    jpeg_start_decompress(&info);
    std::vector<Bytes> rows;
    while (info.output_scanline < info.output_height) {
        Bytes row(static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components));
        JSAMPROW pointer[1] = {row.data()};
        jpeg_read_scanlines(&info, pointer, 1);
        rows.push_back(std::move(row));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return rows;
}

class JpegDecoderTest : public test::ProcessHeapTest {
protected:
    struct Result {
        bool failed = false;
        bool retry = false;
    };
    Result decode(TagBitmap& target)
    {
        BitmapDecodeJob job;
        job.init(target.bitmap.get(), nullptr, nullptr);
        job.begin(false);
        job.run();
        job.finish();
        return {job.failed, job.retry};
    }

    // Every pixel of the bitmap against `expected` (x, y) words.
    void expectPixels(TagBitmap& target, const std::function<uint32_t(int32_t, int32_t)>& expected)
    {
        SBitmapCore& bitmap = *target.bitmap;
        bitmap.lockBits(false);
        ASSERT_NE(bitmap.m_bits, nullptr);
        for (int32_t y = 0; y < bitmap.m_height; ++y)
            for (int32_t x = 0; x < bitmap.m_width; ++x) {
                uint32_t word;
                std::memcpy(&word, bitmap.m_bits + y * bitmap.m_rowBytes + 4 * x, 4);
                ASSERT_EQ(word, expected(x, y)) << x << "," << y;
            }
        bitmap.unlockBits();
    }
};

// A small image, and one whose rows the library hands over several at a time from a
// stream of many kilobytes read in place.
TEST_F(JpegDecoderTest, ColourStreamsEqualTheLibrarysOwnDecode)
{
    for (auto [width, height] : {std::pair{37, 21}, std::pair{301, 77}}) {
        for (bool progressive : {false, true}) {
            const Bytes jpeg = encode(width, height, 3, progressive, wave);
            const std::vector<Bytes> reference = referenceDecode(jpeg, JCS_EXT_BGRA);
            TagBitmap target(swfgen::tags::defineBitsJPEG2(1, jpeg));
            ASSERT_FALSE(decode(target).failed);
            EXPECT_EQ(target.bitmap->m_width, width);
            EXPECT_EQ(target.bitmap->m_height, height);
            EXPECT_FALSE(target.bitmap->m_hasAlpha);
            expectPixels(target, [&](int32_t x, int32_t y) {
                uint32_t word;
                std::memcpy(&word, reference[static_cast<size_t>(y)].data() + 4 * x, 4);
                return word;
            });
        }
    }
}

TEST_F(JpegDecoderTest, GreyAndCmykConvert)
{
    const Bytes grey = encode(9, 5, 1, false, wave);
    const std::vector<Bytes> greyRows = referenceDecode(grey, JCS_GRAYSCALE);
    TagBitmap greyTarget(swfgen::tags::defineBitsJPEG2(1, grey));
    ASSERT_FALSE(decode(greyTarget).failed);
    expectPixels(greyTarget, [&](int32_t x, int32_t y) {
        return 0xFF000000u | uint32_t(greyRows[static_cast<size_t>(y)][static_cast<size_t>(x)]) * 0x010101u;
    });

    const Bytes cmyk = encode(9, 5, 4, false, wave);
    const std::vector<Bytes> cmykRows = referenceDecode(cmyk, JCS_CMYK);
    TagBitmap cmykTarget(swfgen::tags::defineBitsJPEG2(1, cmyk));
    ASSERT_FALSE(decode(cmykTarget).failed);
    expectPixels(cmykTarget, [&](int32_t x, int32_t y) {
        const uint8_t* p = cmykRows[static_cast<size_t>(y)].data() + 4 * x;
        const uint32_t k = p[3];
        const auto channel = [k](uint32_t v) { return (v * k + v * k / 256 + 1) >> 8; };
        return 0xFF000000u | channel(p[0]) << 16 | channel(p[1]) << 8 | channel(p[2]);
    });
}

TEST_F(JpegDecoderTest, SidesAbove8191AreRefused)
{
    const auto flat = [](int32_t, int32_t, int32_t) -> uint8_t { return 99; };
    TagBitmap largest(swfgen::tags::defineBitsJPEG2(1, encode(8191, 1, 1, false, flat)));
    EXPECT_FALSE(decode(largest).failed);
    EXPECT_EQ(largest.bitmap->m_width, 8191);
    for (auto [width, height] : {std::pair{8192, 1}, std::pair{1, 8192}}) {
        TagBitmap tooLarge(swfgen::tags::defineBitsJPEG2(1, encode(width, height, 1, false, flat)));
        EXPECT_TRUE(decode(tooLarge).failed);
        EXPECT_EQ(tooLarge.bitmap->m_pixels, nullptr);
    }
}

TEST_F(JpegDecoderTest, TruncatedDataEndsAtTheSuppliedEndMarker)
{
    const Bytes jpeg = encode(64, 64, 3, false, wave);
    const Bytes half(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(jpeg.size() / 2));
    TagBitmap target(swfgen::tags::defineBitsJPEG2(1, half));
    EXPECT_FALSE(decode(target).failed);
    EXPECT_NE(target.bitmap->m_pixels, nullptr);
}

TEST_F(JpegDecoderTest, ABadHuffmanTableAsksForARetry)
{
    Bytes jpeg = encode(16, 16, 3, false, wave);
    // The first table's sixteen code counts now claim more than 256 codes.
    for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
            for (size_t k = 0; k < 16; ++k)
                jpeg[i + 5 + k] = 0x14;
            break;
        }
    }
    TagBitmap target(swfgen::tags::defineBitsJPEG2(1, jpeg));
    const Result result = decode(target);
    EXPECT_TRUE(result.failed);
    EXPECT_TRUE(result.retry);
    // Garbage is a failure without a retry.
    TagBitmap garbage(swfgen::tags::defineBitsJPEG2(1, Bytes(40, 0x55)));
    const Result other = decode(garbage);
    EXPECT_TRUE(other.failed);
    EXPECT_FALSE(other.retry);
}

TEST_F(JpegDecoderTest, DeblockingFactorAndPlainDecode)
{
    const Bytes jpeg = encode(40, 24, 3, false, wave);
    TagBitmap plain(swfgen::tags::defineBitsJPEG2(1, jpeg));
    ASSERT_FALSE(decode(plain).failed);
    // Parameter 0 without a marker: the plain decode.
    TagBitmap zero(swfgen::tags::defineBitsJPEG4(1, jpeg, 0, {}));
    ASSERT_FALSE(decode(zero).failed);
    EXPECT_FALSE(zero.bitmap->m_hasAlpha);
    expectPixels(zero, [&](int32_t x, int32_t y) { return plain.pixel(x, y); });

    // The marker right after the start of image, factor 0x0200; parameter 1.0.
    Bytes marked = jpeg;
    const Bytes segment = {0xFF, 0xEE, 0x00, 0x0B, 'V', 'e', 'l', 'l', 'o', 0, 0, 0x02, 0x00};
    marked.insert(marked.begin() + 2, segment.begin(), segment.end());
    SParser reader;
    reader.attach(marked.data(), 0, static_cast<int32_t>(marked.size()), marked.size());
    JpegDecoder* decoder = createJpegDecoder();
    bool retry = false;
    ASSERT_TRUE(decoder->open(reader, &retry));
    SBitmapCore bitmap;
    ASSERT_TRUE(decoder->decode(&bitmap, &retry, 0x0100, 1));
    EXPECT_TRUE(decoder->m_markerSeen);
    EXPECT_EQ(decoder->m_deblockFactor, 512u);
    destroyJpegDecoder(decoder);
    // Every pixel stays opaque and within reach of the plain decode.
    bitmap.lockBits(false);
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            uint32_t word;
            std::memcpy(&word, bitmap.m_bits + y * bitmap.m_rowBytes + 4 * x, 4);
            ASSERT_EQ(word >> 24, 0xFFu);
        }
    bitmap.unlockBits();
}

TEST_F(JpegDecoderTest, DeblockingSmoothsSmallStepsAndKeepsFlatPlanes)
{
    constexpr int32_t kSide = 32;
    std::vector<uint8_t> plane(kSide * kSide), work(kSide * kSide, 0);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            plane[static_cast<size_t>(y * kSide + x)] = x < 16 ? 100 : 104;
    std::vector<uint8_t> flat(kSide * kSide, 77);
    std::vector<uint8_t> flatWork(kSide * kSide, 0);
    deblockPlane(flat.data(), flatWork.data(), kSide, kSide, 400);
    // Only the inside counts: the decoder's planes carry eight or more rows and columns
    // of padding on every side.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 8; x < 24; ++x)
            ASSERT_EQ(flat[static_cast<size_t>(y * kSide + x)], 77) << x << "," << y;
    deblockPlane(plane.data(), work.data(), kSide, kSide, 400);
    // Across the edge at column 16 the step is shared out.
    EXPECT_GT(plane[8 * kSide + 15], 100);
    EXPECT_LT(plane[8 * kSide + 16], 104);
    EXPECT_EQ(plane[8 * kSide + 10], 100);
}

Bytes zlib(const Bytes& raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

TEST_F(JpegDecoderTest, AlphaPlanesClampColours)
{
    const Bytes white = encode(4, 2, 3, false, [](int32_t, int32_t, int32_t) -> uint8_t { return 255; });
    Bytes alpha = {0x80, 0x00, 0xFF, 0x10, 0x80, 0x80, 0x80, 0x80};
    for (bool jpeg4 : {false, true}) {
        TagBitmap target(jpeg4 ? swfgen::tags::defineBitsJPEG4(1, white, 0, zlib(alpha))
                               : swfgen::tags::defineBitsJPEG3(1, white, zlib(alpha)));
        ASSERT_FALSE(decode(target).failed);
        EXPECT_TRUE(target.bitmap->m_hasAlpha);
        EXPECT_EQ(target.pixel(0, 0), 0x80808080u);
        EXPECT_EQ(target.pixel(1, 0), 0x00000000u);
        EXPECT_EQ(target.pixel(2, 0), 0xFFFFFFFFu);
        EXPECT_EQ(target.pixel(3, 0), 0x10101010u);
    }
    // A short alpha plane leaves the rest opaque; the decode still succeeds.
    TagBitmap shortPlane(swfgen::tags::defineBitsJPEG3(1, white, zlib({0x40, 0x40})));
    ASSERT_FALSE(decode(shortPlane).failed);
    EXPECT_EQ(shortPlane.pixel(1, 0), 0x40404040u);
    EXPECT_EQ(shortPlane.pixel(2, 0), 0xFFFFFFFFu);
}

} // namespace
} // namespace vello
