// The graphics movie played headless on the Linux host twice, once with the document that
// draws through the drawing data classes and drawGraphicsData and once with the one that
// makes the same drawing by direct calls of the drawing natives: every frame both present
// is the same, byte for byte, and shows the picture (a differing frame is left as two
// pictures in the build tree).
#include "testsupport/HeadlessMovie.h"

#include "platform/Image.h"
#include "platform/Png.h"
#include "platform/Ref.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

using Frames = std::map<uint64_t, platform::Ref<const platform::Image>>;

Frames play(const char* url, const char* path, std::string& traced)
{
    Frames frames;
    traced = playertest::traceHeadlessMovie(
        {.url = url,
         .path = path,
         .runNanoseconds = 250'000'000,
         .framePresented = [&](uint64_t frame, const platform::Image* image, uint32_t) {
             frames[frame] = platform::Ref<const platform::Image>(image);
         }});
    return frames;
}

bool sameRows(const platform::Image& a, const platform::Image& b)
{
    if (a.width() != b.width() || a.height() != b.height() || a.layout() != b.layout())
        return false;
    const size_t rowLength = size_t(a.width()) * a.bytesPerPixel();
    for (uint32_t y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), rowLength) != 0)
            return false;
    }
    return true;
}

// The distinct colours of a picture.
size_t colourCount(const platform::Image& image)
{
    std::set<std::array<uint8_t, 4>> colours;
    for (uint32_t y = 0; y < image.height(); ++y) {
        for (uint32_t x = 0; x < image.width(); ++x)
            colours.insert(image.rgbaAt(x, y));
    }
    return colours.size();
}

TEST(GraphicsMovieTest, DrawingDataShowsWhatTheDirectCallsShowByteForByte)
{
    std::string dataTrace;
    std::string directTrace;
    const Frames data = play("app:/graphics-data-movie.swf", TARMO_GRAPHICS_DATA_MOVIE, dataTrace);
    const Frames direct = play("app:/graphics-direct-movie.swf", TARMO_GRAPHICS_DIRECT_MOVIE, directTrace);
    EXPECT_EQ(dataTrace, "drawn\n");
    EXPECT_EQ(directTrace, "drawn\n");
    ASSERT_FALSE(data.empty());
    size_t compared = 0;
    for (const auto& [frame, image] : data) {
        const auto other = direct.find(frame);
        if (other == direct.end())
            continue;
        ++compared;
        const bool same = sameRows(*image, *other->second);
        EXPECT_TRUE(same) << "frame " << frame;
        if (!same) {
            const std::string stem =
                std::string(TARMO_GRAPHICS_OUTPUT) + "/graphics-movie.frame" + std::to_string(frame);
            platform::writePng(*image, stem + ".data.png");
            platform::writePng(*other->second, stem + ".direct.png");
            break;
        }
    }
    EXPECT_GT(compared, 3u);
    // The fills, the outline, the gradient's ramp and the translucent triangles.
    EXPECT_GT(colourCount(*data.rbegin()->second), 40u);
}

} // namespace
