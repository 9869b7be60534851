// Frame goldens: a frame whose checksum differs from its line fails and leaves its
// picture in the build tree; a line whose frame never came fails; an update writes the
// file from the run.
#include "testsupport/FrameGolden.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

platform::Ref<platform::Image> grey(uint8_t level)
{
    const std::vector<uint8_t> pixels(4 * 4 * 4, level);
    return platform::Image::copyOf(pixels.data(), 4, 4, 16, platform::PixelLayout::Xrgb32);
}

std::string directory()
{
    const auto path = std::filesystem::path(TARMO_SHELL_TEST_OUTPUT) / "output" / "golden";
    std::filesystem::create_directories(path);
    return path.string();
}

std::string checksumText(const platform::Image& image)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", platform::imageChecksum(image));
    return text;
}

TEST(FrameGoldenTest, ADifferingFrameFailsAndLeavesItsPicture)
{
    const std::string golden = directory() + "/frames.txt";
    const auto dark = grey(10);
    const auto light = grey(200);
    std::ofstream(golden) << "frame 2 " << checksumText(*dark) << "\nframe 5 " << checksumText(*dark) << "\n";
    const std::string picture = directory() + "/case.frame5.actual.png";
    std::filesystem::remove(picture);

    testsupport::FrameGolden frames(golden, "case", directory());
    frames.record(2, dark.get(), platform::imageChecksum(*dark));
    frames.record(5, light.get(), platform::imageChecksum(*light));
    EXPECT_NONFATAL_FAILURE(frames.check(), "case: frame 5 has checksum " + checksumText(*light));
    const auto written = platform::readPng(picture);
    ASSERT_TRUE(written);
    EXPECT_EQ(platform::imageChecksum(*written), platform::imageChecksum(*light));

    // The agreeing frame alone passes; a line with no frame fails.
    testsupport::FrameGolden agreeing(golden, "case", directory());
    agreeing.record(2, dark.get(), platform::imageChecksum(*dark));
    agreeing.record(5, dark.get(), platform::imageChecksum(*dark));
    agreeing.check();
    testsupport::FrameGolden missing(golden, "case", directory());
    missing.record(2, dark.get(), platform::imageChecksum(*dark));
    EXPECT_NONFATAL_FAILURE(missing.check(), "case: frame 5 was not presented");
    // A frame recorded without a line fails too.
    testsupport::FrameGolden extra(golden, "case", directory());
    extra.record(2, dark.get(), platform::imageChecksum(*dark));
    extra.record(5, dark.get(), platform::imageChecksum(*dark));
    extra.record(7, dark.get(), platform::imageChecksum(*dark));
    EXPECT_NONFATAL_FAILURE(extra.check(), "case: frame 7 has no line");
}

TEST(FrameGoldenTest, AnUpdateWritesTheRunsFrames)
{
    const std::string golden = directory() + "/updated.txt";
    std::filesystem::remove(golden);
    const auto dark = grey(10);
    testsupport::FrameGolden frames(golden, "update", directory());
    frames.record(9, dark.get(), 0x00abcdef);
    frames.record(3, dark.get(), 0x12345678);
    const char* before = std::getenv("TARMO_UPDATE_GOLDEN");
    const std::string saved = before ? before : "";
    setenv("TARMO_UPDATE_GOLDEN", "1", 1);
    frames.check();
    if (before)
        setenv("TARMO_UPDATE_GOLDEN", saved.c_str(), 1);
    else
        unsetenv("TARMO_UPDATE_GOLDEN");
    std::ifstream in(golden);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text, "frame 3 12345678\nframe 9 00abcdef\n");
}

} // namespace
