// A tick that plays no frame (the movie plays, the next frame is not yet due: the gate,
// the message drain, the per-frame services and the due test) beside its baseline, an
// empty round trip through the entry protocol. Target: at most 2x the baseline.
#include "player/host/CTGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/core/PlayerConversions.h"

#include "player/movie/ScriptPlayer.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"
#include "platform/Bundle.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

using namespace vello;

// A player whose root movie plays at one frame an hour, so no tick is ever due.
class TickWorld {
public:
    TickWorld()
    {
        m_bundle = std::filesystem::temp_directory_path() / "tarmo-player-host-tick-bench";
        std::filesystem::create_directories(m_bundle / "Logs");
        platform::Bundle::setMainBundlePath(m_bundle.string());
        if (!Gelmo::GCHeap::instance())
            Gelmo::GCHeap::create({});
        m_globals.factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
            return new TimerPlayer(&owner, gc);
        };
        m_globals.init();
        player = m_globals.createPlayer(nullptr);
        m_movie = player->m_rootMovie;
        m_movieRoot = std::make_unique<Gelmo::GCRoot>(player->gc(), &m_movie, sizeof m_movie);
        m_movie->framePeriod = 3'600'000.0;
        m_movie->frameRate = 1000.0 / m_movie->framePeriod;
        player->pacing().m_movieReady = true;
        player->framePacing().startPlayingOnce();
    }
    ~TickWorld()
    {
        m_movieRoot.reset();
        player->shutdown();
        CorePlayer::destroy(player);
        m_globals.shutdown();
        Gelmo::GCHeap::destroy();
        setNumberToText(nullptr);
        std::filesystem::remove_all(m_bundle);
    }
    TickWorld(const TickWorld&) = delete;
    TickWorld& operator=(const TickWorld&) = delete;

    CorePlayer* player;

private:
    // Paced by a platform timer that never fires: the bench calls the tick itself.
    class TimerPlayer : public CorePlayer {
    public:
        using CorePlayer::CorePlayer;
        bool usesFramePacerThread() override { return false; }
        bool startPlatformFrameTimer(int32_t, int32_t) override { return true; }
        void stopPlatformFrameTimer() override {}
    };

    std::filesystem::path m_bundle;
    CTGlobals m_globals;
    ScriptPlayer* m_movie = nullptr;
    std::unique_ptr<Gelmo::GCRoot> m_movieRoot;
};

void BM_TickWithoutFrame(benchmark::State& state)
{
    TickWorld world;
    tarmo::bench::loop(state, [&] { world.player->frameTick().tick(false); });
    benchmark::DoNotOptimize(world.player->life().ticksRun());
}
BENCHMARK(BM_TickWithoutFrame);

// Baseline: the entry protocol around nothing.
void BM_EmptyEntryBaseline(benchmark::State& state)
{
    TickWorld world;
    int32_t runs = 0;
    tarmo::bench::loop(state, [&] { runPlayerEntry(world.player, [&runs] { ++runs; }); });
    benchmark::DoNotOptimize(runs);
}
BENCHMARK(BM_EmptyEntryBaseline);

} // namespace
