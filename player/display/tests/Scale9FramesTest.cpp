// Sprites with a scale-9 grid drawn headless through the render pass, as the tarmo
// command plays a movie: a panel's dark frame keeps its 10-pixel width stretched 3 x 1.5,
// shrinks with the panel below its margins, is scaled with a turned panel, and with a
// panel whose grid touches its edge; the text field inside a panel is scaled, not mapped.
// The presented frame's checksum matches the frame golden. A grid over shapes, a stroke
// and bitmap fills, stretched and squeezed on a stage that is not the screen's size, draws
// on the GPU (Mesa's software driver) as in software, within the tolerance of the two
// paths (GpuFrameCompare.h); a machine without an OpenGL ES 2 context skips that half.
#include "testsupport/GpuFrameCompare.h"
#include "testsupport/TarmoFrames.h"

#include "platform/GLContext.h"
#include "platform/Image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace {

enum class Ink { kFrame, kCentre, kBackground, kOther };

// The panel's two colours and the white stage, within a small distance.
Ink inkAt(const platform::Image& image, uint32_t x, uint32_t y)
{
    const std::array<uint8_t, 4> rgba = image.rgbaAt(x, y);
    const auto near = [&](int r, int g, int b) {
        return std::abs(rgba[0] - r) <= 8 && std::abs(rgba[1] - g) <= 8 && std::abs(rgba[2] - b) <= 8;
    };
    if (near(0x20, 0x30, 0x80))
        return Ink::kFrame;
    if (near(0xc0, 0xd0, 0xf0))
        return Ink::kCentre;
    if (near(0xff, 0xff, 0xff))
        return Ink::kBackground;
    return Ink::kOther;
}

TEST(Scale9FramesTest, CornersKeepTheirSizeUnderAGridAndOtherwiseScale)
{
    testsupport::FrameGolden golden(TARMO_DISPLAY_GOLDEN_DIR "/scale9-frames.txt", "scale9", TARMO_DISPLAY_TEST_OUTPUT);
    testsupport::PresentedFrames frames = testsupport::playHeadless(TARMO_SCALE9_MOVIE, 1, golden);
    ASSERT_TRUE(frames.count(1));
    const platform::Image& image = *frames[1];

    struct Probe {
        const char* what;
        uint32_t x;
        uint32_t y;
        Ink ink;
    };
    // Stage pixels; each panel's frame is 10 pixels wide at its own size.
    const Probe probes[] = {
        {"the natural panel's frame", 15, 40, Ink::kFrame},
        {"and its centre", 25, 40, Ink::kCentre},
        {"stretched 3 x 1.5, the left frame stays 10 pixels", 15, 135, Ink::kFrame},
        {"so 15 pixels in lies the centre", 25, 135, Ink::kCentre},
        {"the right frame too", 305, 135, Ink::kFrame},
        {"inside it the centre", 295, 135, Ink::kCentre},
        {"the top frame stays 10 pixels under 1.5", 100, 95, Ink::kFrame},
        {"below it the centre", 100, 105, Ink::kCentre},
        {"shrunk to 10 pixels, the frames fill the panel", 348, 55, Ink::kFrame},
        {"turned, the panel scales: 12 pixels in is frame", 236, 211, Ink::kFrame},
        {"and 20 pixels in the centre", 244, 213, Ink::kCentre},
        {"a grid on the content's edge: the frame doubles", 25, 230, Ink::kFrame},
        {"its centre starts past 20 pixels", 35, 230, Ink::kCentre},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(inkAt(image, p.x, p.y), p.ink) << p.what << " at (" << p.x << ", " << p.y << ")";
    golden.check();
}

// The GPU context presents its cleared frame once when it is made, so each frame of the
// still movie shows one present later there; the last of either run is compared.
TEST(Scale9FramesTest, AGridOverShapesAndBitmapFillsDrawsOnTheGpuAsInSoftware)
{
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    constexpr uint64_t kFrames = 3;
    testsupport::FrameGolden golden(TARMO_DISPLAY_GOLDEN_DIR "/scale9-bitmap-frames.txt", "scale9-bitmap",
                                    TARMO_DISPLAY_TEST_OUTPUT);
    testsupport::PresentedFrames software = testsupport::playHeadless(TARMO_SCALE9_BITMAP_MOVIE, kFrames, golden);
    ASSERT_TRUE(software.count(kFrames));
    EXPECT_EQ(software[kFrames]->width(), 400u) << "the stage's own size";
    EXPECT_EQ(software[kFrames]->height(), 300u);
    golden.check();

    testsupport::FrameGolden unchecked(TARMO_DISPLAY_GOLDEN_DIR "/scale9-bitmap-frames.txt", "scale9-bitmap-gpu",
                                       TARMO_DISPLAY_TEST_OUTPUT);
    testsupport::PresentedFrames gpu =
        testsupport::playHeadless(TARMO_SCALE9_BITMAP_MOVIE, kFrames, unchecked, {}, "gpu");
    if (!platform::GLContext::problem().empty())
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << platform::GLContext::problem();
    ASSERT_TRUE(gpu.count(kFrames));
    testsupport::expectGpuFrameMatchesSoftware(*software[kFrames], *gpu[kFrames], "the scale-9 panels on the GPU",
                                               std::string(TARMO_DISPLAY_TEST_OUTPUT) + "/scale9-bitmap-gpu");
}

} // namespace
