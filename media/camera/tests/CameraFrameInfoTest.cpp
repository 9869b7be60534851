#include "media/camera/CameraFrameInfo.h"

#include <gtest/gtest.h>

namespace media {
namespace {

TEST(CameraFrameInfo, NewRecordHasNoPixelsAndKeepsTheRateInSinglePrecision)
{
    const CameraSettings settings;
    const double deviceRate = 29.97;
    const CameraFrameInfo info(320, 240, float(deviceRate), &settings);
    EXPECT_EQ(info.m_pixels, nullptr);
    EXPECT_EQ(info.m_bytesPerPixel, 0);
    EXPECT_EQ(info.m_settings, &settings);
    EXPECT_EQ(info.m_width, 320);
    EXPECT_EQ(info.m_height, 240);
    EXPECT_EQ(double(info.m_frameRate), 29.969999313354492);
    EXPECT_EQ(double(CameraFrameInfo(1, 1, float(15.0), &settings).m_frameRate), 15.0);
}

TEST(CameraFrameInfo, SetPixelsStoresAnyValueUnchecked)
{
    const CameraSettings settings;
    CameraFrameInfo info(2, 2, 15.0f, &settings);
    uint8_t pixels[16] = {};
    info.setPixels(pixels, 4);
    EXPECT_EQ(info.m_pixels, pixels);
    EXPECT_EQ(info.m_bytesPerPixel, 4);
    info.setPixels(nullptr, -9);
    EXPECT_EQ(info.m_pixels, nullptr);
    EXPECT_EQ(info.m_bytesPerPixel, -9);
    EXPECT_EQ(info.m_width, 2);
}

} // namespace
} // namespace media
