// The tarmo command over a movie of our own whose module this binary links: played
// headless with an input script that gives the machine an accelerometer, the movie's
// "update" listener gets one event per 100 ms interval that saw a new reading, with the
// readings inverted; without the script's line the accelerometer is not supported.
#include "shell/ios/TarmoRun.h"

#include "shell/ios/tests/CommandRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using runtime::TarmoRun;
using runtime::TarmoRunHooks;

using tarmotest::drain;

// The trace lines of a headless run of the movie, with the options after it.
std::vector<std::string> traceOfRun(std::vector<std::string> words)
{
    words.insert(words.begin(), {"--headless", "--movie", TARMO_SENSORS_MOVIE, "--trace"});
    TarmoRunHooks hooks;
    hooks.out = std::tmpfile();
    hooks.err = std::tmpfile();
    std::FILE* out = hooks.out;
    std::FILE* err = hooks.err;
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    EXPECT_EQ(TarmoRun::main(arguments, hooks), 0);
    drain(out);
    std::istringstream written(drain(err));
    std::vector<std::string> lines;
    for (std::string line; std::getline(written, line);) {
        if (line.rfind("tarmo: ", 0) != 0)
            lines.push_back(line);
    }
    return lines;
}

TEST(TarmoSensorsTest, ScriptedReadingsReachTheMovieAtItsIntervalTurnedAndInverted)
{
    const std::vector<std::string> lines = traceOfRun({"--input", TARMO_SENSORS_SCRIPT});
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "supported true");
    // The readings of 0.45 and 0.5 s fall into one interval or two, the one of 0.55 s
    // into the next, that of 0.8 s into a later one: each event carries the newest.
    std::vector<std::string> readings;
    std::vector<double> times;
    for (size_t n = 1; n < lines.size(); ++n) {
        std::istringstream words(lines[n]);
        std::string kind;
        double time = 0;
        std::string x, y, z;
        words >> kind >> time >> x >> y >> z;
        EXPECT_EQ(kind, "update") << lines[n];
        times.push_back(time);
        readings.push_back(x + " " + y + " " + z);
    }
    ASSERT_GE(readings.size(), 3u);
    ASSERT_LE(readings.size(), 4u) << "one event per interval that saw a new reading";
    const size_t last = readings.size() - 1;
    EXPECT_EQ(readings[last - 2], "-0.25 0 1") << "the 0.5 s reading, inverted";
    EXPECT_EQ(readings[last - 1], "0 -0.5 -1") << "the 0.55 s reading, in the next interval";
    EXPECT_EQ(readings[last], "-1 -1 -1");
    // The first event carries the movie's getTimer at its delivery, after the reading's
    // half second; each later one that plus the readings' own time since.
    EXPECT_GE(times[0], 450);
    EXPECT_LT(times[0], 700);
    EXPECT_EQ(times[last - 1] - times[last - 2], 50);
    EXPECT_EQ(times[last] - times[last - 1], 250);
}

TEST(TarmoSensorsTest, WithoutTheScriptsSensorLineTheMachineHasNoAccelerometer)
{
    EXPECT_EQ(traceOfRun({"--frames", "3"}), std::vector<std::string>{"supported false"});
}

} // namespace
