// A movie of our own played headless on the Linux host with keys from an input script:
// its document listens for keys on the stage and on a pad, which it focuses when the
// stage hears "f". A key goes to the focused pad and bubbles to the stage, or to the
// stage while nothing has the focus; each carries its character, key code and location,
// and the modifiers the script holds down reach key and mouse events alike. The pad
// prevents the key-down of Space unless Shift is held: a prevented Space types nothing.
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kKeys = "@3 key down a\n"
                              "@3 key up a\n"
                              "@4 key down f\n"
                              "@4 key up f\n"
                              "@6 key down a\n"
                              "@6 key up a\n"
                              "@7 key down space\n"
                              "@7 key up space\n"
                              "@8 key down shift\n"
                              "@8 key down control\n"
                              "@8 key down b\n"
                              "@8 key up b\n"
                              "@8 key down space\n"
                              "@8 key up space\n"
                              "@8 key up control\n"
                              "@9 key down enter numpad\n"
                              "@9 key up enter numpad\n"
                              "@9 key up shift\n"
                              "@10 key down 5 numpad\n"
                              "@10 key up 5 numpad\n"
                              "@11 key down alt\n"
                              "@11 down 0 30 30\n"
                              "@11 up 0 30 30\n"
                              "@12 key up alt\n"
                              "@12 down 0 30 30\n"
                              "@12 up 0 30 30\n";

TEST(KeyMovieTest, KeysReachTheFocusedObjectOrTheStageWithTheirCodesAndTheModifiersHeld)
{
    const std::string traced = playertest::traceHeadlessMovie(
        {.url = "app:/key-movie.swf", .path = TARMO_KEY_MOVIE, .runNanoseconds = 1'000'000'000, .input = kKeys});
    // Each line: the listener, the type, the target, charCode, keyCode, keyLocation and
    // the modifiers held. A named key has no character; the keypad's location is 3.
    EXPECT_EQ(traced, "stage keyDown stage 97 97 0\n"
                      "stage keyUp stage 97 97 0\n"
                      "stage keyDown stage 102 102 0\n"
                      "stage focuses pad\n"
                      // From here the pad has the focus: its keys bubble to the stage.
                      "pad keyUp pad 102 102 0\n"
                      "stage keyUp pad 102 102 0\n"
                      "pad keyDown pad 97 97 0\n"
                      "stage keyDown pad 97 97 0\n"
                      "pad keyUp pad 97 97 0\n"
                      "stage keyUp pad 97 97 0\n"
                      "pad keyDown pad 0 32 0\n"
                      "pad prevents space\n"
                      "stage keyDown pad 0 32 0\n"
                      "pad keyUp pad 0 32 0\n"
                      "stage keyUp pad 0 32 0\n"
                      "pad keyDown pad 98 98 0 +shiftKey +ctrlKey +controlKey\n"
                      "stage keyDown pad 98 98 0 +shiftKey +ctrlKey +controlKey\n"
                      "pad keyUp pad 98 98 0 +shiftKey +ctrlKey +controlKey\n"
                      "stage keyUp pad 98 98 0 +shiftKey +ctrlKey +controlKey\n"
                      // With Shift the pad lets Space through to be typed.
                      "pad keyDown pad 0 32 0 +shiftKey +ctrlKey +controlKey\n"
                      "stage keyDown pad 0 32 0 +shiftKey +ctrlKey +controlKey\n"
                      "pad textInput 32\n"
                      "pad keyUp pad 0 32 0 +shiftKey +ctrlKey +controlKey\n"
                      "stage keyUp pad 0 32 0 +shiftKey +ctrlKey +controlKey\n"
                      "pad keyDown pad 0 13 3 +shiftKey\n"
                      "stage keyDown pad 0 13 3 +shiftKey\n"
                      "pad textInput 13\n"
                      "pad keyUp pad 0 13 3 +shiftKey\n"
                      "stage keyUp pad 0 13 3 +shiftKey\n"
                      "pad keyDown pad 53 53 3\n"
                      "stage keyDown pad 53 53 3\n"
                      "pad keyUp pad 53 53 3\n"
                      "stage keyUp pad 53 53 3\n"
                      "pad click +altKey\n"
                      "pad click\n");
}

} // namespace
