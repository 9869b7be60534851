// A movie of our own played headless on the Linux host with keys from an input script:
// Tab focuses its button, whose focus rectangle is drawn, and Enter clicks it; Tab again
// moves the rectangle to its tab-enabled sprite, where Enter clicks nothing. The frames
// around each move are a golden file.
#include "testsupport/FrameGolden.h"
#include "testsupport/HeadlessMovie.h"

#include "player/core/CString.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr const char* kKeys = "@3 key down tab\n"
                              "@3 key up tab\n"
                              "@6 key down enter\n"
                              "@6 key up enter\n"
                              "@9 key down tab\n"
                              "@9 key up tab\n"
                              "@12 key down enter\n"
                              "@12 key up enter\n";
// Before the first Tab, after it, after the second.
constexpr uint64_t kGoldenFrames[] = {3, 5, 11};

TEST(FocusMovieTest, TabMovesTheFocusRectangleAndEnterClicksOnlyTheButton)
{
    testsupport::FrameGolden golden(std::string(TARMO_FOCUS_GOLDEN) + "/focus-movie-frames.txt", "focus-movie",
                                    TARMO_FOCUS_OUTPUT);
    std::string focused;
    int32_t pointerState = 0;
    const std::string traced = playertest::traceHeadlessMovie(
        {.url = "app:/focus-movie.swf",
         .path = TARMO_FOCUS_MOVIE,
         .runNanoseconds = 1'000'000'000,
         .inspect =
             [&](vello::CorePlayer& player) {
                 vello::SObject* node = player.mainDisplayList()->scriptFocusNode();
                 char* name = node ? node->name.toCString() : nullptr;
                 focused = name ? name : "none";
                 vello::freeCString(name);
                 pointerState = player.pointer().m_pointerState;
             },
         .input = kKeys,
         .framePresented =
             [&](uint64_t frame, const platform::Image* image, uint32_t checksum) {
                 for (uint64_t kept : kGoldenFrames) {
                     if (frame == kept)
                         golden.record(frame, image, checksum);
                 }
             }});
    EXPECT_EQ(traced, "knob click at 0,0\n") << "the sprite is no button: Enter there clicks nothing";
    EXPECT_EQ(focused, "box");
    EXPECT_EQ(pointerState, -1);
    golden.check();
}

} // namespace
