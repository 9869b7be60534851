// A preloader of our own played headless on the Linux host: a small first frame, then a
// large image. Its document traces, every frame, how much of the movie the stage's
// LoaderInfo has seen arrive and whether the root's LoaderInfo is the same object, every
// "progress" event's count, and the "ioError" of a stream that fails.
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PreloaderMovieTest, ATrickledMovieReportsGrowingCountsEndingAtItsLength)
{
    const std::string traced = playertest::traceHeadlessMovie({.url = "app:/preloader-movie.swf",
                                                               .path = TARMO_PRELOADER_MOVIE,
                                                               .runNanoseconds = 1'250'000'000,
                                                               .chunkBytes = 500,
                                                               .announceLength = true});
    // The document is made at the first frame, three chunks in: the progress events
    // before it had no listener. From then on each chunk brings one "progress" and one
    // frame, both with the count so far, up to the file's 12,578 bytes; then the frames
    // go on with the whole file in.
    EXPECT_EQ(traced,
              "progress 1500\n"
              "frame 1500 12578 true\n"
              "progress 2000\n"
              "frame 2000 12578 true\n"
              "progress 2500\n"
              "frame 2500 12578 true\n"
              "progress 3000\n"
              "frame 3000 12578 true\n"
              "progress 3500\n"
              "frame 3500 12578 true\n"
              "progress 4000\n"
              "frame 4000 12578 true\n"
              "progress 4500\n"
              "frame 4500 12578 true\n"
              "progress 5000\n"
              "frame 5000 12578 true\n"
              "progress 5500\n"
              "frame 5500 12578 true\n"
              "progress 6000\n"
              "frame 6000 12578 true\n"
              "progress 6500\n"
              "frame 6500 12578 true\n"
              "progress 7000\n"
              "frame 7000 12578 true\n"
              "progress 7500\n"
              "frame 7500 12578 true\n"
              "progress 8000\n"
              "frame 8000 12578 true\n"
              "progress 8500\n"
              "frame 8500 12578 true\n"
              "progress 9000\n"
              "frame 9000 12578 true\n"
              "progress 9500\n"
              "frame 9500 12578 true\n"
              "progress 10000\n"
              "frame 10000 12578 true\n"
              "progress 10500\n"
              "frame 10500 12578 true\n"
              "progress 11000\n"
              "frame 11000 12578 true\n"
              "progress 11500\n"
              "frame 11500 12578 true\n"
              "progress 12000\n"
              "frame 12000 12578 true\n"
              "progress 12500\n"
              "frame 12500 12578 true\n"
              "progress 12578\n"
              "frame 12578 12578 true\n"
              "frame 12578 12578 true\n"
              "frame 12578 12578 true\n"
              "frame 12578 12578 true\n"
              "frame 12578 12578 true\n");
}

TEST(PreloaderMovieTest, AStreamThatFailsMidwayIsAnIOErrorOfTheRootsLoaderInfo)
{
    const std::string traced = playertest::traceHeadlessMovie({.url = "app:/preloader-movie.swf",
                                                               .path = TARMO_PRELOADER_MOVIE,
                                                               .runNanoseconds = 250'000'000,
                                                               .chunkBytes = 500,
                                                               .announceLength = true,
                                                               .failAfterBytes = 2000});
    // The connection drops after 2,000 bytes: the root's LoaderInfo sends "ioError" 2036,
    // and the counts stay where the stream stopped.
    EXPECT_EQ(traced,
              "progress 1500\n"
              "frame 1500 12578 true\n"
              "progress 2000\n"
              "frame 2000 12578 true\n"
              "ioError 2036\n"
              "frame 2000 12578 true\n"
              "frame 2000 12578 true\n");
}

TEST(PreloaderMovieTest, AMovieThatArrivesWholeReportsItsWholeLengthAtOnce)
{
    const std::string traced = playertest::traceHeadlessMovie({.url = "app:/preloader-movie.swf",
                                                               .path = TARMO_PRELOADER_MOVIE,
                                                               .runNanoseconds = 200'000'000,
                                                               .announceLength = true});
    // Every byte is in before the first frame: no progress event has a listener yet.
    EXPECT_EQ(traced,
              "frame 12578 12578 true\n"
              "frame 12578 12578 true\n"
              "frame 12578 12578 true\n");
}

} // namespace
