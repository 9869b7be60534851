// A movie of our own of SWF 11 and 550 x 400 pixels played headless on the Linux host, in
// a stage view: on its first enterFrame its document reads the stage size before and
// after "noScale" (the view takes the movie's size), sets the alignment and a frame rate
// of 12 and asks for a render, which it gets once; then it counts the enterFrames of the
// two virtual seconds that follow (that first enterFrame comes about a tenth of a second
// into the run, at the movie's own rate of 24): 24, not one more.
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

namespace {

TEST(StageMovieTest, TheDocumentSetsTheStageUpAndGetsOneRenderAndTwelveFramesASecond)
{
    EXPECT_EQ(playertest::traceHeadlessMovie(
                  {.url = "app:/stage-movie.swf", .path = TARMO_STAGE_MOVIE, .runNanoseconds = 2'150'000'000,
                   .stageView = true}),
              "showAll 550x400\n"
              "noScale 550x400\n"
              "align TL frameRate 12\n"
              "render\n"
              "enterFrame 23\n"
              "enterFrame 24\n");
}

} // namespace
