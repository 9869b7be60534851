// The game's two scenarios played headless in the GPU render mode on Mesa's software
// driver beside the software mode: both play to their endings with the same display tree
// at every frame and as many marked frames. Comparing the marked frames within the
// tolerance waits for the text node's GPU branches. A machine without an OpenGL ES 2
// context skips the GPU half.
#include "shell/ios/tests/GameDriver.h"
#include "shell/ios/tests/GameScenarios.h"

#include "testsupport/MovieFile.h"

#include "platform/GLContext.h"
#include "platform/Image.h"
#include "platform/Ref.h"

#include <gtest/gtest.h>

#include <algorithm>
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

    // The marked frames are kept, not yet compared: the game's texts (counters, titles,
    // the result panel) draw on the GPU path only once the text node has its GPU
    // branches, and they alone keep the frames apart.
    EXPECT_EQ(gpu.marked.size(), software.marked.size()) << name;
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
