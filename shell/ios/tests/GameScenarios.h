// The two scenarios of the game, as plans for the scenario driver. Scenario A never
// cleans a tooth: it taps the start button once the title's jingle is over, loses, taps
// the result panel and loses the new game too. Scenario B grabs the brush on the play
// screen and drags its tip over each tooth as it starts to decay, until the 180 seconds
// are over, then taps the result panel and watches the new game's first seconds. Each
// marks the frames worth keeping: the first showing of the root's frames 1, 138, 300 and
// 301, then its own (A: the first failure; B: the first cleaning and the success).
#pragma once

#include "shell/ios/tests/GameDriver.h"

#include <functional>

namespace gametest {

// Looks on the title before the tap: the title's jingle (0.6 s) is over by then, so the
// button's jingle does not mix into it.
inline constexpr int kTitleLooks = 36;
// Looks a scenario waits on an ending before its next step.
inline constexpr int kEndingLooks = 24;
// Looks scenario B watches the game its restart began: three ticks.
inline constexpr int kRestartedLooks = 72;

// Called right after each marked frame.
using Mark = std::function<void(GameDriver&)>;

GameDriver::Plan failingScenario(Mark mark = {});
GameDriver::Plan cleaningScenario(Mark mark = {});

// Looks between two taps of the soak: two seconds.
inline constexpr int kSoakTapLooks = 48;
// Called at the first look of each restarted game, counted from 1.
using Restarted = std::function<void(GameDriver&, int restart)>;
// The soak: taps the start button once the title has stood, then the result panel every
// two seconds, as someone who wants game after game does; each tap on an ending restarts
// the game. Finishes at the first look of the `restarts`-th new game.
GameDriver::Plan restartingScenario(int restarts, Restarted restarted = {});

} // namespace gametest
