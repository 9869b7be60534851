// The perspective record: the default projection's focal length and matrices, where a point
// of eye space lands on the raster through them, and a copy made again for its own area.
#include "player/display/Viewport3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vello {
namespace {

TEST(Viewport3D, TheDefaultProjectionCentresFiftyFiveDegreesOnItsArea)
{
    const Viewport3D v;
    const double cotangent = 1 / std::tan(27.5 * std::numbers::pi / 180);
    EXPECT_NEAR(v.m_focalLength, 1000 * cotangent, 1e-3) << "about 1,921 raster units";
    EXPECT_NEAR(v.m_focalLength / v.m_scale, 480.25, 0.01) << "about 480.25 pixels at scale 4";
    EXPECT_EQ(v.m_halfWidth, 1000);
    EXPECT_EQ(v.m_halfHeight, 1000);
    EXPECT_FALSE(v.m_valid) << "made again at the first update";

    // A point ahead of the eye shows at the scaled centre plus its perspective offset.
    const float z = 500;
    render::Vector4 shown;
    render::matrix4x4ProjectPoint(v.m_projection, &shown, {100, -50, z});
    EXPECT_NEAR(shown.x, 1000 + v.m_focalLength * 100 / z, 1e-2);
    EXPECT_NEAR(shown.y, 1000 - v.m_focalLength * 50 / z, 1e-2);
    // The second matrix has neither centre nor placement.
    EXPECT_FLOAT_EQ(v.m_toScreen.m[0], v.m_focalLength);
    EXPECT_FLOAT_EQ(v.m_toScreen.m[5], v.m_focalLength);
    EXPECT_EQ(v.m_toScreen.m[8], 0);
    EXPECT_EQ(v.m_toScreen.m[11], 1);
}

TEST(Viewport3D, ACopyKeepsItsAngleAndCentreForItsOwnArea)
{
    Viewport3D source;
    source.m_fieldOfView = std::numbers::pi / 2;
    source.m_centreX = 40;
    source.m_scaledCentreX = 160;
    source.m_valid = false;
    render::MATRIX unit;
    render::matrixSetScaleFloat(1, 1, &unit);
    source.update(8000, 4000, 4, unit);
    ASSERT_TRUE(source.m_valid);
    EXPECT_EQ(source.m_halfWidth, 800);
    EXPECT_EQ(source.m_halfHeight, 400);
    EXPECT_NEAR(source.m_focalLength, 800, 1e-3) << "cot 45 degrees is 1";

    Viewport3D copy;
    copy.initCopy(source);
    EXPECT_FALSE(copy.m_valid);
    EXPECT_EQ(copy.m_fieldOfView, source.m_fieldOfView);
    EXPECT_EQ(copy.m_centreX, 40);
    EXPECT_EQ(copy.m_halfWidth, 800) << "the area the half sizes describe";
    EXPECT_EQ(copy.m_halfHeight, 400);
    EXPECT_FLOAT_EQ(copy.m_focalLength, source.m_focalLength);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(copy.m_projection.m[i], source.m_projection.m[i]) << "element " << i;
}

} // namespace
} // namespace vello
