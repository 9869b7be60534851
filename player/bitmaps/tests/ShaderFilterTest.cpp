// The shader filter kernel: nothing written without a program, and test programs (a
// copy of the source, a colour inversion) against the colour matrix filter of the same
// transform, with and without extensions, on one band and on four workers.
#include "player/bitmaps/tests/FilterTestSupport.h"

#include "player/bitmaps/FilterRecordKinds.h"

#include "testsupport/ShaderAssembler.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

using render::shadertest::ShaderAssembler;
using render::shadertest::kRgba;
namespace op = render::shadertest::op;

// Samples the source (input 1) at the output coordinates; `invert` takes the colour
// channels from 1, half a unit more so that the store's truncation rounds.
std::vector<uint8_t> program(bool invert)
{
    ShaderAssembler code(8);
    code.loadX(0, 0).loadY(1, 0).sample(4, 0, 1, 1, kRgba);
    if (invert) {
        code.constantFloat(2, 255.5f / 255.0f);
        for (int32_t channel = 4; channel < 7; ++channel)
            code.binary(op::Subtract, channel, 2, channel);
    }
    code.store(4, kRgba).nextBatch();
    return code.bytes();
}

class ShaderFilterTest : public test::FilterTest {
protected:
    // A filter over `code`, or without a program when it is empty.
    static void install(ShaderFilter& filter, const std::vector<uint8_t>& code)
    {
        auto* data = new ShaderProgramData();
        data->program = code;
        data->registerCount = 8;
        filter.setShader(&filter, data);
    }
    template <typename Filter>
    std::unique_ptr<test::PlainCanvas> run(Filter& filter, test::PlainCanvas& source, uint32_t fill = 0x12345678u)
    {
        const render::SRECT all{0, source.width(), 0, source.height()};
        render::SRECT bounds;
        filter.computeBounds(all, all, &bounds, 1, FilterScale{});
        auto dest = canvas(bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin, fill);
        EXPECT_TRUE(filter.apply(&player(), &source, all, dest.get(), bounds, all, FilterScale{}));
        return dest;
    }
    // Opaque random pixels, on which inverting straight and premultiplied colour agree.
    std::unique_ptr<test::PlainCanvas> opaqueCanvas(int32_t width, int32_t height, uint32_t seed)
    {
        auto made = randomCanvas(width, height, seed);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                made->word(x, y) = made->word(x, y) | 0xff000000u;
        return made;
    }
};

TEST_F(ShaderFilterTest, WithoutAProgramNothingIsWritten)
{
    auto source = randomCanvas(9, 7, 1);
    ShaderFilter filter;
    auto dest = run(filter, *source);
    EXPECT_EQ(pixels(*dest), std::vector<uint32_t>(63, 0x12345678u));
    install(filter, {});
    EXPECT_EQ(pixels(*run(filter, *source)), std::vector<uint32_t>(63, 0x12345678u));
}

TEST_F(ShaderFilterTest, TestProgramsMatchTheColourMatrixOnOneBandAndOnFourWorkers)
{
    test::TestPool pool(4);
    // 103 columns: every row ends on a step of three lanes.
    auto transparent = randomCanvas(103, 60, 2);
    auto opaque = opaqueCanvas(103, 60, 3);
    struct Row {
        const char* name;
        bool invert;
        test::PlainCanvas* source;
        float matrix[ColorMatrixFilter::kEntries];
    };
    const Row rows[] = {
        {"a copy", false, transparent.get(), {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}},
        {"an inversion", true, opaque.get(), {-1, 0, 0, 0, 255, 0, -1, 0, 0, 255, 0, 0, -1, 0, 255, 0, 0, 0, 1, 0}},
    };
    for (const Row& row : rows) {
        ColorMatrixFilter matrix;
        std::copy(std::begin(row.matrix), std::end(row.matrix), matrix.m_matrix);
        matrix.prepare();
        const std::vector<uint32_t> expected = pixels(*run(matrix, *row.source));
        ShaderFilter filter;
        install(filter, program(row.invert));
        EXPECT_EQ(pixels(*run(filter, *row.source)), expected) << row.name << ", one band";
        player().pool = &pool.pool;
        EXPECT_EQ(pixels(*run(filter, *row.source)), expected) << row.name << ", four workers";
        player().pool = nullptr;
    }
}

TEST_F(ShaderFilterTest, ExtensionsGrowTheResultWithTransparentSamplesBeyondTheSource)
{
    auto source = randomCanvas(6, 5, 4);
    ShaderFilter filter;
    install(filter, program(false));
    filter.m_leftExtension = 2;
    filter.m_rightExtension = 1;
    filter.m_topExtension = 3;
    auto dest = run(filter, *source);
    ASSERT_EQ(dest->width(), 9);
    ASSERT_EQ(dest->height(), 8);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 9; ++x) {
            const bool inside = x >= 2 && x < 8 && y >= 3;
            EXPECT_EQ(dest->word(x, y), inside ? source->word(x - 2, y - 3) : 0u) << x << "," << y;
        }
    }
}

TEST_F(ShaderFilterTest, ABottomUpDestinationGetsTheRowsOfATopDownOne)
{
    auto source = randomCanvas(7, 5, 5);
    ShaderFilter filter;
    install(filter, program(false));
    test::PlainCanvas bottomUp(nullptr, 7, 5, render::kFormat32Alpha, SBitmapCore::kScratchCanvas, true, nullptr);
    const render::SRECT all{0, 7, 0, 5};
    ASSERT_TRUE(filter.apply(&player(), source.get(), all, &bottomUp, all, all, FilterScale{}));
    EXPECT_EQ(pixels(bottomUp), pixels(*source));
}

} // namespace
} // namespace vello
