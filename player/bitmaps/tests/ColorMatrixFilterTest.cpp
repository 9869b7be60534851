// The colour matrix kernel: the choice of path, the transparent-pixel colour, the alpha
// rules of the two formats, the three paths against a double-precision reference, and a
// banded run against one band.
#include "player/bitmaps/tests/FilterTestSupport.h"

#include "player/bitmaps/FilterRecordKinds.h"

#include "render/software/PixelSpans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace vello {
namespace {

constexpr float kIdentity[ColorMatrixFilter::kEntries] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

class ColorMatrixFilterTest : public test::FilterTest {
protected:
    static void setMatrix(ColorMatrixFilter& filter, const float* entries)
    {
        std::copy_n(entries, ColorMatrixFilter::kEntries, filter.m_matrix);
        filter.prepare();
    }
    // The filter over the whole of `source` into a new canvas of `format`.
    std::unique_ptr<test::PlainCanvas> run(ColorMatrixFilter& filter, test::PlainCanvas& source,
                                           int32_t format = render::kFormat32Alpha)
    {
        auto dest = canvas(source.width(), source.height(), 0, format);
        const render::SRECT all{0, source.width(), 0, source.height()};
        EXPECT_TRUE(filter.apply(&player(), &source, all, dest.get(), all, all, FilterScale{}));
        return dest;
    }
    // What the matrix makes of one premultiplied pixel in double precision: the straight
    // result, alpha in the top byte.
    static uint32_t reference(const ColorMatrixFilter& filter, uint32_t premultiplied)
    {
        const uint32_t p = render::unpremultiplyArgb(premultiplied);
        const double in[4] = {double(p >> 16 & 0xff), double(p >> 8 & 0xff), double(p & 0xff), double(p >> 24)};
        uint32_t out[4];
        for (int c = 0; c < 4; ++c) {
            const float* m = filter.m_matrix + c * 5;
            const double sum = p == 0 ? m[4] : m[0] * in[0] + m[1] * in[1] + m[2] * in[2] + m[3] * in[3] + m[4];
            out[c] = uint32_t(std::clamp(std::nearbyint(sum), 0.0, 255.0));
        }
        return out[3] << 24 | out[0] << 16 | out[1] << 8 | out[2];
    }
    // Scaling alpha alone scales every premultiplied channel alike.
    static uint32_t scaledPremultiplied(uint32_t premultiplied, double factor)
    {
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8)
            out |= uint32_t(std::nearbyint(double(premultiplied >> shift & 0xff) * factor)) << shift;
        return out;
    }
    static int channelDistance(uint32_t a, uint32_t b)
    {
        int most = 0;
        for (int shift = 0; shift < 32; shift += 8)
            most = std::max(most, std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)));
        return most;
    }
};

TEST_F(ColorMatrixFilterTest, PreparingChoosesAlphaOnlyFixedOrFloatingPoint)
{
    struct Row {
        const char* name;
        int entry;
        float value;
        bool alphaOnly;
        bool fixed;
    };
    const Row rows[] = {
        {"identity", 18, 1.0f, true, false},
        {"half alpha", 18, 0.5f, true, false},
        {"alpha above 1", 18, 1.5f, false, true},
        {"a red offset", 4, 10.0f, false, true},
        {"red multipliers summing to 15.625 fit", 1, 14.625f, false, true},
        {"red multipliers summing past 15.625", 1, 14.7f, false, false},
        {"a large negative multiplier", 7, -16.0f, false, false},
        {"a NaN entry", 2, std::nanf(""), false, false},
    };
    for (const Row& row : rows) {
        ColorMatrixFilter filter;
        float entries[ColorMatrixFilter::kEntries];
        std::copy_n(kIdentity, ColorMatrixFilter::kEntries, entries);
        entries[row.entry] = row.value;
        setMatrix(filter, entries);
        EXPECT_EQ(filter.m_alphaOnly, row.alphaOnly) << row.name;
        EXPECT_EQ(filter.m_useFixedPoint, row.fixed) << row.name;
    }
    ColorMatrixFilter filter;
    float entries[ColorMatrixFilter::kEntries];
    std::copy_n(kIdentity, ColorMatrixFilter::kEntries, entries);
    entries[3] = 0.3f;
    setMatrix(filter, entries);
    EXPECT_EQ(filter.m_fixedMatrix[0], 2048);
    EXPECT_EQ(filter.m_fixedMatrix[3], 614) << "0.3 x 2048 rounded";
    auto* copy = static_cast<ColorMatrixFilter*>(filter.clone());
    EXPECT_TRUE(copy->m_useFixedPoint) << "a clone is prepared";
    delete copy;
}

TEST_F(ColorMatrixFilterTest, HalfAlphaHalvesEveryPremultipliedChannel)
{
    ColorMatrixFilter filter;
    float entries[ColorMatrixFilter::kEntries];
    std::copy_n(kIdentity, ColorMatrixFilter::kEntries, entries);
    entries[18] = 0.5f;
    setMatrix(filter, entries);
    ASSERT_TRUE(filter.m_alphaOnly);
    auto source = canvas(2, 1);
    source->word(0, 0) = 0xff804020u;
    source->word(1, 0) = 0x80402010u;
    auto dest = run(filter, *source);
    EXPECT_EQ(dest->word(0, 0), 0x7f402010u);
    EXPECT_EQ(dest->word(1, 0), 0x40201008u);
}

TEST_F(ColorMatrixFilterTest, TransparentPixelsTakeTheOffsetsAndOpaqueResultsStayUnscaled)
{
    ColorMatrixFilter filter;
    float entries[ColorMatrixFilter::kEntries] = {};
    entries[0] = 1.0f;
    entries[4] = 255.0f;
    entries[19] = 128.0f;
    setMatrix(filter, entries);
    auto source = canvas(1, 1, 0);
    EXPECT_EQ(run(filter, *source)->word(0, 0), 0x80800000u) << "half-transparent red, premultiplied";
    EXPECT_EQ(run(filter, *source, render::kFormat32)->word(0, 0), 0xffff0000u);

    // Alpha = 2 x alpha of a half-transparent pixel: at or above 255 the colours stay.
    float doubled[ColorMatrixFilter::kEntries];
    std::copy_n(kIdentity, ColorMatrixFilter::kEntries, doubled);
    doubled[18] = 2.0f;
    for (bool floating : {false, true}) {
        if (floating)
            doubled[0] = 16.0f;
        setMatrix(filter, doubled);
        ASSERT_EQ(filter.m_useFixedPoint, !floating);
        auto half = canvas(1, 1, 0x80402010u);
        const uint32_t straight = render::unpremultiplyArgb(0x80402010u) | 0xff000000u;
        EXPECT_EQ(run(filter, *half)->word(0, 0), floating ? straight | 0x00ff0000u : straight) << floating;
    }
}

TEST_F(ColorMatrixFilterTest, FormatSevenDestinationsAreOpaqueOnEveryPath)
{
    ColorMatrixFilter filter;
    float entries[ColorMatrixFilter::kEntries];
    std::copy_n(kIdentity, ColorMatrixFilter::kEntries, entries);
    for (float alpha : {0.5f, 0.25f}) {
        entries[18] = alpha;
        for (float red : {1.0f, 20.0f}) {
            entries[0] = red;
            setMatrix(filter, entries);
            auto source = randomCanvas(8, 8, 3);
            auto dest = run(filter, *source, render::kFormat32);
            for (uint32_t word : pixels(*dest))
                EXPECT_EQ(word >> 24, 0xffu) << alpha << " " << red;
        }
    }
}

TEST_F(ColorMatrixFilterTest, EveryPathAgreesWithADoublePrecisionReference)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> multiplier(-1.5f, 1.5f);
    std::uniform_real_distribution<float> offset(-100.0f, 100.0f);
    auto source = randomCanvas(40, 30, 5);
    for (int trial = 0; trial < 40; ++trial) {
        ColorMatrixFilter filter;
        float entries[ColorMatrixFilter::kEntries];
        for (int i = 0; i < ColorMatrixFilter::kEntries; ++i)
            entries[i] = i % 5 == 4 ? offset(random) : multiplier(random) * (trial % 2 ? 8.0f : 1.0f);
        if (trial % 5 == 0) {
            std::copy_n(kIdentity, ColorMatrixFilter::kEntries, entries);
            entries[18] = float(trial) / 40.0f;
        }
        setMatrix(filter, entries);
        // The alpha-only path works on premultiplied words: its whole result is compared.
        // The other two are compared where their arithmetic shows: the straight colours
        // of an opaque destination and the alpha of a premultiplied one.
        auto premultiplied = run(filter, *source);
        auto opaque = run(filter, *source, render::kFormat32);
        int worst = 0;
        for (int32_t y = 0; y < source->height(); ++y) {
            for (int32_t x = 0; x < source->width(); ++x) {
                if (filter.m_alphaOnly) {
                    worst = std::max(worst, channelDistance(premultiplied->word(x, y),
                                                            scaledPremultiplied(source->word(x, y), entries[18])));
                    continue;
                }
                const uint32_t expected = reference(filter, source->word(x, y));
                worst = std::max(worst, channelDistance(opaque->word(x, y) & 0xffffffu, expected & 0xffffffu));
                worst = std::max(worst, channelDistance(premultiplied->word(x, y) >> 24, expected >> 24));
            }
        }
        EXPECT_LE(worst, 1) << "trial " << trial << (filter.m_alphaOnly ? " alpha only" : "")
                            << (filter.m_useFixedPoint ? " fixed point" : " floating point");
    }
}

TEST_F(ColorMatrixFilterTest, ABandedRunGivesTheBytesOfOneBand)
{
    ColorMatrixFilter filter;
    float entries[ColorMatrixFilter::kEntries] = {0.3f, 0.6f, 0.1f, 0, 12, 0.2f, 0.7f, 0.1f, 0, -5,
                                                  0.1f, 0.1f, 0.8f, 0, 0,  0,    0,    0,    0.9f, 3};
    setMatrix(filter, entries);
    auto source = randomCanvas(100, 80, 9);
    expectBandsMatchOneBand([&] { return run(filter, *source); });
}

} // namespace
} // namespace vello
