// A movie of our own with three scenes played headless on the Linux host: its document
// goes to frames by scene name and label, past its last scene and back, into a missing
// label (2109, naming the scene) and a missing scene (2108), and reads where it stands as
// script does; its child clip, without scene data, has one scene named "" with the
// labels of its FrameLabel tags.
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

namespace {

TEST(ScenesMovieTest, GotosFindScenesAndLabelsAndTheQueriesDescribeThem)
{
    EXPECT_EQ(playertest::traceHeadlessMovie({.url = "app:/scenes-movie.swf", .path = TARMO_SCENES_MOVIE}),
              "root scene \"A\" 10 [a@3]\n"
              "root scene \"B\" 10 [b@3]\n"
              "root scene \"C\" 10 []\n"
              "kid scene \"\" 3 [a@1 b@3]\n"
              "kid currentLabel a currentFrameLabel null\n"
              "frame 1: A frame 1 label null labels [a@3]\n"
              "label a: A frame 3 label a labels [a@3]\n"
              "1 of B: B frame 1 label a labels [b@3]\n"
              "missing label: Error #2109: Frame label nope not found in scene B.\n"
              "missing scene: Error #2108: Scene Z was not found.\n"
              "unchanged: B frame 1 label a labels [b@3]\n"
              "10 of A: A frame 10 label a labels [a@3]\n"
              "6 of C: C frame 6 label b labels []\n"
              "nextScene on the last: C frame 1 label b labels []\n"
              "prevScene: B frame 1 label a labels [b@3]\n");
}

} // namespace
