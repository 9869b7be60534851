// The game's play screen drawn on the GPU path beside the software path, in one run: the
// game played by the command's runner in each render mode (the GPU one on Mesa's software
// driver), its start button tapped by the scenario driver, and at the first presented
// frame of the play screen the whole stage redrawn and presented as a frame of the game
// is (`DisplayList::updateScreen`, then the display context's present), and the frame
// put into the stage layer's contents as the layer shows it: on the GPU path the present
// reads the frame back into them, on the software path the stage view's display gives
// the layer an image of the canvas (whose rows the next drawing then copies first). The
// counter `gpu_over_software` is the GPU path's frame rate over the software path's.
// Target: at least 0.5. Without an OpenGL ES 2 context it skips.
#include "bench/Loop.h"
#include "shell/ios/TarmoRun.h"
#include "shell/ios/tests/GameScenarios.h"

#include "platform/GLContext.h"
#include "player/display/DisplayList.h"
#include "player/host/DisplayContext.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/LinuxViewClient.h"
#include "player/host/StageView.h"
#include "player/host/View.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// Seconds per frame of the play screen over `frames` frames in `renderMode` (empty: the
// default, software), or a negative value when the play screen never came.
double playScreenSeconds(const std::string& renderMode, int frames)
{
    double seconds = -1;
    int titleLooks = 0;
    gametest::GameDriver driver([&](gametest::GameDriver& game, const gametest::GameLook& look) {
        if (look.root == gametest::kTitleFrame && ++titleLooks == gametest::kTitleLooks)
            game.tap(gametest::kStartButton);
        if (look.root != gametest::kPlayFrame)
            return;
        vello::LinuxPlayer& player = *game.run().player();
        vello::DisplayList& list = *player.mainDisplayList();
        vello::coreplayer::View* const view = player.stageView();
        vello::DisplayContext* const context = view ? view->displayContext() : nullptr;
        vello::LinuxViewClient* const client = player.stageViewClient();
        if (context && client) {
            vello::StageView& stage = client->stageView();
            const auto frame = [&] {
                list.invalidateStage();
                list.updateScreen();
                context->present();
                stage.displayLayer(stage.layer());
            };
            // One frame first, so that the GPU path's caches hold the screen's shapes.
            frame();
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < frames; ++i)
                frame();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
        }
        game.finish();
    });
    if (!renderMode.empty())
        driver.setRenderMode(renderMode);
    driver.play({});
    return seconds;
}

void BM_GamePlayScreenGpuVersusSoftware(benchmark::State& state)
{
    // Its ratio is of frame rates; under callgrind Mesa's software driver would run for
    // the better part of an hour.
    if (tarmo::bench::underValgrind()) {
        state.SkipWithError("no instruction count: the ratio is of frame rates");
        return;
    }
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    constexpr int kFrames = 60;
    double software = 0;
    double gpu = 0;
    for (auto _ : state) {
        const double softwareFrame = playScreenSeconds({}, kFrames);
        const double gpuFrame = playScreenSeconds("gpu", kFrames);
        if (!platform::GLContext::problem().empty()) {
            state.SkipWithError(("no OpenGL ES 2 context: " + platform::GLContext::problem()).c_str());
            return;
        }
        if (softwareFrame <= 0 || gpuFrame <= 0) {
            state.SkipWithError("the game never showed its play screen");
            return;
        }
        software += softwareFrame;
        gpu += gpuFrame;
        state.SetIterationTime((softwareFrame + gpuFrame) * kFrames);
    }
    state.counters["software_fps"] = benchmark::Counter(double(state.iterations()) / software);
    state.counters["gpu_fps"] = benchmark::Counter(double(state.iterations()) / gpu);
    state.counters["gpu_over_software"] = gpu > 0 ? software / gpu : 0;
}
BENCHMARK(BM_GamePlayScreenGpuVersusSoftware)->UseManualTime()->Iterations(3);

} // namespace
