// The tarmo command over a movie of our own whose module this binary links: played
// headless with an input script whose camera shows the moving bar, the movie's Video
// shows the camera, so the presented frames change while the bar moves and the camera
// stays active; over a still picture its activity ends after the timeout, its frame
// rate near its mode's.
#include "shell/ios/TarmoRun.h"

#include "shell/ios/tests/CommandRun.h"

#include <gtest/gtest.h>

#include "platform/Image.h"
#include "platform/Png.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using runtime::TarmoRun;
using runtime::TarmoRunHooks;

using tarmotest::drain;

struct CommandOutput {
    std::vector<std::string> traced;
    std::vector<std::string> frames;
};

CommandOutput headlessRun(std::vector<std::string> words)
{
    words.insert(words.begin(), {"--headless", "--movie", TARMO_CAMERA_MOVIE, "--trace", "--checksums"});
    TarmoRunHooks hooks;
    hooks.out = std::tmpfile();
    hooks.err = std::tmpfile();
    std::FILE* out = hooks.out;
    std::FILE* err = hooks.err;
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    EXPECT_EQ(TarmoRun::main(arguments, hooks), 0);
    CommandOutput run;
    for (std::FILE* file : {out, err}) {
        std::istringstream written(drain(file));
        for (std::string line; std::getline(written, line);) {
            if (line.rfind("frame ", 0) == 0)
                run.frames.push_back(line);
            else if (line.rfind("tarmo: ", 0) != 0)
                run.traced.push_back(line);
        }
    }
    return run;
}

struct Activity {
    std::string activating;
    double fps = 0;
    int level = 0;
};

std::vector<Activity> activities(const CommandOutput& run)
{
    std::vector<Activity> found;
    for (const std::string& line : run.traced) {
        std::istringstream words(line);
        std::string kind;
        Activity activity;
        words >> kind >> activity.activating >> activity.fps >> activity.level;
        EXPECT_EQ(kind, "activity") << line;
        found.push_back(activity);
    }
    return found;
}

TEST(TarmoCameraTest, TheScriptsMovingBarShowsInThePlacedVideoAndKeepsTheCameraActive)
{
    const CommandOutput run = headlessRun({"--input", TARMO_CAMERA_SCRIPT});
    // The frames' checksums (the last word) change as the bar moves across the picture.
    ASSERT_GT(run.frames.size(), 10u);
    std::set<std::string> checksums;
    for (const std::string& line : run.frames)
        checksums.insert(line.substr(line.rfind(' ') + 1));
    EXPECT_GT(checksums.size(), 5u);

    const std::vector<Activity> seen = activities(run);
    ASSERT_EQ(seen.size(), 1u) << "the bar never stops moving";
    EXPECT_EQ(seen[0].activating, "true");
    EXPECT_EQ(seen[0].level, 100) << "the first picture is all new";
}

TEST(TarmoCameraTest, AStillPictureEndsTheActivityAfterTheTimeoutWithTheModesRate)
{
    const std::string directory = std::string(TARMO_CAMERA_OUTPUT) + "/still_camera";
    std::filesystem::create_directories(directory);
    std::vector<uint8_t> xrgb(8 * 8 * 4, 0x80);
    ASSERT_TRUE(platform::writePng(*platform::Image::copyOf(xrgb.data(), 8, 8, 32, platform::PixelLayout::Xrgb32),
                                   directory + "/still.png"));
    {
        std::ofstream script(directory + "/still.script");
        script << "camera Test Camera\ncamera picture still.png\nend 4\n";
    }
    const CommandOutput run = headlessRun({"--input", directory + "/still.script"});
    const std::vector<Activity> seen = activities(run);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].activating, "true");
    EXPECT_EQ(seen[1].activating, "false") << "nothing moves for the 2 s timeout";
    EXPECT_EQ(seen[1].level, 0);
    EXPECT_GT(seen[1].fps, 12) << "near the default mode's 15 per second";
    EXPECT_LE(seen[1].fps, 15);
}

} // namespace
