#include "CanvasFixture.h"

#include "render/software/Blend.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace render;
using render::testing::bindRaster;
using render::testing::MemoryCanvas;

struct BlendCase {
    const char* what;
    RPixel source;
    RPixel destination;
    int32_t mode;
    RPixel expected;
};

const RPixel kS{60, 100, 20, 128};
const RPixel kD{200, 50, 100, 200};
const RPixel kS2{150, 10, 200, 220};
const RPixel kOpaque{30, 240, 90, 255};

const BlendCase kBlendCases[] = {
    {"normal 0", kS, kD, 0, {160, 125, 70, 228}},
    {"normal 1", kS, kD, 1, {160, 125, 70, 228}},
    {"layer", kS, kD, 2, {160, 125, 70, 228}},
    {"an unknown mode blends normally", kS, kD, 200, {160, 125, 70, 228}},
    {"multiply", kS, kD, 3, {159, 66, 61, 227}},
    {"screen", kS, kD, 4, {212, 130, 112, 227}},
    {"lighten", kS, kD, 5, {212, 124, 104, 227}},
    {"darken", kS, kD, 6, {159, 71, 69, 227}},
    {"difference", kS, kD, 7, {165, 99, 88, 227}},
    {"add", kS, kD, 8, {255, 150, 120, 255}},
    {"subtract", kS, kD, 9, {140, 0, 80, 255}},
    {"invert", kS, kD, 10, {127, 127, 127, 227}},
    {"alpha", kS, kD, 11, {100, 25, 50, 100}},
    {"erase", kS, kD, 12, {99, 24, 49, 99}},
    {"overlay", kS, kD, 13, {212, 85, 69, 227}},
    {"hard light", kS, kD, 14, {206, 113, 69, 227}},
    {"shader without a job", kS, kD, 15, {255, 255, 0, 0}},
    {"multiply over opaque keeps alpha 255", kS2, kOpaque, 3, {21, 42, 82, 255}},
    {"screen over opaque", kS2, kOpaque, 4, {162, 240, 219, 255}},
    {"difference over opaque", kS2, kOpaque, 7, {128, 230, 134, 255}},
    {"overlay over opaque", kS2, kOpaque, 13, {39, 228, 153, 255}},
    {"hard light over opaque", kS2, kOpaque, 14, {100, 51, 206, 255}},
    {"add saturates, alpha too", kS2, kOpaque, 8, {180, 250, 255, 255}},
    {"subtract floors at 0", kS2, kOpaque, 9, {0, 230, 0, 255}},
    {"erase by an opaque source clears", {1, 2, 3, 255}, kD, 12, {0, 0, 0, 0}},
    {"normal with alpha 0 keeps the destination", {0, 0, 0, 0}, kD, 1, kD},
    {"normal with alpha 255 replaces", {9, 8, 7, 255}, kD, 1, {9, 8, 7, 255}},
};

TEST(Blend, PerPixelRuleOfEveryMode)
{
    for (const BlendCase& c : kBlendCases) {
        RPixel d = c.destination;
        blendPixel(c.source, &d, c.mode, nullptr);
        EXPECT_EQ(d, c.expected) << c.what;
    }
}

TEST(Blend, SpansEqualThePerPixelRule)
{
    for (int32_t count : {1, 3, 4, 8, 9, 17}) {
        for (int32_t mode = 0; mode < 16; ++mode) {
            for (bool constant : {false, true}) {
                std::vector<RPixel> source;
                std::vector<RPixel> destination;
                for (int32_t i = 0; i < count; ++i) {
                    auto a = uint16_t((i * 37 + 11) % 256);
                    source.push_back(RPixel{uint16_t(a * 3 / 4), uint16_t(a / 2), a, a});
                    auto da = uint16_t(255 - i * 13 % 200);
                    destination.push_back(RPixel{uint16_t(da / 3), da, uint16_t(da / 2), da});
                }
                std::vector<RPixel> expected = destination;
                for (int32_t i = 0; i < count; ++i)
                    blendPixel(source[size_t(constant ? 0 : i)], &expected[size_t(i)], mode, nullptr);
                blendSpan(source.data(), destination.data(), count, mode, constant, nullptr);
                for (int32_t i = 0; i < count; ++i)
                    EXPECT_EQ(destination[size_t(i)], expected[size_t(i)])
                        << "count " << count << " mode " << mode << " constant " << constant << " pixel " << i;
            }
        }
    }
}

// Records the groups it is run on; its output is source + destination, lane by lane.
class AddingShader : public ShaderJob {
public:
    void prepareForPixelInput() override {}
    void shadePixels(float, float, float, float, int32_t, RPixel*) override {}
    void blendPixels(const RPixel* source, RPixel* destination, int32_t count) override
    {
        m_groups.push_back(count);
        for (int32_t i = 0; i < count; ++i)
            destination[i] = RPixel{uint16_t(source[i].b + destination[i].b), 0, 0, 0};
    }
    void dropOutput() override {}
    std::vector<int32_t> m_groups;
};

TEST(Blend, ShaderModeRunsTheJobInGroupsOfFour)
{
    AddingShader job;
    std::vector<RPixel> destination(7, RPixel{1, 0, 0, 0});
    const RPixel source{5, 0, 0, 0};
    blendSpan(&source, destination.data(), 7, kBlendShader, true, &job);
    EXPECT_EQ(job.m_groups, (std::vector<int32_t>{4, 3}));
    for (const RPixel& p : destination)
        EXPECT_EQ(p.b, 6);
}

TEST(Blend, CompositeThroughTheCanvasBlendsNormally)
{
    MemoryCanvas canvas(300, 1, kFormat32Alpha);
    RRaster raster = bindRaster(canvas);
    auto* pixels = reinterpret_cast<uint32_t*>(canvas.memory());
    std::fill(pixels, pixels + 300, 0xc8644632u);
    std::vector<RPixel> source(290, RPixel{0, 0, 0, 0});
    source[0] = RPixel{10, 20, 30, 255};
    source[289] = kS;
    compositeSpan(&raster, 5, 295, source.data());
    EXPECT_EQ(pixels[4], 0xc8644632u);
    EXPECT_EQ(pixels[5], 0xff1e140au);
    EXPECT_EQ(pixels[6], 0xc8644632u) << "a transparent source leaves the destination";
    RPixel expected = expandArgbPixel(0xc8644632u);
    blendPixel(kS, &expected, kBlendNormal, nullptr);
    EXPECT_EQ(pixels[294], packArgbPixel(expected)) << "the second chunk of 256";
    EXPECT_EQ(pixels[295], 0xc8644632u);
}

TEST(Blend, CompositeEqualsReadBlendWriteOnEveryThirtyTwoBitRow)
{
    for (int32_t format : {kFormat32, kFormat32Alpha}) {
        for (bool groups : {false, true}) {
            for (int32_t count : {1, 2, 3, 5, 258, 301}) {
                MemoryCanvas canvas(304, 1, format);
                RRaster raster = bindRaster(canvas);
                raster.m_hasGroups = groups;
                auto* row = reinterpret_cast<uint32_t*>(canvas.memory());
                std::vector<RPixel> source(static_cast<size_t>(count));
                for (int32_t i = 0; i < 304; ++i) {
                    uint32_t a = uint32_t(i * 97 + 13) & 0xff;
                    row[i] = a << 24 | (a * 3 / 4) << 16 | (a / 2) << 8 | a / 5;
                }
                for (int32_t i = 0; i < count; ++i) {
                    auto a = uint16_t((i * 53 + 7) % 256);
                    source[size_t(i)] = RPixel{uint16_t(a / 3), uint16_t(a / 2), a, a};
                }
                std::vector<uint32_t> expected(row, row + 304);
                for (int32_t i = 0; i < count; ++i) {
                    RPixel d = expandArgbPixel(expected[size_t(i + 1)]);
                    if (format == kFormat32 && groups)
                        d.a = 255;
                    blendPixel(source[size_t(i)], &d, kBlendNormal, nullptr);
                    expected[size_t(i + 1)] = packArgbPixel(d);
                }
                compositeSpan(&raster, 1, 1 + count, source.data());
                for (int32_t i = 0; i < 304; ++i)
                    ASSERT_EQ(row[i], expected[size_t(i)])
                        << "format " << format << " groups " << groups << " count " << count << " x " << i;
            }
        }
    }
}

// The composite's vector steps (eight pixels with AVX2, four and two without) and their
// saturating packs against the per-pixel rule: random spans at random places, whose
// source alphas run through every value from a random start against random
// destinations, the colours anything in 0..255 whatever the alpha.
TEST(Blend, CompositeStepsEqualThePerPixelRuleOverRandomSpans)
{
    render::testing::forEachLaneWidth([](bool wide) {
        std::mt19937 random(90);
        for (int32_t format : {kFormat32, kFormat32Alpha}) {
            for (bool groups : {false, true}) {
                for (int trial = 0; trial < 40; ++trial) {
                    constexpr int32_t kWidth = 600;
                    MemoryCanvas canvas(kWidth, 1, format);
                    RRaster raster = bindRaster(canvas);
                    raster.m_hasGroups = groups;
                    auto* row = reinterpret_cast<uint32_t*>(canvas.memory());
                    for (int32_t i = 0; i < kWidth; ++i)
                        row[i] = uint32_t(random());
                    const auto x0 = int32_t(random() % 40);
                    const auto count = int32_t(1 + random() % uint32_t(kWidth - 40));
                    const auto firstAlpha = uint32_t(random());
                    std::vector<RPixel> source(static_cast<size_t>(count));
                    for (int32_t i = 0; i < count; ++i) {
                        const uint32_t colour = uint32_t(random());
                        source[size_t(i)] = RPixel{uint16_t(colour & 0xff), uint16_t(colour >> 8 & 0xff),
                                                   uint16_t(colour >> 16 & 0xff), uint16_t((firstAlpha + uint32_t(i)) & 0xff)};
                    }
                    std::vector<uint32_t> expected(row, row + kWidth);
                    for (int32_t i = 0; i < count; ++i) {
                        RPixel d = expandArgbPixel(expected[size_t(x0 + i)]);
                        if (format == kFormat32 && groups)
                            d.a = 255;
                        blendPixel(source[size_t(i)], &d, kBlendNormal, nullptr);
                        expected[size_t(x0 + i)] = packArgbPixel(d);
                    }
                    compositeSpan(&raster, x0, x0 + count, source.data());
                    for (int32_t i = 0; i < kWidth; ++i)
                        ASSERT_EQ(row[i], expected[size_t(i)]) << "wide " << wide << " format " << format << " groups "
                                                               << groups << " span " << x0 << "+" << count << " x " << i;
                }
            }
        }
    });
}

TEST(CompositingKernels, OverThirtyTwoBits)
{
    const uint32_t source[5] = {0x80402010, 0, 0xff010203, 0x80ffffff, 0x80402010};
    uint32_t destination[5] = {0xffffffff, 0x12345678, 0x12345678, 0xffffffff, 0x00000000};
    compositeOver32(destination, source, 5);
    EXPECT_EQ(destination[0], 0xffbf9f8fu);
    EXPECT_EQ(destination[1], 0x12345678u);
    EXPECT_EQ(destination[2], 0xff010203u);
    EXPECT_EQ(destination[3], 0xffffffffu) << "saturates at 255";
    EXPECT_EQ(destination[4], 0x80402010u);
}

TEST(CompositingKernels, FiveSixFiveWithDither)
{
    uint32_t white[6];
    std::fill(white, white + 6, 0xffffffffu);
    uint16_t out[6] = {};
    EXPECT_EQ(convertTo565Dither(out, white, 6, 1, 2), 7);
    for (uint16_t v : out)
        EXPECT_EQ(v, 0xffff) << "white stays white whatever the dither";

    // Row 2, column 2 dithers by 7 (green by 3).
    const uint32_t grey = 0xff787878;
    uint16_t one = 0;
    convertTo565Dither(&one, &grey, 1, 2, 2);
    EXPECT_EQ(one, uint16_t(((0x78 + 7) & 0xf8) << 8 | ((0x78 + 3) & 0xfc) << 3 | (0x78 + 7) >> 3));

    uint16_t destination[2] = {0x1234, 0x1234};
    const uint32_t over[2] = {0, 0xffffffff};
    compositeOver565Dither(destination, over, 2, 0, 0);
    // The destination expands without replicating bits, so under a transparent source
    // the dither (7 at row 0, column 0) does not reach the next 5-6-5 step.
    EXPECT_EQ(destination[0], 0x1234);
    EXPECT_EQ(destination[1], 0xffff);
}

TEST(CompositingKernels, BoxBlurRowWritesDownAColumn)
{
    // A box of width 2 on one channel: m = o = 1, k = 0, g = 1/2.
    const uint32_t source[6] = {10, 20, 30, 40, 50, 60};
    uint32_t destination[16] = {};
    BoxBlurRow row;
    row.source = source;
    row.destination = destination;
    row.destinationStride = 4;
    row.window = 2;
    row.length = 6;
    row.entering = 1;
    row.leaving = 1;
    row.shift = 0;
    row.scale = 1u << 23;
    row.sums[0] = 30;
    boxBlurRow(&row);
    // Output i: sum + E - L, carried unchanged since (E << 0) - E * 1 is 0.
    const uint32_t expected[4] = {(30 + 30 - 10) / 2, (50 + 40 - 20) / 2, (70 + 50 - 30) / 2, (90 + 60 - 40) / 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(destination[i * 4], expected[i]) << i;
    EXPECT_EQ(destination[1], 0u);
    EXPECT_EQ(row.sums[0], 110) << "the running sum carries to the next call";
}

} // namespace
