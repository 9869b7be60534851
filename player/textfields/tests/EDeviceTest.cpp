// The edit-text drawing device: the nesting of a pass and its mode, the clip, the
// frame's answers and this platform's device without device fonts.
#include "player/textfields/EDevice.h"

#include "player/textfields/RichEdit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace vello {
namespace {

using render::SRECT;

// Counts the platform preparations of device-font passes.
class CountingDevice : public EDevice {
public:
    using EDevice::EDevice;
    void beginDeviceText(const TextDrawPass*) override { ++preparations; }
    int preparations = 0;
};

bool sameRect(const SRECT& a, const SRECT& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const SRECT kUnbounded{EDevice::kUnboundedMin, EDevice::kUnboundedMax, EDevice::kUnboundedMin, EDevice::kUnboundedMax};

TEST(EDeviceTest, OnlyTheOutermostBeginFixesTheModeAndOnlyItsEndEndsThePass)
{
    CountingDevice device(nullptr);
    EXPECT_EQ(device.mode(), EDevice::kIdle);
    EXPECT_TRUE(sameRect(device.clip(), kUnbounded));
    EXPECT_FALSE(device.leaveDraw()) << "no pass open";

    device.beginDraw(nullptr);
    EXPECT_EQ(device.mode(), EDevice::kDeviceFonts) << "no field: device fonts";
    EXPECT_EQ(device.preparations, 1);
    device.beginDraw(nullptr);
    EXPECT_EQ(device.depth(), 2);
    EXPECT_EQ(device.preparations, 1) << "a nested begin only counts";
    EXPECT_FALSE(device.leaveDraw());
    EXPECT_TRUE(device.leaveDraw());
    EXPECT_EQ(device.depth(), 0);

    const SRECT clip{10, 20, 30, 40};
    TextDrawPass pass;
    pass.clip = &clip;
    device.beginDraw(&pass);
    EXPECT_TRUE(sameRect(device.clip(), clip));
    pass.clip = nullptr;
    device.beginDraw(&pass);
    EXPECT_TRUE(sameRect(device.clip(), kUnbounded)) << "a pass without a clip is unbounded";
    device.setClipRect(&clip);
    EXPECT_TRUE(sameRect(device.clip(), clip));
    device.setClipRect(nullptr);
    EXPECT_TRUE(sameRect(device.clip(), kUnbounded));
    device.resetDraw();
    EXPECT_EQ(device.mode(), EDevice::kIdle);
}

TEST(EDeviceTest, TheFrameAnswersNothingAndDividesTowardZero)
{
    CountingDevice device(nullptr);
    const struct {
        int32_t a, b, quotient;
    } divisions[] = {{7, 2, 3}, {-7, 2, -3}, {7, -2, -3}, {5, 0, 0}, {INT32_MIN, -1, INT32_MAX}};
    for (const auto& d : divisions)
        EXPECT_EQ(device.divide(d.a, d.b), d.quotient) << d.a << " / " << d.b;
    int32_t height = 5;
    EXPECT_EQ(device.measureDeviceText(nullptr, 0, 8, &height), 0);
    EXPECT_EQ(height, 5) << "the frame leaves the height";
    int32_t ascent = 1, descent = 2, unit = 3;
    device.getDeviceFontMetrics(&ascent, &descent, &unit);
    EXPECT_EQ(ascent + descent + unit, 6);
    int32_t offset = 9;
    EXPECT_EQ(device.currentEmbeddedFont(&offset), nullptr);
    EXPECT_EQ(device.currentGlyphIndexes(nullptr, 3), nullptr);
    EXPECT_EQ(device.currentKerningTable(), nullptr);
    EXPECT_FALSE(device.currentKerning());
    EXPECT_EQ(device.currentLetterSpacing(), 0);
    EXPECT_EQ(device.currentFontHeight(), 0);
}

TEST(EDeviceTest, ThePlatformDeviceAnswersFromItsCurrentFormatAndEndsDeviceFontPasses)
{
    CTEDevice device(nullptr, nullptr);
    CTECharFormat format;
    format.init("_sans", -240, ECharFormat::kKerning, render::SRGB{0xff000000}, 8);
    format.m_letterSpacing = 30;
    format.selectOnDevice(device, 8);
    EXPECT_TRUE(device.currentFormat().equals(format));
    EXPECT_TRUE(device.currentKerning());
    EXPECT_EQ(device.currentLetterSpacing(), 30);
    EXPECT_EQ(device.currentFontHeight(), -240);
    EXPECT_FLOAT_EQ(device.pointSize(), 240.0f) << "without a field no matrix scales the twips";

    // Selecting an equal format keeps the current one, metrics and all.
    CTECharFormat measured = format;
    measured.m_ascent = 11;
    measured.selectOnDevice(device, 8);
    EXPECT_EQ(device.currentFormat().m_ascent, -1);

    EChar chars[2] = {{'a', 0, 0}, {'b', 0, 0}};
    int32_t height = 7;
    EXPECT_EQ(device.measureDeviceText(chars, 2, 8, &height), 0) << "no device font: nothing is wide";
    EXPECT_EQ(height, 0);

    device.beginDraw(nullptr);
    device.beginDraw(nullptr);
    device.endDraw();
    EXPECT_EQ(device.mode(), EDevice::kDeviceFonts);
    device.endDraw();
    EXPECT_EQ(device.mode(), EDevice::kIdle) << "the end of a device-font pass resets the device";
    // A new selection after the reset copies the format again.
    measured.selectOnDevice(device, 8);
    EXPECT_EQ(device.currentFormat().m_ascent, 11);
}

} // namespace
} // namespace vello
