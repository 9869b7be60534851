// The bitmap movie played headless on the Linux host: the placed bitmaps get the
// BitmapData subclass linked to their definition or a plain BitmapData (their clones
// always plain), the document's own Bitmap starts with its defaults and the size of its
// BitmapData, and a pixel set on the shown BitmapData changes the next frame there and
// nowhere else. The frames are a golden file.
#include "testsupport/FrameGolden.h"
#include "testsupport/HeadlessMovie.h"

#include "platform/Image.h"
#include "platform/Ref.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace {

using Frames = std::map<uint64_t, platform::Ref<const platform::Image>>;

// The changed pixel on the stage: the Bitmap at (40, 40), its pixel (10, 10).
constexpr uint32_t kChangedX = 50;
constexpr uint32_t kChangedY = 50;

TEST(BitmapMovieTest, PlacedBitmapsTakeTheirClassesAndAChangedPixelRedrawsOnlyItsArea)
{
    testsupport::FrameGolden golden(std::string(TARMO_BITMAP_GOLDEN) + "/bitmap-movie-frames.txt", "bitmap-movie",
                                    TARMO_BITMAP_OUTPUT);
    Frames frames;
    const std::string traced = playertest::traceHeadlessMovie(
        {.url = "app:/bitmap-movie.swf",
         .path = TARMO_BITMAP_MOVIE,
         .runNanoseconds = 250'000'000,
         .framePresented = [&](uint64_t frame, const platform::Image* image, uint32_t checksum) {
             frames[frame] = platform::Ref<const platform::Image>(image);
             golden.record(frame, image, checksum);
         }});
    EXPECT_EQ(traced, "linked LinkedData 16x8 clone BitmapData\n"
                      "plain BitmapData 8x8 clone BitmapData\n"
                      "shown auto false 100x50\n"
                      "changed\n");
    ASSERT_GT(frames.size(), 2u);

    int changes = 0;
    const platform::Image* previous = nullptr;
    for (const auto& [frame, image] : frames) {
        if (previous && previous->width() == image->width() && previous->height() == image->height()) {
            bool differs = false;
            for (uint32_t y = 0; y < image->height(); ++y) {
                for (uint32_t x = 0; x < image->width(); ++x) {
                    if (previous->rgbaAt(x, y) == image->rgbaAt(x, y))
                        continue;
                    differs = true;
                    EXPECT_TRUE(x == kChangedX && y == kChangedY)
                        << "frame " << frame << " changed (" << x << ", " << y << ")";
                }
            }
            if (differs) {
                ++changes;
                const std::array<uint8_t, 4> red{255, 0, 0, 255};
                EXPECT_EQ(image->rgbaAt(kChangedX, kChangedY), red) << "frame " << frame;
            }
        }
        previous = image.get();
    }
    EXPECT_EQ(changes, 1);
    golden.check();
}

} // namespace
