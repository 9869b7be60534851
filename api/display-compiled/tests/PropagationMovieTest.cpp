// A movie of our own played headless on the Linux host: a bubbling event its child sends
// on the second frame goes through the stage and the document's capture, the child, and
// back up; a child placed on the third frame and removed on the fourth gets its
// display-list events; a listener's throw reaches the movie's uncaught-error listener,
// which prevents it; and once that listener is gone an IOErrorEvent nobody listens for is
// printed as unhandled.
#include "testsupport/HeadlessMovie.h"


#include <gtest/gtest.h>

namespace {

TEST(PropagationMovieTest, EventsGoAlongTheDisplayPathAndUnhandledErrorsReachTheUncaughtErrorListener)
{
    // The root movie's context (the application sandbox of its "app:/" URL): errors are
    // offered to the uncaught-error listeners of a movie that has one.
    EXPECT_EQ(playertest::traceHeadlessMovie({.url = "app:/propagation-movie.swf",
                                              .path = TARMO_PROPAGATION_MOVIE,
                                              .runNanoseconds = 240'000'000}),
              "stage 1\n"
              "document 1\n"
              "kid 2\n"
              "document 3\n"
              "stage 3\n"
              "added\n"
              "addedToStage\n"
              "removed\n"
              "removedFromStage\n"
              "uncaught boom\n"
              "Error #2044: Unhandled ioError:. text=gone\n");
}

} // namespace
