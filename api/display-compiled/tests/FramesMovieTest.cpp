// A movie of our own played headless on the Linux host for half a virtual second at 24
// frames a second: its document listens for the three frame broadcasts from its
// constructor, which runs during the first frame (so that frame's enterFrame has gone by),
// and leaves them on its third enterFrame, after which nothing reaches it. Its named
// child, constructed inside the document's constructor (so listening before it), reports
// on its first enterFrame its name, that its parent is the root, that it has a stage and
// that the stage's LoaderInfo is the root's.
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

namespace {

TEST(FramesMovieTest, TheFrameBroadcastsReachTheDocumentUntilItLeavesThemAndTheNamedChildStandsOnTheStage)
{
    EXPECT_EQ(playertest::traceHeadlessMovie({.url = "app:/frames-movie.swf", .path = TARMO_FRAMES_MOVIE}),
              "frameConstructed\n"
              "exitFrame\n"
              "kid true true true\n"
              "enterFrame\n"
              "frameConstructed\n"
              "exitFrame\n"
              "enterFrame\n"
              "frameConstructed\n"
              "exitFrame\n"
              "enterFrame\n");
}

} // namespace
