// A game-shaped movie of our own that loads a second movie into a Loader and shows it,
// played headless on the Linux host: the load's events as traced, and the presented
// frames before and after the loaded movie came, by checksum (a differing frame is left as
// a picture in the build tree) and by the colours where each movie draws.
#include "testsupport/FrameGolden.h"
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace {

using Rgba = std::array<uint8_t, 4>;

TEST(LoaderMovieTest, TheLoadedMovieIsShownInTheLoader)
{
    // The first frame, before the load came, and one well after it.
    constexpr uint64_t kBefore = 1;
    constexpr uint64_t kAfter = 8;
    testsupport::FrameGolden frames(std::string(TARMO_LOADER_GOLDEN) + "/loader-movie-frames.txt", "loader-movie",
                                    TARMO_LOADER_OUTPUT);
    std::map<uint64_t, platform::Ref<const platform::Image>> shown;
    const playertest::HeadlessMovie movie{
        .url = "app:/loader-movie.swf",
        .path = TARMO_LOADER_MOVIE,
        .runNanoseconds = 500'000'000,
        .framePresented =
            [&](uint64_t frame, const platform::Image* image, uint32_t checksum) {
                if (frame != kBefore && frame != kAfter)
                    return;
                frames.record(frame, image, checksum);
                shown[frame] = platform::Ref<const platform::Image>(image);
            }};
    EXPECT_EQ(playertest::traceHeadlessMovie(movie),
              "loading\nloader open\nloader init 100x100\nloader httpStatus 0\nloader complete\n");
    ASSERT_TRUE(shown.count(kBefore) && shown.count(kAfter));
    // The loader movie's bar, then the loaded movie's square and disc, at (100, 100).
    const Rgba grey = {0x80, 0x80, 0x80, 0xff};
    const Rgba white = {0xff, 0xff, 0xff, 0xff};
    const Rgba green = {0x00, 0xa0, 0x00, 0xff};
    const Rgba red = {0xe0, 0x00, 0x00, 0xff};
    struct Point {
        uint32_t x;
        uint32_t y;
        Rgba before;
        Rgba after;
    };
    for (const Point& p : {Point{10, 10, grey, grey}, Point{105, 105, white, green}, Point{140, 140, white, red},
                           Point{190, 190, white, white}}) {
        EXPECT_EQ(shown[kBefore]->rgbaAt(p.x, p.y), p.before) << p.x << "," << p.y;
        EXPECT_EQ(shown[kAfter]->rgbaAt(p.x, p.y), p.after) << p.x << "," << p.y;
    }
    frames.check();
}

} // namespace
