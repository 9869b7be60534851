// The game's two scenarios played headless in the GPU render mode on Mesa's software
// driver beside the software mode: both play to their endings with the same display tree
// at every frame, and their marked frames within the tolerance of the two paths: at most
// 8 on every channel of 99.5 percent of the pixels, where an edge that one path
// anti-aliases and the other draws hard differs by nothing (GpuFrameCompare.h). A
// differing frame is written as .actual.png beside the software one. A machine without
// an OpenGL ES 2 context skips the GPU half.
#include "shell/ios/tests/GameDriver.h"
#include "shell/ios/tests/GameScenarios.h"

#include "testsupport/GpuFrameCompare.h"
#include "testsupport/MovieFile.h"

#include "platform/GLContext.h"
#include "platform/Image.h"
#include "platform/Ref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using gametest::GameDriver;
using gametest::GameLook;

struct Played {
    bool finished = false;
    std::vector<GameLook> looks;
    std::vector<platform::Ref<const platform::Image>> marked;
    std::string story;
};

Played play(GameDriver::Plan (*scenario)(gametest::Mark), const char* renderMode)
{
    Played played;
    GameDriver driver(scenario([&played](GameDriver& d) {
        played.marked.push_back(platform::Ref<const platform::Image>(d.frameImage()));
    }));
    if (renderMode)
        driver.setRenderMode(renderMode);
    played.finished = driver.play(TARMO_GAME_MOVIE);
    played.looks = driver.looks();
    played.story = driver.story();
    return played;
}

// What a look shows of the display tree, without the clock or the present's number.
std::string treeOf(const GameLook& look)
{
    std::string text = std::to_string(look.root) + " " + std::to_string(look.intro) + " " + std::to_string(look.brush);
    for (int tooth : look.teeth)
        text += " " + std::to_string(tooth);
    return text + " [" + look.time + "/" + look.cleaned + "/" + look.lost + "]";
}

void compareModes(const std::string& name, GameDriver::Plan (*scenario)(gametest::Mark))
{
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    const Played software = play(scenario, nullptr);
    ASSERT_TRUE(software.finished) << name << ": " << software.story;
    Played gpu = play(scenario, "gpu");
    if (!platform::GLContext::problem().empty())
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << platform::GLContext::problem();
    ASSERT_TRUE(gpu.finished) << name << " on the GPU: " << gpu.story;

    // The GPU context presents its cleared frame once when it is made: a look more.
    std::vector<GameLook> looks = gpu.looks;
    while (looks.size() > software.looks.size())
        looks.erase(looks.begin());
    ASSERT_EQ(looks.size(), software.looks.size()) << name;
    for (size_t i = 0; i < looks.size(); ++i)
        ASSERT_EQ(treeOf(looks[i]), treeOf(software.looks[i])) << name << ": look " << i;

    ASSERT_EQ(gpu.marked.size(), software.marked.size()) << name;
    for (size_t i = 0; i < gpu.marked.size(); ++i) {
        const std::string stem = std::string(TARMO_SHELL_TEST_OUTPUT) + "/" + name + ".mark" + std::to_string(i);
        // Counted strictly, edges included, for the record: the share within 8.
        const double strict = testsupport::strictShareWithin(*software.marked[i], *gpu.marked[i], 8);
        ::testing::Test::RecordProperty("mark" + std::to_string(i) + "_strict_share_within_8", std::to_string(strict));
        std::printf("%s mark %zu: %.4f%% of the pixels within 8, counted strictly\n", name.c_str(), i,
                    100.0 * strict);
        testsupport::expectGpuFrameMatchesSoftware(*software.marked[i], *gpu.marked[i],
                                                   name + ": mark " + std::to_string(i), stem);
    }
}

TEST(GameGpuScenarioTest, ScenarioAPlaysAlikeInTheGpuAndSoftwareModes)
{
    compareModes("gpu-scenario-a", &gametest::failingScenario);
}

TEST(GameGpuScenarioTest, ScenarioBPlaysAlikeInTheGpuAndSoftwareModes)
{
    compareModes("gpu-scenario-b", &gametest::cleaningScenario);
}

} // namespace
