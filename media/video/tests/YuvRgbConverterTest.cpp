// The YUV to RGB converter: single samples through the tables, whole pictures (odd sizes,
// flip, alpha, semi-planar chroma, targets too small), runs and pixels in both 16-bit
// layouts and outside the picture, and whole pictures against libswscale's conversion.
#include "media/video/YuvRgbConverter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace media;

struct ConverterDeleter {
    void operator()(YuvRgbConverter* c) const { yuvConverterDestroy(c); }
};
using Converter = std::unique_ptr<YuvRgbConverter, ConverterDeleter>;

// A planar picture that owns its planes.
struct Picture {
    int32_t width, height;
    std::vector<uint8_t> y, u, v, alpha;

    Picture(int32_t w, int32_t h) : width(w), height(h), y(size_t(w) * h), u(size_t(chromaW()) * chromaH()),
                                    v(u.size()) {}
    int32_t chromaW() const { return (width + 1) / 2; }
    int32_t chromaH() const { return (height + 1) / 2; }
    YuvFrame frame(const YuvRgbConverter* converter) const
    {
        YuvFrame f;
        f.converter = converter;
        f.width = width;
        f.height = height;
        f.y = y.data();
        f.u = u.data();
        f.v = v.data();
        f.alpha = alpha.empty() ? nullptr : alpha.data();
        f.yStride = width;
        f.uvStride = chromaW();
        f.alphaStride = width;
        return f;
    }
};

uint32_t onePixel(const YuvRgbConverter* converter, uint8_t y, uint8_t u, uint8_t v)
{
    Picture p(1, 1);
    p.y[0] = y;
    p.u[0] = u;
    p.v[0] = v;
    uint32_t out = 0;
    convertPixelToRgb32(p.frame(converter), 0, 0, &out);
    return out;
}

TEST(YuvRgbConverter, SamplesConvertThroughTheTablesWithTheirClamps)
{
    struct Case {
        const char* name;
        int32_t matrix;
        bool fullRange;
        uint8_t y, u, v;
        uint32_t expected;
    };
    const Case cases[] = {
        {"video black", 0, false, 16, 128, 128, 0xFF000000u},
        {"video white", 0, false, 235, 128, 128, 0xFFFFFFFFu},
        {"luma 0 as 16", 0, false, 0, 128, 128, 0xFF000000u},
        {"luma 255 as 235", 0, false, 255, 128, 128, 0xFFFFFFFFu},
        {"full range 255 as 235", 0, true, 255, 128, 128, 0xFFEBEBEBu},
        {"full range 16", 0, true, 16, 128, 128, 0xFF101010u},
        {"negative matrix is BT.601", -5, false, 235, 128, 128, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        Converter converter(yuvConverterCreate(c.matrix, c.fullRange));
        ASSERT_NE(converter, nullptr);
        EXPECT_EQ(onePixel(converter.get(), c.y, c.u, c.v), c.expected) << c.name;
    }

    // Saturated chroma is chroma 16 or 240, in every matrix.
    for (int32_t matrix : {0, 1, 2, 3, 7}) {
        Converter converter(yuvConverterCreate(matrix, false));
        for (uint8_t luma : {uint8_t(16), uint8_t(120), uint8_t(235)}) {
            EXPECT_EQ(onePixel(converter.get(), luma, 0, 128), onePixel(converter.get(), luma, 16, 128))
                << "matrix " << matrix;
            EXPECT_EQ(onePixel(converter.get(), luma, 128, 255), onePixel(converter.get(), luma, 128, 240))
                << "matrix " << matrix;
            EXPECT_EQ(onePixel(converter.get(), luma, 255, 0), onePixel(converter.get(), luma, 240, 16))
                << "matrix " << matrix;
        }
    }
}

TEST(YuvRgbConverter, MatrixTypeSelectsTheStandardAndRebuildsOnlyOnChange)
{
    Converter converter(yuvConverterCreate(0, false));
    const uint32_t bt601 = onePixel(converter.get(), 120, 90, 200);
    yuvConverterSetMatrix(converter.get(), 1, false);
    const uint32_t bt709 = onePixel(converter.get(), 120, 90, 200);
    yuvConverterSetMatrix(converter.get(), 2, false);
    const uint32_t smpte = onePixel(converter.get(), 120, 90, 200);
    yuvConverterSetMatrix(converter.get(), 3, false);
    const uint32_t fcc = onePixel(converter.get(), 120, 90, 200);
    yuvConverterSetMatrix(converter.get(), 9, false);
    EXPECT_EQ(onePixel(converter.get(), 120, 90, 200), fcc) << "above 2 is FCC";
    EXPECT_NE(bt601, bt709);
    EXPECT_NE(bt709, smpte);
    EXPECT_NE(smpte, fcc);
    // BT.601 by hand: R = 1.164(Y-16) + 1.596(V-128) and so on, to within a code.
    const int r = int(bt601 >> 16 & 255), g = int(bt601 >> 8 & 255), b = int(bt601 & 255);
    EXPECT_NEAR(r, 1.164383 * 104 + 1.596027 * 72, 1.0);
    EXPECT_NEAR(g, 1.164383 * 104 - 0.391762 * -38 - 0.812968 * 72, 1.0);
    EXPECT_NEAR(b, 1.164383 * 104 + 2.017232 * -38, 1.0);

    // The same parameters leave hand-made tables alone; a change rebuilds them.
    converter->yTable[7] = 12345;
    yuvConverterSetMatrix(converter.get(), 9, false);
    EXPECT_EQ(converter->yTable[7], 12345u);
    yuvConverterSetMatrix(converter.get(), 9, true);
    EXPECT_NE(converter->yTable[7], 12345u);
}

// A picture whose every pixel and every 2 × 2 block differs.
Picture patterned(int32_t w, int32_t h)
{
    Picture p(w, h);
    for (size_t i = 0; i < p.y.size(); ++i)
        p.y[i] = uint8_t(20 + (i * 37) % 200);
    for (size_t i = 0; i < p.u.size(); ++i) {
        p.u[i] = uint8_t(40 + (i * 53) % 180);
        p.v[i] = uint8_t(200 - (i * 29) % 170);
    }
    return p;
}

struct Target {
    std::vector<uint32_t> words;
    VideoFrameTarget desc;
    Target(int32_t w, int32_t h, int32_t flip = 0) : words(size_t(w) * h, 0xDEADBEEFu)
    {
        desc.width = w;
        desc.height = h;
        desc.flip = flip;
        desc.rowBytes = w * 4;
        desc.pixels = words.data();
    }
    uint32_t at(int32_t x, int32_t y) const { return words[size_t(y) * desc.width + x]; }
};

TEST(YuvRgbConverter, WholePictureUsesEachPixelsOwnChromaSampleAtOddSizes)
{
    Converter converter(yuvConverterCreate(0, false));
    const Picture p = patterned(3, 3);
    Target target(3, 3);
    ASSERT_EQ(convertPictureToRgb(p.frame(converter.get()), target.desc), 0);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            const size_t chroma = size_t(y / 2) * 2 + x / 2;
            EXPECT_EQ(target.at(x, y), onePixel(converter.get(), p.y[size_t(y) * 3 + x], p.u[chroma], p.v[chroma]))
                << "pixel " << x << "," << y;
        }

    // Flipped, the first picture row is the last target row.
    Target flipped(3, 3, 1);
    ASSERT_EQ(convertPictureToRgb(p.frame(converter.get()), flipped.desc), 0);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(flipped.at(x, 2 - y), target.at(x, y)) << "pixel " << x << "," << y;

    // A larger target takes the picture in its top-left corner and keeps the rest.
    Target larger(5, 4);
    ASSERT_EQ(convertPictureToRgb(p.frame(converter.get()), larger.desc), 0);
    EXPECT_EQ(larger.at(2, 2), target.at(2, 2));
    EXPECT_EQ(larger.at(3, 0), 0xDEADBEEFu);
    EXPECT_EQ(larger.at(0, 3), 0xDEADBEEFu);
}

TEST(YuvRgbConverter, WholePictureRefusesOtherFormatsAndSmallTargets)
{
    Converter converter(yuvConverterCreate(0, false));
    const Picture p = patterned(4, 4);
    struct Case {
        const char* name;
        int32_t format, width, height;
        int32_t result;
    };
    const Case cases[] = {
        {"16-bit format", 5, 4, 4, kYuvConvertBadFormat},
        {"24-bit format", 2, 4, 4, kYuvConvertBadFormat},
        {"one pixel narrower", 3, 3, 4, 0},
        {"one pixel lower", 3, 4, 3, 0},
    };
    for (const Case& c : cases) {
        Target target(c.width, c.height);
        target.desc.format = c.format;
        EXPECT_EQ(convertPictureToRgb(p.frame(converter.get()), target.desc), c.result) << c.name;
        for (uint32_t word : target.words)
            ASSERT_EQ(word, 0xDEADBEEFu) << c.name << ": nothing is written";
    }
    // No picture yet: nothing, and no error.
    Target target(4, 4);
    YuvFrame empty;
    empty.converter = converter.get();
    EXPECT_EQ(convertPictureToRgb(empty, target.desc), 0);
    EXPECT_EQ(target.words[0], 0xDEADBEEFu);
}

TEST(YuvRgbConverter, AlphaPremultipliesAndSemiPlanarChromaMatchesPlanar)
{
    Converter converter(yuvConverterCreate(0, false));
    Picture p = patterned(4, 2);
    p.y[0] = 235; // white, alpha 128
    p.u[0] = p.v[0] = 128;
    p.alpha.assign(8, 255);
    p.alpha[0] = 128;
    p.alpha[1] = 0;
    p.alpha[2] = 40;
    Target target(4, 2);
    ASSERT_EQ(convertPictureToRgb(p.frame(converter.get()), target.desc), 0);
    EXPECT_EQ(target.at(0, 0), 0x80808080u) << "alpha 128 over white";
    EXPECT_EQ(target.at(1, 0), 0u) << "alpha 0 is transparent black";
    const uint32_t opaque = onePixel(converter.get(), p.y[3], p.u[1], p.v[1]);
    const uint32_t colour = onePixel(converter.get(), p.y[2], p.u[1], p.v[1]);
    uint32_t limited = 40u << 24;
    for (int shift : {16, 8, 0})
        limited |= std::min<uint32_t>(colour >> shift & 255, 40) << shift;
    EXPECT_EQ(target.at(2, 0), limited) << "channels limited to the alpha";
    EXPECT_EQ(target.at(3, 0), opaque) << "alpha 255 is the opaque colour";

    // The same chroma interleaved V, U in one plane.
    Picture plain = patterned(5, 3);
    std::vector<uint8_t> interleaved(plain.u.size() * 2);
    for (size_t i = 0; i < plain.u.size(); ++i) {
        interleaved[2 * i] = plain.v[i];
        interleaved[2 * i + 1] = plain.u[i];
    }
    YuvFrame semi = plain.frame(converter.get());
    semi.v = interleaved.data();
    semi.u = interleaved.data() + 1;
    semi.uvStride = plain.chromaW() * 2;
    Target a(5, 3), b(5, 3);
    ASSERT_EQ(convertPictureToRgb(plain.frame(converter.get()), a.desc), 0);
    ASSERT_EQ(convertPictureToRgb(semi, b.desc), 0);
    EXPECT_EQ(a.words, b.words);
    uint32_t pixel = 0;
    convertPixelToRgb32(semi, 3, 2, &pixel);
    EXPECT_EQ(pixel, a.at(3, 2)) << "the pixel form reads the interleaved plane too";
}

TEST(YuvRgbConverter, RunsAndPixelsMatchTheWholePictureAndBlackOutsideIt)
{
    Converter converter(yuvConverterCreate(0, false));
    const Picture p = patterned(7, 5);
    const YuvFrame frame = p.frame(converter.get());
    Target whole(7, 5);
    ASSERT_EQ(convertPictureToRgb(frame, whole.desc), 0);

    // From an odd start and an even one, fractions ignored.
    for (int32_t start : {0, 1, 3}) {
        std::vector<uint32_t> run(size_t(7 - start));
        convertRunToRgb32(frame, (start << 16) | 0x8000, (3 << 16) | 0xFFFF, int32_t(run.size()), run.data());
        for (size_t i = 0; i < run.size(); ++i)
            EXPECT_EQ(run[i], whole.at(start + int32_t(i), 3)) << "start " << start << " pixel " << i;
    }

    struct Outside {
        const char* name;
        int32_t x, y, count;
    };
    const Outside outside[] = {
        {"past the right", 5, 0, 3}, {"left of 0", -1, 0, 2}, {"below", 0, 5, 1}, {"above", 0, -1, 1},
    };
    for (const Outside& o : outside) {
        std::vector<uint32_t> run(size_t(o.count), 7);
        convertRunToRgb32(frame, o.x * 65536, o.y * 65536, o.count, run.data());
        for (uint32_t word : run)
            EXPECT_EQ(word, 0xFF000000u) << o.name;
        std::vector<uint16_t> run16(size_t(o.count), 7);
        convertRunToRgb16(frame, o.x * 65536, o.y * 65536, o.count, run16.data(), kRgb16x565);
        for (uint16_t word : run16)
            EXPECT_EQ(word, 0) << o.name;
    }
    for (auto [x, y] : {std::pair{7, 0}, std::pair{-1, 0}, std::pair{0, 5}, std::pair{0, -1}}) {
        uint32_t pixel = 7;
        convertPixelToRgb32(frame, x, y, &pixel);
        EXPECT_EQ(pixel, 0xFF000000u) << "pixel " << x << "," << y;
        uint16_t pixel16 = 7;
        convertPixelToRgb16(frame, x, y, &pixel16, kRgb16x555);
        EXPECT_EQ(pixel16, 0) << "pixel " << x << "," << y;
    }
    uint32_t pixel = 7;
    convertPixelToRgb32(YuvFrame{}, 0, 0, &pixel);
    EXPECT_EQ(pixel, 0xFF000000u) << "no picture";
    uint16_t pixel16 = 7;
    convertPixelToRgb16(YuvFrame{}, 0, 0, &pixel16, kRgb16x555);
    EXPECT_EQ(pixel16, 0) << "no picture";
}

TEST(YuvRgbConverter, SixteenBitPixelsKeepTheTopFiveBitsOfEachComponent)
{
    Converter converter(yuvConverterCreate(0, false));
    Picture p = patterned(6, 2);
    p.y[0] = 235;
    p.u[0] = p.v[0] = 128;
    const YuvFrame frame = p.frame(converter.get());
    uint16_t white555 = 0, white565 = 0;
    convertPixelToRgb16(frame, 0, 0, &white555, kRgb16x555);
    convertPixelToRgb16(frame, 0, 0, &white565, kRgb16x565);
    EXPECT_EQ(white555, 0x7FFF);
    EXPECT_EQ(white565, 0xFFDF) << "green's lowest bit stays clear";

    std::vector<uint16_t> run555(6), run565(6);
    convertRunToRgb16(frame, 0, 1 << 16, 6, run555.data(), kRgb16x555);
    convertRunToRgb16(frame, 0, 1 << 16, 6, run565.data(), kRgb16x565);
    for (int32_t x = 0; x < 6; ++x) {
        uint32_t word = 0;
        convertPixelToRgb32(frame, x, 1, &word);
        const uint32_t r = word >> 19 & 31, g = word >> 11 & 31, b = word >> 3 & 31;
        EXPECT_EQ(run555[size_t(x)], r << 10 | g << 5 | b) << "pixel " << x;
        EXPECT_EQ(run565[size_t(x)], r << 11 | g << 6 | b) << "pixel " << x;
    }
}

TEST(YuvRgbConverter, AgreesWithLibswscaleOnBlockConstantChroma)
{
    Converter converter(yuvConverterCreate(0, false));
    const int32_t w = 64, h = 48;
    Picture p(w, h);
    // Samples inside video range: outside it ours clamps (luma to 16..235, chroma to
    // 16..240) where the scaler extrapolates.
    std::srand(7);
    for (auto& s : p.y)
        s = uint8_t(16 + std::rand() % 220);
    for (size_t i = 0; i < p.u.size(); ++i) {
        p.u[i] = uint8_t(16 + std::rand() % 225);
        p.v[i] = uint8_t(16 + std::rand() % 225);
    }
    Target ours(w, h);
    ASSERT_EQ(convertPictureToRgb(p.frame(converter.get()), ours.desc), 0);

    // Point sampling with full chroma interpolation, so that every pixel takes its own
    // block's chroma sample as ours does; BT.601 video range is the scaler's default.
    SwsContext* sws = sws_alloc_context();
    ASSERT_NE(sws, nullptr);
    av_opt_set_int(sws, "srcw", w, 0);
    av_opt_set_int(sws, "srch", h, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(sws, "dstw", w, 0);
    av_opt_set_int(sws, "dsth", h, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws, "sws_flags", SWS_POINT | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND | SWS_BITEXACT, 0);
    ASSERT_GE(sws_init_context(sws, nullptr, nullptr), 0);
    std::vector<uint8_t> theirs(size_t(w) * h * 4);
    const uint8_t* src[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int srcStride[3] = {w, p.chromaW(), p.chromaW()};
    uint8_t* dst[1] = {theirs.data()};
    const int dstStride[1] = {w * 4};
    sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
    sws_freeContext(sws);

    int worst = 0;
    for (int32_t i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c) {
            int d = std::abs(int(ours.words[size_t(i)] >> (8 * c) & 255) - int(theirs[size_t(i) * 4 + c]));
            worst = std::max(worst, d);
        }
    EXPECT_LE(worst, 2);
}

} // namespace
