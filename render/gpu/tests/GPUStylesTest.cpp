// The fill and stroke style records: translucency, the stop limit and the ramp hash, the
// clamped focal point and miter limit, colour and matrix interpolation and the morph
// forms' rounding, and the matrix inversion rule.
#include "render/gpu/GPUStyles.h"

#include <gtest/gtest.h>

#include <vector>

namespace render {
namespace {

TEST(GPUStylesTest, SolidTranslucencyFollowsTheAlphaByte)
{
    GPUSolidFillStyle fill;
    EXPECT_EQ(fill.color, 0xFF000000u);
    EXPECT_FALSE(fill.translucent);
    fill.setColor(0xFE000000);
    EXPECT_TRUE(fill.translucent);
    fill.setColor(0xFF123456);
    EXPECT_FALSE(fill.translucent);
}

TEST(GPUStylesTest, StopsKeepSixteenAndTheHashFollowsEverySetter)
{
    GPUGradientFillStyle fill(1);
    std::vector<uint32_t> colors(20, 0xFF00FF00);
    colors[3] = 0x80FFFFFF;
    std::vector<uint8_t> ratios(20);
    for (int i = 0; i < 20; ++i)
        ratios[size_t(i)] = uint8_t(i * 10);
    fill.setStops(20, colors.data(), ratios.data());
    EXPECT_EQ(fill.stopCount, 16);
    EXPECT_EQ(fill.ratios[15], 150);
    EXPECT_TRUE(fill.translucent);

    // With no stops the hash is the type and interpolation term alone.
    fill.setStops(0, colors.data(), ratios.data());
    EXPECT_FALSE(fill.translucent);
    EXPECT_EQ(fill.hash, 1u << 4);
    fill.setInterpolation(true);
    EXPECT_EQ(fill.hash, (1u << 6) ^ (1u << 4));

    // One stop: h = 0x50 ^ 1 ^ colour, then the two folds.
    const uint32_t colour = 0x12345678;
    fill.setStops(1, &colour, ratios.data());
    uint32_t h = 0x50u ^ 1u ^ colour;
    h ^= h >> 16;
    h ^= (h >> 8) & 0xFF;
    EXPECT_EQ(fill.hash, h);
    const uint32_t before = fill.hash;
    fill.setSpreadMode(2);
    EXPECT_EQ(fill.hash, before) << "the spread mode does not enter the hash";
}

TEST(GPUStylesTest, FocalPointAndMiterLimitAreClamped)
{
    GPUGradientFillStyle fill(2);
    fill.setFocalPoint(1.0f);
    EXPECT_EQ(fill.focalPoint, 0.9765625f);
    fill.setFocalPoint(-2.0f);
    EXPECT_EQ(fill.focalPoint, -0.9765625f);
    fill.setFocalPoint(0.5f);
    EXPECT_EQ(fill.focalPoint, 0.5f);

    GPUStrokeStyle stroke;
    EXPECT_EQ(stroke.miterLimit, 4.0f);
    stroke.setMiterLimit(200);
    EXPECT_EQ(stroke.miterLimit, 1.0f);
    stroke.setMiterLimit(512);
    EXPECT_EQ(stroke.miterLimit, 2.0f);
}

TEST(GPUStylesTest, LerpColorAndLerpMatrixRound)
{
    EXPECT_EQ(lerpColor(0x00000000, 0xFFFFFFFF, 0), 0x00000000u);
    EXPECT_EQ(lerpColor(0x00000000, 0xFFFFFFFF, 65536), 0xFFFFFFFFu);
    EXPECT_EQ(lerpColor(0x00000000, 0xFFFFFFFF, 32768), 0x80808080u);
    EXPECT_EQ(lerpColor(0xFF102030, 0x80FF0000, 0), 0xFF102030u);
    EXPECT_EQ(lerpColor(0xFF102030, 0x80FF0000, 65536), 0x80FF0000u);

    const GPUFixedMatrix start{0, 0, 0, 0, 0, 0};
    const GPUFixedMatrix end{65536, -65536, 3, -3, 100, -100};
    const GPUFixedMatrix half = lerpMatrix(start, end, 32768);
    EXPECT_EQ(half.a, 32768);
    EXPECT_EQ(half.b, -32768);
    EXPECT_EQ(half.c, 2) << "1.5 rounds half up";
    EXPECT_EQ(half.d, -1) << "-1.5 rounds half up";
    EXPECT_EQ(half.tx, 50);
    EXPECT_EQ(half.ty, -50);
}

// 128.75 / 65536: the solid morph rounds to 129, the others truncate to 128; a channel
// from 0 to 255 reaches 1 at 129 but not at 128.
TEST(GPUStylesTest, TheSolidMorphRoundsTheRatioWhileTheOthersTruncate)
{
    const float ratio = 128.75f / 65536.0f;

    GPUSolidMorphFillStyle solid;
    solid.startColor = 0x00000000;
    solid.endColor = 0x00FF0000;
    solid.setMorphRatio(ratio);
    EXPECT_EQ((solid.color >> 16) & 0xFF, 1u);
    EXPECT_TRUE(solid.translucent);

    // A matrix word going 0 -> 65536 lands on r itself.
    GPUBitmapMorphFillStyle bitmap;
    bitmap.startMatrix = {0, 0, 0, 0, 0, 0};
    bitmap.endMatrix = {65536, 0, 0, 0, 0, 0};
    bitmap.hasTextureMatrix = true;
    bitmap.setMorphRatio(ratio);
    EXPECT_EQ(bitmap.matrix.a, 128.0f / 65536.0f);
    EXPECT_FALSE(bitmap.hasTextureMatrix);

    GPUGradientMorphFillStyle gradient(0);
    gradient.startMatrix = {0, 0, 0, 0, 0, 0};
    gradient.endMatrix = {65536, 0, 0, 0, 0, 0};
    gradient.setMorphRatio(ratio);
    EXPECT_EQ(gradient.matrix.a, 64.0f);

    GPUMorphStrokeStyle stroke;
    stroke.startWidth = 0;
    stroke.endWidth = 65535;
    stroke.setMorphRatio(ratio);
    EXPECT_EQ(stroke.width, float((int64_t(65535) * 128 + 0x8000) >> 16));
}

TEST(GPUStylesTest, TheGradientMorphSkipsARepeatedRatio)
{
    GPUGradientMorphFillStyle fill(0);
    const uint32_t from[2] = {0xFF000000, 0xFFFFFFFF};
    const uint32_t to[2] = {0x00FFFFFF, 0xFF000000};
    const uint8_t fromRatios[2] = {0, 255};
    const uint8_t toRatios[2] = {100, 200};
    fill.setMorphStops(2, from, fromRatios, to, toRatios);

    // -1 is the ratio a new morph last computed: nothing changes.
    fill.setMorphRatio(-1.0f);
    EXPECT_EQ(fill.stopCount, 0);
    EXPECT_EQ(fill.hash, 0u);

    fill.setMorphRatio(0.5f);
    EXPECT_EQ(fill.stopCount, 2);
    EXPECT_EQ(fill.ratios[0], 50);
    EXPECT_EQ(fill.ratios[1], 228);
    EXPECT_EQ(fill.colors[0], 0x80808080u);
    EXPECT_TRUE(fill.translucent);
    EXPECT_EQ(fill.lastRatio, 0.5f);

    // Asked again for the same ratio, nothing is recomputed.
    fill.colors[0] = 0x12345678;
    fill.setMorphRatio(0.5f);
    EXPECT_EQ(fill.colors[0], 0x12345678u);
    fill.setMorphRatio(1.0f);
    EXPECT_EQ(fill.colors[0], 0x00FFFFFFu);
}

TEST(GPUStylesTest, GradientMatricesMapTheUnitRangeOntoTheGradientSquare)
{
    GPUGradientFillStyle linear(0);
    linear.setGradientMatrix({65536, 0, 0, 65536, 1000, 2000});
    // u = 0 and u = 1 land on -16384 and 16384 twips (x one) from the centre.
    EXPECT_EQ(linear.matrix.a * 0 + linear.matrix.tx, 1000.0f - 16384.0f);
    EXPECT_EQ(linear.matrix.a * 1 + linear.matrix.tx, 1000.0f + 16384.0f);
    EXPECT_EQ(linear.matrix.ty, 2000.0f - 16384.0f);

    GPUGradientFillStyle radial(1);
    radial.setGradientMatrix({65536, 0, 0, 65536, 1000, 2000});
    EXPECT_EQ(radial.matrix.a, 16384.0f);
    EXPECT_EQ(radial.matrix.tx, 1000.0f);
}

TEST(GPUStylesTest, InversionFollowsTheRotationFreeRuleAndFallsBackToIdentity)
{
    struct Case {
        GPUMatrix m;
        GPUMatrix inverse;
    };
    const Case cases[] = {
        {{0, 0, 0, 2, 5, 5}, GPUMatrix::identity()},
        {{2, 0, 0, 0, 5, 5}, GPUMatrix::identity()},
        {{1, 2, 2, 4, 5, 5}, GPUMatrix::identity()}, // singular
        {{2, 0, 0, 4, 10, 20}, {0.5f, 0, 0, 0.25f, -5, -5}},
        {{0, 1, -1, 0, 3, 4}, {0, -1, 1, 0, -4, 3}},
    };
    for (const Case& c : cases) {
        GPUMatrix m = c.m;
        m.invert();
        EXPECT_FLOAT_EQ(m.a, c.inverse.a);
        EXPECT_FLOAT_EQ(m.b, c.inverse.b);
        EXPECT_FLOAT_EQ(m.c, c.inverse.c);
        EXPECT_FLOAT_EQ(m.d, c.inverse.d);
        EXPECT_FLOAT_EQ(m.tx, c.inverse.tx);
        EXPECT_FLOAT_EQ(m.ty, c.inverse.ty);
    }

    MATRIX floatForm;
    floatForm.flags = MATRIX::kFloatForm;
    floatForm._fp = {1.5f, -0.25f, 0, 1};
    floatForm.tx = 7;
    floatForm.ty = 8;
    const GPUFixedMatrix fixed = matrixToFixed(floatForm);
    EXPECT_EQ(fixed.a, 98304);
    EXPECT_EQ(fixed.b, -16384);
    EXPECT_EQ(fixed.tx, 7);
    EXPECT_EQ(GPUMatrix::fromMATRIX(floatForm).a, 1.5f);
}

} // namespace
} // namespace render
