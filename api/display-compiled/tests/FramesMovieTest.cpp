// A movie of our own played headless on the Linux host for half a virtual second at 24
// frames a second: its document listens for the three frame broadcasts from its
// constructor, which runs during the first frame (so that frame's enterFrame has gone by),
// and leaves them on its third enterFrame, after which nothing reaches it.
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

namespace {

TEST(FramesMovieTest, TheFrameBroadcastsReachTheDocumentUntilItLeavesThem)
{
    EXPECT_EQ(playertest::traceHeadlessMovie({.url = "app:/frames-movie.swf", .path = TARMO_FRAMES_MOVIE}),
              "frameConstructed\n"
              "exitFrame\n"
              "enterFrame\n"
              "frameConstructed\n"
              "exitFrame\n"
              "enterFrame\n"
              "frameConstructed\n"
              "exitFrame\n"
              "enterFrame\n");
}

} // namespace
