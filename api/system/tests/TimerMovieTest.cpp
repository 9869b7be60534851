// The timer movie played headless on the Linux host for two virtual seconds at 24 frames
// per second: its document class's 250 ms interval and Timer(500, 3) trace each call and
// event with getTimer(), and the lines, times included, are the same run after run.
#include "testsupport/HeadlessMovie.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vello;

std::string playTimerMovie()
{
    const playertest::HeadlessMovie movie{
        .url = "app:/timer-movie.swf",
        .path = TARMO_TIMER_MOVIE,
        .runNanoseconds = 2'000'000'000,
    };
    return playertest::traceHeadlessMovie(movie);
}

TEST(TimerMovieTest, TheIntervalAndTheCountedTimerTraceTheSameLinesEveryRun)
{
    const std::string first = playTimerMovie();
    // The first frame runs the constructor at 42 ms; the frame pacing rounds each
    // firing to the player's ticks.
    EXPECT_EQ(first,
              "start 42\n"
              "setInterval 1 42\n"
              "timer started 42\n"
              "interval tick 1 294\n"
              "interval tick 2 546\n"
              "timer 1 true 546\n"
              "interval tick 3 798\n"
              "interval tick 4 1050\n"
              "timer 2 true 1050\n"
              "interval tick 5 1302\n"
              "interval tick 6 1554\n"
              "interval cleared 1554\n"
              "timer 3 true 1554\n"
              "timerComplete 3 false 1554\n");
    EXPECT_EQ(playTimerMovie(), first);
}

} // namespace
