#include "render/software/MorphLerp.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace render;

TEST(MorphLerp, ColoursRoundHalvesUpAndClampOnlyBytes)
{
    uint8_t out[4];
    lerpRGBA({0, 255, 10, 200}, {255, 0, 20, 100}, 0x8000, out);
    EXPECT_EQ(out[0], 128) << "0 + 127.5 rounds up";
    EXPECT_EQ(out[1], 128) << "255 - 127.5 rounds up too";
    EXPECT_EQ(out[2], 15);
    EXPECT_EQ(out[3], 150);
    lerpRGBA({1, 2, 3, 4}, {9, 9, 9, 9}, -1, out);
    EXPECT_EQ(out[0], 1) << "a negative ratio gives the start";
    lerpRGBA({1, 2, 3, 4}, {9, 9, 9, 9}, 0x10001, out);
    EXPECT_EQ(out[3], 9) << "past the end gives the end";

    uint16_t wide[4];
    lerpColor16({100, 0, 65535, 7}, {200, 10, 0, 7}, 0x20000, wide);
    EXPECT_EQ(wide[0], 300) << "16-bit channels extrapolate";
    EXPECT_EQ(wide[1], 20);
    EXPECT_EQ(wide[2], static_cast<uint16_t>(65535 - 2 * 65535));
    lerpColor16({100, 0, 0, 0}, {200, 0, 0, 0}, -0x8000, wide);
    EXPECT_EQ(wide[0], 50);
}

TEST(MorphLerp, RectanglesInterpolateAsNumbers)
{
    SRECT out;
    lerpRect({0, 10, 20, 30}, {10, 30, 40, 50}, 0x8000, &out);
    EXPECT_EQ(out.xmin, 5);
    EXPECT_EQ(out.xmax, 20);
    EXPECT_EQ(out.ymax, 40);
    lerpRect({0, 10, 20, 30}, {10, 30, 40, 50}, -0x10000, &out);
    EXPECT_EQ(out.xmin, -10) << "extrapolates before the start";
    SRECT empty;
    rectSetEmpty(&empty);
    lerpRect(empty, {0, 0, 0, 0}, 0x8000, &out);
    EXPECT_EQ(out.xmin, kRectEmpty / 2 + 1) << "no empty-marker test";
    lerpRect({std::numeric_limits<int32_t>::min(), 0, 0, 0}, {std::numeric_limits<int32_t>::max(), 0, 0, 0}, 0x8000,
             &out);
    EXPECT_EQ(out.xmin, 0) << "the difference is taken in 64 bits";
}

TEST(MorphLerp, MorphRectanglesReachBothShapesExactly)
{
    const SRECT start{-1000, 2000, 0, 500};
    const SRECT end{-3001, 99999, 40, 123457};
    struct Case {
        int32_t ratio;
        SRECT expected;
    };
    const Case cases[] = {
        {0, start},
        {-5, start},
        {0x8000, {-2000, 51000, 20, 61979}},
        {0xffff, end},
        {0x10000, end},
    };
    for (const Case& c : cases) {
        SRECT out;
        morphRect(start, end, c.ratio, &out);
        EXPECT_EQ(out.xmin, c.expected.xmin) << c.ratio;
        EXPECT_EQ(out.xmax, c.expected.xmax) << c.ratio;
        EXPECT_EQ(out.ymin, c.expected.ymin) << c.ratio;
        EXPECT_EQ(out.ymax, c.expected.ymax) << c.ratio;
    }
}

TEST(MorphLerp, MatricesTakeTheWantedForm)
{
    MATRIX start;
    matrixSetScaleFixed(0x10000, 0x10000, &start);
    start.tx = 0;
    MATRIX end;
    matrixSetScaleFloat(1.5f, 3.0f, &end);
    end.tx = 100;
    MATRIX out;
    lerpMatrix(&start, &end, 0x8000, &out, MatrixForm::kFixed);
    EXPECT_EQ(end.flags, MATRIX::kFixedForm) << "the float end is turned into 16.16 in place";
    EXPECT_EQ(end._fixed.a, 0x18000);
    EXPECT_EQ(out.flags, MATRIX::kFixedForm);
    EXPECT_EQ(out._fixed.a, 0x14000);
    EXPECT_EQ(out._fixed.d, 0x20000);
    EXPECT_EQ(out.tx, 50);

    lerpMatrix(&start, &end, 0x18000, &out, MatrixForm::kFloat);
    EXPECT_EQ(start.flags, MATRIX::kFloatForm);
    EXPECT_EQ(end.flags, MATRIX::kFloatForm);
    EXPECT_EQ(out.flags, MATRIX::kFloatForm);
    EXPECT_FLOAT_EQ(out._fp.a, 1.75f) << "extrapolates past the end";
    EXPECT_EQ(out.tx, 150);
}

} // namespace
