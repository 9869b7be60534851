// The convolution kernel: bounds and reach of odd and even matrices, divisor, bias and
// rounding, the two edge rules, preserved alpha, the copy of an empty matrix, one canvas
// as source and destination, and a banded run against one band.
#include "player/bitmaps/tests/FilterTestSupport.h"

#include "player/bitmaps/FilterRecordKinds.h"

#include <gtest/gtest.h>

#include <vector>

namespace vello {
namespace {

class ConvolutionFilterTest : public test::FilterTest {
protected:
    static void setMatrix(ConvolutionFilter& filter, int32_t columns, int32_t rows, const std::vector<float>& entries)
    {
        filter.setMatrixSize(columns, rows);
        std::copy(entries.begin(), entries.end(), filter.m_matrix.get());
    }
    // The filter over the whole of `source` into a canvas of its bounds.
    std::unique_ptr<test::PlainCanvas> run(ConvolutionFilter& filter, test::PlainCanvas& source,
                                           int32_t format = render::kFormat32Alpha)
    {
        const render::SRECT all{0, source.width(), 0, source.height()};
        render::SRECT bounds;
        filter.computeBounds(all, all, &bounds, 1, FilterScale{});
        auto dest = canvas(bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin, 0, format);
        EXPECT_TRUE(filter.apply(&player(), &source, all, dest.get(), bounds, all, FilterScale{}));
        return dest;
    }
};

TEST_F(ConvolutionFilterTest, BoundsGrowByHalfTheMatrixAndEvenMatricesReachFurtherLeft)
{
    ConvolutionFilter filter;
    const render::SRECT input{0, 10, 0, 8};
    render::SRECT bounds;
    setMatrix(filter, 3, 3, std::vector<float>(9, 0.0f));
    filter.computeBounds(input, input, &bounds, 1, FilterScale{4.0, 4.0});
    EXPECT_EQ(bounds.xmin, -1) << "not scaled";
    EXPECT_EQ(bounds.ymax, 9);
    setMatrix(filter, 4, 4, std::vector<float>(16, 0.0f));
    filter.computeBounds(input, input, &bounds, 20, FilterScale{});
    EXPECT_EQ(bounds.xmin, -40);
    EXPECT_EQ(bounds.xmax, 50);

    // A 4 x 1 row picking out one column shows the reach: columns 0..3 read 2 left to 1 right.
    auto source = canvas(8, 1, 0);
    for (int32_t x = 0; x < 8; ++x)
        source->word(x, 0) = 0xff000000u | uint32_t(x * 10);
    for (int32_t column = 0; column < 4; ++column) {
        std::vector<float> row(4, 0.0f);
        row[size_t(column)] = 1.0f;
        setMatrix(filter, 4, 1, row);
        filter.m_divisor = 1.0f;
        auto dest = run(filter, *source);
        ASSERT_EQ(dest->width(), 12);
        // Destination column 6 is centred on source column 4.
        EXPECT_EQ(dest->word(6, 0) & 0xff, uint32_t((4 - 2 + column) * 10)) << column;
    }
}

TEST_F(ConvolutionFilterTest, DivisorBiasAndRounding)
{
    struct Row {
        const char* name;
        float weight;
        float divisor;
        float bias;
        uint32_t expected;
    };
    // Every source channel is 10: the sum is 10 x weight.
    const Row rows[] = {
        {"divisor 0 divides by 1", 0.3f, 0.0f, 0.0f, 3},
        {"a sum of 2.5 rounds down", 0.5f, 2.0f, 0.0f, 2},
        {"a sum of 3.0 stays", 0.6f, 2.0f, 0.0f, 3},
        {"bias added after the division", 1.0f, 2.0f, 7.0f, 12},
        {"clamped at 0", -1.0f, 1.0f, 0.0f, 0},
        {"clamped at 255", 30.0f, 1.0f, 0.0f, 255},
    };
    auto source = canvas(3, 3, 0xff0a0a0au);
    for (const Row& row : rows) {
        ConvolutionFilter filter;
        setMatrix(filter, 1, 1, {row.weight});
        filter.m_divisor = row.divisor;
        filter.m_bias = row.bias;
        auto dest = run(filter, *source);
        EXPECT_EQ(dest->word(1, 1), 0xff000000u | row.expected * 0x010101u) << row.name;
    }
}

TEST_F(ConvolutionFilterTest, EdgesClampOrFadeToTheColourAndAlphaIsKeptOrSummed)
{
    auto source = canvas(4, 4, 0xff646464u);
    ConvolutionFilter filter;
    setMatrix(filter, 3, 3, std::vector<float>(9, 1.0f));
    filter.m_divisor = 9.0f;

    filter.m_clamp = true;
    filter.m_preserveAlpha = false;
    auto clamped = run(filter, *source);
    EXPECT_EQ(clamped->word(0, 0), 0xff646464u) << "every read clamps into the image";

    filter.m_clamp = false;
    filter.m_color = 0;
    auto faded = run(filter, *source);
    EXPECT_EQ(faded->word(3, 3), 0xff646464u) << "the interior keeps the image";
    // The corner of the image sees 4 of 9 pixels: alpha 255 x 4 / 9, colour 100 x 4 / 9.
    EXPECT_EQ(faded->word(1, 1) >> 24, 113u);
    EXPECT_EQ(faded->word(0, 0) >> 24, 28u) << "the bounds' corner sees one pixel";

    filter.m_preserveAlpha = true;
    auto kept = run(filter, *source);
    EXPECT_EQ(kept->word(1, 1) >> 24, 0xffu) << "the centre pixel's alpha";
    EXPECT_EQ(kept->word(0, 0), 0u) << "outside the image the colour's alpha";

    auto opaque = run(filter, *source, render::kFormat32);
    EXPECT_EQ(opaque->word(0, 0) >> 24, 0xffu);
}

TEST_F(ConvolutionFilterTest, AnEmptyMatrixCopiesAndOneCanvasReadsItsUnmodifiedPixels)
{
    auto source = randomCanvas(6, 5, 2);
    ConvolutionFilter empty;
    auto copied = run(empty, *source);
    EXPECT_EQ(pixels(*copied), pixels(*source));

    // Within one canvas each pixel takes the unmodified pixel two to its left (the centre
    // sits half the matrix left of the destination pixel, the weight one further).
    ConvolutionFilter shift;
    setMatrix(shift, 3, 1, {1.0f, 0.0f, 0.0f});
    auto image = canvas(5, 1, 0);
    for (int32_t x = 0; x < 5; ++x)
        image->word(x, 0) = 0xff000000u | uint32_t(x + 1) * 0x10u;
    const render::SRECT all{0, 5, 0, 1};
    const render::SRECT inPlace{-1, 4, 0, 1};
    ASSERT_TRUE(shift.apply(&player(), image.get(), all, image.get(), inPlace, all, FilterScale{}));
    const std::vector<uint32_t> expected{0xff000010u, 0xff000010u, 0xff000010u, 0xff000020u, 0xff000030u};
    EXPECT_EQ(pixels(*image), expected);
}

TEST_F(ConvolutionFilterTest, ABandedRunGivesTheBytesOfOneBand)
{
    ConvolutionFilter filter;
    setMatrix(filter, 3, 3, {1, 2, 1, 0, 3, 0, -1, 2, 1});
    filter.m_divisor = 8.0f;
    filter.m_bias = 4.0f;
    filter.m_preserveAlpha = false;
    auto source = randomCanvas(90, 70, 4);
    expectBandsMatchOneBand([&] { return run(filter, *source); });
}

} // namespace
} // namespace vello
