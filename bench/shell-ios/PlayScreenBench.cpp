// The game's play screen as the game itself makes it: the game played by the command's
// runner, its start button tapped by the scenario driver, and at the first presented
// frame of the play screen (frame 301, the teeth placed, the counters set by the play
// field's first script, the brush grabbed by nobody) the stage's tree drawn whole by
// the render pass, `DisplayList::updateScreen` into the stage view's canvas, beside Cairo
// drawing the same shapes (bench/player-display/CairoScreen.h) in the same iterations.
// The counter `vs_cairo` is our time over Cairo's. Target: at most 0.75. The texts are
// drawn by our side only, so the ratio errs against us.
#include "shell/ios/TarmoRun.h"
#include "shell/ios/tests/GameScenarios.h"

#include "bench/player-display/CairoScreen.h"
#include "player/display/DisplayList.h"
#include "player/display/Surface.h"
#include "player/host/LinuxPlayer.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int32_t kStageWidth = 320;
constexpr int32_t kStageHeight = 480;

void BM_GamePlayScreenVersusCairo(benchmark::State& state)
{
    bool measured = false;
    size_t outlines = 0;
    int32_t level = 0;
    tarmo::bench::SideSeconds seconds;
    int titleLooks = 0;
    gametest::GameDriver driver([&](gametest::GameDriver& game, const gametest::GameLook& look) {
        if (look.root == gametest::kTitleFrame && ++titleLooks == gametest::kTitleLooks)
            game.tap(gametest::kStartButton);
        if (look.root != gametest::kPlayFrame)
            return;
        vello::LinuxPlayer& player = *game.run().player();
        vello::DisplayList& list = *player.mainDisplayList();
        benchsupport::CairoScreen cairo(list, player.m_rootMovie, kStageWidth, kStageHeight);
        outlines = cairo.outlineCount();
        level = list.stageSurface ? list.stageSurface->scaleLevel : 0;
        if (outlines > 0) {
            seconds = tarmo::bench::loopSides(
                state,
                [&] {
                    list.invalidateStage();
                    list.updateScreen();
                },
                [&] { cairo.draw(); });
            measured = true;
        }
        game.finish();
    });
    // The movie the benchmark carries, as the command plays it.
    if (!driver.play({}) || !measured) {
        state.SkipWithError("the game never showed its play screen's shapes");
        return;
    }
    state.counters["vs_cairo"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
    state.counters["outlines"] = double(outlines);
    state.counters["scale_level"] = double(level);
}
BENCHMARK(BM_GamePlayScreenVersusCairo)->UseManualTime();

} // namespace
