// The start-up cost of a player: made through the globals' createPlayer (both phases of
// construction over a collector of its own), shut down and destroyed. Measured, not
// asserted, beside the baseline of a bare player over a collector, which builds only
// the name table and the value stacks:
//   the first player of the process: the globals are built by its reference and taken
//   down by its release, every iteration;
//   a later player: the globals stay built (another reference holds them).
#include "player/host/CTGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/core/PlayerConversions.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "platform/Bundle.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

using namespace vello;

// A heap, and an empty application bundle for the globals' configuration reads.
struct BenchWorld {
    BenchWorld()
    {
        bundle = std::filesystem::temp_directory_path() / "tarmo-player-host-bench";
        std::filesystem::create_directories(bundle / "Logs");
        platform::Bundle::setMainBundlePath(bundle.string());
        if (!Gelmo::GCHeap::instance())
            Gelmo::GCHeap::create({});
        globals.factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) { return new CorePlayer(&owner, gc); };
        globals.init();
    }
    ~BenchWorld()
    {
        globals.shutdown();
        Gelmo::GCHeap::destroy();
        setNumberToText(nullptr);
        std::filesystem::remove_all(bundle);
    }
    std::filesystem::path bundle;
    CTGlobals globals;
};

void makeAndEndPlayer(CoreGlobals& globals)
{
    CorePlayer* player = globals.createPlayer(nullptr);
    player->shutdown();
    CorePlayer::destroy(player);
}

void BM_FirstPlayer(benchmark::State& state)
{
    BenchWorld world;
    tarmo::bench::loop(state, [&] { makeAndEndPlayer(world.globals); });
}
BENCHMARK(BM_FirstPlayer)->Unit(benchmark::kMicrosecond);

void BM_LaterPlayer(benchmark::State& state)
{
    BenchWorld world;
    world.globals.addRef();
    tarmo::bench::loop(state, [&] { makeAndEndPlayer(world.globals); });
    world.globals.release();
}
BENCHMARK(BM_LaterPlayer)->Unit(benchmark::kMicrosecond);

// Baseline: a bare player over a collector of its own.
void BM_BarePlayerBaseline(benchmark::State& state)
{
    BenchWorld world;
    tarmo::bench::loop(state, [&] {
        auto gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        auto player = std::make_unique<CorePlayer>(gc.get());
        player.reset();
        gc.reset();
    });
}
BENCHMARK(BM_BarePlayerBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
