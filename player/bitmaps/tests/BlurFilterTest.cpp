// The blur filter: its row kernel against a slow reference of the box arithmetic (direct
// windows, no running sums) over random images, the limits of the blur size, copies,
// edges, bounds, and the in-place and scratch paths of a run.
#include "player/bitmaps/tests/FilterTestSupport.h"

#include "player/bitmaps/BlurFilter.h"

#include "render/software/BoxBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace vello {
namespace {

using Row = std::vector<uint32_t>;

bool isPowerOfTwo(uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

int32_t log2OrZero(uint32_t v)
{
    return isPowerOfTwo(v) ? std::countr_zero(v) : 0;
}

// The weights of a box of size r, as the filter's arithmetic states them; `precisionBits`
// 7 for pixels, 8 for masks.
struct Weights {
    uint32_t e = 1, h = 0, l = 0, m = 0;
    uint64_t q = 0;
    bool exact = false;
};

Weights weightsOf(double r, int precisionBits)
{
    Weights w;
    for (int i = 1; i <= 7; ++i) {
        if (r < double(1 << i)) {
            w.e = 1u << (precisionBits - i);
            break;
        }
    }
    const double s = r * 0.5 - 0.5;
    w.h = uint32_t(s);
    w.l = uint32_t(s * w.e - double(w.h) * w.e);
    w.m = 2 * (w.h * w.e + w.l) + w.e;
    w.q = (1u << 24) / w.m + 1;
    w.exact = isPowerOfTwo(w.m) && log2OrZero(w.l) == log2OrZero(w.e - w.l);
    return w;
}

// The weighted sum of one channel of the window of output x, pixels at the row's ends
// repeated.
template <class Pixel>
uint32_t windowSum(const std::vector<Pixel>& in, int32_t x, const Weights& w, int shift)
{
    const int32_t n = int32_t(in.size());
    uint32_t sum = 0;
    for (int32_t k = -int32_t(w.h) - 1; k <= int32_t(w.h) + 1; ++k) {
        const uint32_t weight = std::abs(k) <= int32_t(w.h) ? w.e : w.l;
        sum += (uint32_t(in[size_t(std::clamp(x + k, 0, n - 1))]) >> shift & 0xff) * weight;
    }
    return sum;
}

uint32_t divide(uint32_t sum, const Weights& w)
{
    return w.exact ? sum >> std::countr_zero(w.m) : uint32_t((sum * w.q) >> 24);
}

// One pass of the box over a row, window by window.
Row referencePass(const Row& in, double r)
{
    const Weights w = weightsOf(r, 7);
    Row out(in.size());
    for (int32_t x = 0; x < int32_t(in.size()); ++x) {
        if (windowSum(in, x, w, 24) == 0)
            continue;
        uint32_t word = 0;
        for (int c = 0; c < 4; ++c)
            word |= divide(windowSum(in, x, w, 8 * c), w) << (8 * c);
        out[size_t(x)] = word;
    }
    return out;
}

Row referenceRow(Row row, double blur, int32_t passes)
{
    const double r = std::min(std::min(blur, 254.0), double(row.size()) * 0.5);
    if (r <= 1.0)
        return row;
    for (int32_t i = 0; i < passes; ++i)
        row = referencePass(row, r);
    return row;
}

// Both axes of an image (rows of `width`) through the reference.
std::vector<uint32_t> referenceBlur(const std::vector<uint32_t>& image, int32_t width, int32_t height, double bx,
                                    double by, int32_t passes)
{
    std::vector<uint32_t> across(image.size());
    for (int32_t y = 0; y < height; ++y) {
        const Row row = referenceRow(Row(image.begin() + y * width, image.begin() + (y + 1) * width), bx, passes);
        std::copy(row.begin(), row.end(), across.begin() + y * width);
    }
    std::vector<uint32_t> out(image.size());
    for (int32_t x = 0; x < width; ++x) {
        Row column(static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y)
            column[size_t(y)] = across[size_t(y * width + x)];
        column = referenceRow(column, by, passes);
        for (int32_t y = 0; y < height; ++y)
            out[size_t(y * width + x)] = column[size_t(y)];
    }
    return out;
}

// The kernel over one row of pixels.
Row kernelRow(const Row& in, double blur, int32_t passes)
{
    Row out(in.size());
    EXPECT_TRUE(BlurFilter::blurPasses(reinterpret_cast<const uint8_t*>(in.data()), 0,
                                       reinterpret_cast<uint8_t*>(out.data()), 4, int32_t(in.size()), 1, blur, passes));
    return out;
}

Row randomRow(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    Row row(n);
    for (uint32_t& p : row) {
        const uint32_t a = random() % 256;
        p = a << 24 | (random() % (a + 1)) << 16 | (random() % (a + 1)) << 8 | (random() % (a + 1));
    }
    return row;
}

class BlurFilterTest : public test::FilterTest {};

TEST_F(BlurFilterTest, RandomImagesMatchTheReferenceByteForByte)
{
    std::mt19937 random(20240);
    const double sizes[] = {0.5, 1.0, 1.5, 2.0, 2.5, 3.3, 4.0, 5.75, 8.0, 11.2, 16.0, 31.9, 64.0, 100.0, 129.5, 300.0};
    int32_t runs = 0;
    for (double size : sizes) {
        for (int32_t quality : {1, 2, 3, 7, 15}) {
            const int32_t width = 1 + int32_t(random() % 70);
            const int32_t height = 1 + int32_t(random() % 50);
            auto source = randomCanvas(width, height, uint32_t(runs));
            auto dest = canvas(width, height);
            BlurFilter blur;
            blur.m_blurX = size;
            blur.m_blurY = size * 0.75 + 1.0;
            blur.m_quality = quality;
            blur.blurRect(&player(), source.get(), {0, width, 0, height}, dest.get(), {0, 0}, FilterScale{});
            const auto expected = referenceBlur(pixels(*source), width, height, std::max(blur.m_blurX, 1.0),
                                                std::max(blur.m_blurY, 1.0), quality);
            // A blur of at most 1.00001 on both axes copies.
            EXPECT_EQ(pixels(*dest), expected) << "size " << size << " quality " << quality << " " << width << " x "
                                               << height;
            ++runs;
        }
    }
}

TEST_F(BlurFilterTest, TheFourRowKernelEqualsTheScalarOne)
{
    // 37 rows: nine groups of four through the vector unit (where there is one) and one
    // row alone.
    const int32_t n = 53;
    const int32_t rows = 37;
    const Row image = randomRow(size_t(n * rows), 9);
    for (double size : {1.2, 2.0, 3.7, 9.0, 26.5, 200.0}) {
        for (int32_t passes : {1, 2, 3, 6}) {
            Row wide(image.size());
            Row scalar(image.size());
            ASSERT_TRUE(render::blurPassesArgb(reinterpret_cast<const uint8_t*>(image.data()), n * 4,
                                               reinterpret_cast<uint8_t*>(wide.data()), rows * 4, n, rows, size,
                                               passes, false));
            ASSERT_TRUE(render::blurPassesArgb(reinterpret_cast<const uint8_t*>(image.data()), n * 4,
                                               reinterpret_cast<uint8_t*>(scalar.data()), rows * 4, n, rows, size,
                                               passes, true));
            EXPECT_EQ(wide, scalar) << size << " " << passes;
        }
    }
}

TEST_F(BlurFilterTest, MasksBlurWithTheirOwnPrecision)
{
    // The shadow family's byte kernel, against the window arithmetic at 8 bits.
    std::mt19937 random(77);
    for (double size : {1.5, 2.0, 3.0, 7.9, 12.0, 40.5, 130.0}) {
        for (int32_t passes : {1, 2, 4}) {
            std::vector<uint8_t> row(size_t(20 + random() % 200));
            for (uint8_t& v : row)
                v = uint8_t(random() % 3 == 0 ? 0 : random() % 256);
            std::vector<uint8_t> out(row.size());
            ASSERT_TRUE(render::blurPassesScalar<render::ByteLanes>(row.data(), 0, out.data(), 1, int32_t(row.size()),
                                                                    1, size, passes));
            const double r = std::min(size, double(row.size()) * 0.5);
            const Weights w = weightsOf(r, 8);
            std::vector<uint8_t> expected = row;
            for (int32_t p = 0; p < passes; ++p) {
                std::vector<uint8_t> next(expected.size());
                for (int32_t x = 0; x < int32_t(next.size()); ++x)
                    next[size_t(x)] = uint8_t(divide(windowSum(expected, x, w, 0), w));
                expected = next;
            }
            EXPECT_EQ(out, expected) << size << " " << passes;
        }
    }
}

TEST_F(BlurFilterTest, TheBlurSizeStopsAt254AndAtHalfTheRow)
{
    const Row wide = randomRow(600, 1);
    EXPECT_EQ(kernelRow(wide, 300.0, 2), kernelRow(wide, 254.0, 2));
    EXPECT_NE(kernelRow(wide, 240.0, 2), kernelRow(wide, 254.0, 2));
    const Row hundred = randomRow(100, 2);
    EXPECT_EQ(kernelRow(hundred, 50.0, 3), kernelRow(hundred, 77.0, 3));
    EXPECT_EQ(kernelRow(hundred, 50.0, 3), kernelRow(hundred, 300.0, 3));
}

TEST_F(BlurFilterTest, TwoPixelsWeighSixteenThirtyTwoSixteen)
{
    // r = 2: e = 32, h = 0, l = 16, m = 64.
    const Row in = {0xff000000u, 0xff400000u, 0xff000000u, 0xff000000u, 0xff000040u};
    const Row out = kernelRow(in, 2.0, 1);
    const uint32_t q = (1u << 24) / 64 + 1;
    const auto expect = [&](uint32_t left, uint32_t centre, uint32_t right, int shift) {
        const uint32_t sum = 16 * (left >> shift & 0xff) + 32 * (centre >> shift & 0xff) + 16 * (right >> shift & 0xff);
        return uint32_t((uint64_t(sum) * q) >> 24);
    };
    for (size_t x = 0; x < in.size(); ++x) {
        const uint32_t left = in[x == 0 ? 0 : x - 1];
        const uint32_t right = in[std::min(x + 1, in.size() - 1)];
        EXPECT_EQ(out[x] >> 16 & 0xff, expect(left, in[x], right, 16)) << x;
        EXPECT_EQ(out[x] & 0xff, expect(left, in[x], right, 0)) << x;
        EXPECT_EQ(out[x] >> 24, 0xffu) << x;
    }
    EXPECT_EQ(out[1] >> 16 & 0xff, 0x20u) << "half the centre";
}

TEST_F(BlurFilterTest, SizeOneOrQualityZeroCopiesAndTransparentStaysTransparent)
{
    auto source = randomCanvas(30, 20, 3);
    for (const auto& [size, quality] : {std::pair{1.0, 3}, std::pair{8.0, 0}, std::pair{1.00001, 2}}) {
        auto dest = canvas(30, 20, 0x12345678u);
        BlurFilter blur;
        blur.m_blurX = blur.m_blurY = size;
        blur.m_quality = quality;
        blur.blurRect(&player(), source.get(), {0, 30, 0, 20}, dest.get(), {0, 0}, FilterScale{});
        EXPECT_EQ(pixels(*dest), pixels(*source)) << size << " " << quality;
    }
    auto clear = canvas(40, 40, 0);
    auto dest = canvas(40, 40, 0x12345678u);
    BlurFilter blur;
    blur.m_blurX = blur.m_blurY = 9.0;
    blur.m_quality = 3;
    blur.blurRect(&player(), clear.get(), {0, 40, 0, 40}, dest.get(), {0, 0}, FilterScale{});
    EXPECT_EQ(pixels(*dest), std::vector<uint32_t>(1600, 0u));
}

TEST_F(BlurFilterTest, ACanvasFillingColourKeepsItsColourAtTheBorders)
{
    auto source = canvas(32, 24, 0xff3366ccu);
    auto dest = canvas(32, 24, 0);
    BlurFilter blur;
    blur.m_blurX = 6.0;
    blur.m_blurY = 10.0;
    blur.m_quality = 3;
    blur.blurRect(&player(), source.get(), {0, 32, 0, 24}, dest.get(), {0, 0}, FilterScale{});
    EXPECT_EQ(pixels(*dest), std::vector<uint32_t>(32 * 24, 0xff3366ccu)) << "edges repeat, no darkening";
}

TEST_F(BlurFilterTest, BoundsGrowBySpreadOfTheQuality)
{
    struct Case {
        double blur;
        int32_t quality;
        double scale;
        int32_t unit;
    };
    for (const Case& c : {Case{4.0, 3, 1.0, 1}, Case{10.0, 1, 1.0, 1}, Case{7.5, 3, 2.0, 1}, Case{0.5, 3, 1.0, 1},
                          Case{5.0, 15, 1.0, 20}}) {
        BlurFilter blur;
        blur.m_blurX = c.blur;
        blur.m_blurY = c.blur + 2;
        blur.m_quality = c.quality;
        render::SRECT out;
        blur.computeBounds({}, {10, 20, 30, 40}, &out, c.unit, FilterScale{c.scale, 1.0});
        const auto spread = [&](double b) {
            return int32_t(std::lrint(1 + double(passSpreadFactor(c.quality)) * std::max(b, 1.0))) >> 1;
        };
        const int32_t hx = c.unit * spread(1 + (c.blur - 1) * c.scale);
        const int32_t hy = c.unit * spread(c.blur + 2);
        EXPECT_TRUE(rectsEqual(out, {10 - hx, 20 + hx, 30 - hy, 40 + hy})) << c.blur << " " << c.quality;
    }
    BlurFilter three;
    three.m_quality = 3;
    render::SRECT out;
    three.computeBounds({}, {0, 10, 0, 10}, &out, 1, FilterScale{});
    EXPECT_EQ(out.xmin, -int32_t(std::lrint(1 + 2.7 * 4.0)) / 2) << "lrint(1 + 2.7 x 4) / 2";
}

TEST_F(BlurFilterTest, InPlaceAndScratchRunsAgree)
{
    // A shape inside a transparent border: the run onto a canvas of exactly its bounds
    // blurs in place, the run onto a larger canvas goes through a scratch canvas.
    auto source = canvas(40, 30, 0);
    std::mt19937 random(5);
    for (int32_t y = 8; y < 22; ++y)
        for (int32_t x = 10; x < 30; ++x)
            source->word(x, y) = random() % 2 ? 0xff204080u : 0x80402010u;
    BlurFilter blur;
    blur.m_blurX = 5.0;
    blur.m_blurY = 3.0;
    blur.m_quality = 2;
    const render::SRECT sourceRect{0, 40, 0, 30};
    render::SRECT bounds;
    blur.computeBounds(sourceRect, sourceRect, &bounds, 1, FilterScale{});
    const int32_t width = bounds.xmax - bounds.xmin;
    const int32_t height = bounds.ymax - bounds.ymin;
    auto exact = canvas(width, height, 0x11111111u);
    ASSERT_TRUE(blur.apply(&player(), source.get(), sourceRect, exact.get(), bounds, sourceRect, FilterScale{}));
    auto larger = canvas(width + 7, height + 5, 0x11111111u);
    ASSERT_TRUE(blur.apply(&player(), source.get(), sourceRect, larger.get(), bounds, sourceRect, FilterScale{}));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            ASSERT_EQ(larger->word(x, y), exact->word(x, y)) << x << ", " << y;
    EXPECT_EQ(larger->word(width + 3, 2), 0x11111111u) << "nothing written beyond the bounds";
    // The source clipped to its left half: the right half counts as transparent.
    auto clipped = canvas(width, height, 0);
    ASSERT_TRUE(blur.apply(&player(), source.get(), sourceRect, clipped.get(), bounds, {0, 20, 0, 30}, FilterScale{}));
    EXPECT_EQ(clipped->word(width - 12, height / 2), 0u);
    EXPECT_NE(clipped->word(15, height / 2), 0u);
}

} // namespace
} // namespace vello
