// PNG and GIF images inside DefineBitsJPEG2 tags, played headless as the tarmo command
// plays a movie: each image, drawn 1:1 by a bitmap fill, shows its own pixels over the
// white stage (transparent GIF corners show the stage), and the presented frames'
// checksums match the frame golden.
#include "testsupport/TarmoFrames.h"

#include "platform/Image.h"
#include "tools/swfgen/Image.h"

#include <gtest/gtest.h>

#include <array>

namespace {

uint32_t rgbAt(const platform::Image& image, int32_t x, int32_t y)
{
    const std::array<uint8_t, 4> rgba = image.rgbaAt(uint32_t(x), uint32_t(y));
    return uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
}

uint32_t rgbOf(const swfgen::Rgba& c)
{
    return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

TEST(ImageFramesTest, PngAndGifImagesShowTheirPixels)
{
    testsupport::FrameGolden golden(TARMO_BITMAPS_GOLDEN_DIR "/images-frames.txt", "images", TARMO_BITMAPS_TEST_OUTPUT);
    testsupport::PresentedFrames frames = testsupport::playHeadless(TARMO_IMAGES_MOVIE, 2, golden);
    ASSERT_TRUE(frames.count(1));
    const platform::Image& frame = *frames[1];

    // The images as the movie's description makes them, placed at y 10.
    const swfgen::Image indexed =
        swfgen::makePattern("checker", 40, 40, {0xE0, 0x40, 0x40, 255}, {0x40, 0xA0, 0x40, 255});
    const swfgen::Image keyed = swfgen::makePattern("vgradient", 40, 40, {255, 0, 0, 255}, {0, 0, 255, 255});
    const swfgen::Image interlaced =
        swfgen::makePattern("checker", 40, 40, {0x20, 0x20, 0x80, 255}, {0xF0, 0xF0, 0xF0, 255});
    for (int32_t y = 0; y < 40; y += 3) {
        for (int32_t x = 0; x < 40; x += 3) {
            ASSERT_EQ(rgbAt(frame, 55 + x, 10 + y), rgbOf(indexed.at(x, y))) << "indexed PNG at " << x << "," << y;
            ASSERT_EQ(rgbAt(frame, 155 + x, 10 + y), rgbOf(interlaced.at(x, y)))
                << "interlaced GIF at " << x << "," << y;
        }
        ASSERT_EQ(rgbAt(frame, 105 + 20, 10 + y), rgbOf(keyed.at(20, y))) << "the GIF's middle column at " << y;
    }
    EXPECT_EQ(rgbAt(frame, 105, 10), 0xFFFFFFu) << "the GIF's transparent corner shows the stage";
    EXPECT_EQ(rgbAt(frame, 5, 10), 0xFFFFFFu) << "the PNG's transparent corner shows the stage";
    EXPECT_NE(rgbAt(frame, 25, 30), 0xFFFFFFu) << "the PNG's middle is drawn";
    golden.check();
}

} // namespace
