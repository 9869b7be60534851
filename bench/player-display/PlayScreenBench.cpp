// The game's play screen (frame 301, "inicio", of its layout movie) drawn whole by the
// render pass, `DisplayList::updateScreen`, into a 320 x 480 canvas at medium quality
// (scale level 2), beside Cairo drawing the same shapes into an image surface of the same
// size in the same iterations. Cairo's shapes are read once from the tree as it stands:
// every shape node's outline through the player's shape reader in device space, its
// fills as solid, gradient and image patterns (a gradient's square and a bitmap laid on
// the outline's bounds, as the movie's own boxes lay them), its strokes by
// `cairo_stroke` at the same widths. The counter `vs_cairo` is our time over Cairo's. Target: at most 0.75.
//
// The texts of the screen (static text labels and the counters' edit texts) are drawn
// by our side only: Cairo's side fills no glyphs, so the ratio errs against us.
#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"
#include "player/movie/ShapeParser.h"
#include "render/software/Canvas.h"
#include "render/software/RBitmapSource.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"
#include "testsupport/MovieFile.h"

#include "bench/player-display/CairoScreen.h"
#include "MoviePlayer.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 480;
// Scale level 2 is 2^1.
constexpr int32_t kScaleExponent = 1;
constexpr int32_t kLevel = 2;
// "inicio", counted from 0.
constexpr int32_t kPlayScreenFrame = 300;

struct StageCanvas final : render::Canvas {
    StageCanvas()
        : Canvas(nullptr, kWidth, kHeight, 8, 0)
    {
        m_pixels = reinterpret_cast<uint8_t*>(pixels.data());
        m_rowBytes = kWidth * 4;
    }
    bool hasPixels() const override { return true; }
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight);
};

struct StageProvider final : vello::CanvasProvider {
    render::Canvas* canvas() override { return &stage; }
    render::IGPURenderInterface* renderInterface() override { return nullptr; }
    StageCanvas stage;
};

// The gradient ramps, one per stop record and interpolation, as the player's own cache
// keeps them (a bare player has none).
class Ramps final : public render::GradientRampSource {
public:
    const uint32_t* acquireRamp(const render::GradientStops& stops, uint8_t flags) override
    {
        std::string key(reinterpret_cast<const char*>(&stops), sizeof stops);
        key.push_back(char(flags));
        std::unique_ptr<uint32_t[]>& ramp = m_ramps[key];
        if (!ramp) {
            ramp = std::make_unique<uint32_t[]>(render::kGradientRampSize);
            render::buildGradientRamp(ramp.get(), stops, flags);
        }
        return ramp.get();
    }
    void releaseRamp(const uint32_t*) override {}

private:
    std::map<std::string, std::unique_ptr<uint32_t[]>> m_ramps;
};

// The layout movie at the play screen, on a stage of 320 x 480 pixels at scale level 2.
struct PlayScreen {
    PlayScreen()
        : loaded(swftest::readFile(TARMO_GAME_LAYOUT_MOVIE))
    {
        vello::DisplayList* list = loaded.list;
        list->player = loaded.player.get();
        loaded.movie->seekFrame(kPlayScreenFrame);
        list->updateStageMatrix({0, kWidth * 20, 0, kHeight * 20}, {0, kWidth, 0, kHeight}, kScaleExponent,
                                vello::DisplayList::kShowAll);
        list->setCanvasProvider(&provider);
        if (render::RRaster* raster = list->stageSurface->raster())
            raster->m_rampSource = &ramps;
        draw();
    }
    ~PlayScreen()
    {
        loaded.list->setCanvasProvider(nullptr);
        loaded.list->dropRenderCaches();
    }
    void draw()
    {
        loaded.list->invalidateStage();
        loaded.list->updateScreen();
    }

    Ramps ramps;
    benchsupport::MoviePlayer loaded;
    StageProvider provider;
};

void BM_PlayScreenVersusCairo(benchmark::State& state)
{
    PlayScreen screen;
    benchsupport::CairoScreen cairo(*screen.loaded.list, screen.loaded.movie, kWidth, kHeight);
    if (cairo.outlineCount() == 0) {
        state.SkipWithError("the play screen has no shapes");
        return;
    }
    const tarmo::bench::SideSeconds seconds =
        tarmo::bench::loopSides(state, [&] { screen.draw(); }, [&] { cairo.draw(); });
    state.counters["vs_cairo"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
    state.counters["outlines"] = double(cairo.outlineCount());
}
BENCHMARK(BM_PlayScreenVersusCairo)->UseManualTime();

} // namespace
