// A movie of our own of 303 frames played headless on the Linux host: its document's frame
// scripts and an enterFrame step walk the timeline by number, numeric text and label, and
// trace where the clip stands after each move. addFrameScript refuses a lone argument and
// none; of fa and fb given for frame 6 in one call only fb runs; a throwing fb stops the
// clip and is reported; fc, registered for the frame the clip stands on, runs in that
// frame's queued step; f1's goto from inside its own script waits until the script
// returns; nextFrame on the last frame and prevFrame on the first stay; play on the last
// frame starts over; an unknown label without scene data goes to frame 1 quietly.
// f1 first runs on the first frame, in the first tick's queued step.
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

namespace {

TEST(ClipsMovieTest, FrameScriptsAndGotosWalkTheTimeline)
{
    EXPECT_EQ(playertest::traceHeadlessMovie({.url = "app:/clips-movie.swf", .path = TARMO_CLIPS_MOVIE}),
              "one argument: Error #2001: Too few arguments were specified; got 1, 2 expected.\n"
              "none: Error #2001: Too few arguments were specified; got 0, 1 expected.\n"
              "f1 run 1 currentFrame 1\n"
              "f1 after its goto currentFrame 1\n"
              "step 0 currentFrame 3\n"
              "label 3a currentFrame 5\n"
              "fb throws currentFrame 6\n"
              "TypeError: Error #1009: Cannot access a property or method of a null object reference.\n"
              "\tat clipsmovie::Document/fb()\n"
              "\tat clipsmovie::Document/onEnterFrame()\n"
              "after the throw currentFrame 6\n"
              "stopped currentFrame 6\n"
              "fc currentFrame 6\n"
              "f300 currentFrame 300\n"
              "after 300 currentFrame 300\n"
              "nextFrame on the last currentFrame 303\n"
              "f1 run 2 currentFrame 1\n"
              "after frame 1 currentFrame 1\n"
              "prevFrame on the first currentFrame 1\n"
              "play on the last currentFrame 303\n"
              "restarted currentFrame 1\n"
              "f1 run 3 currentFrame 1\n"
              "missing label currentFrame 1\n");
}

} // namespace
