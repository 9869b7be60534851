// Frame construction of a looping movie: a frame of 500 shapes, then a second frame; each
// iteration plays to the second frame and loops back, which rebuilds the first frame and
// merges it with the children the timeline had. Measured: every child kept (the second
// frame changes nothing). Baseline: the same movie with the second frame moving every
// shape, so that the loop replaces all 500 by the nodes of the rebuild.
#include "player/core/AppUrlStream.h"
#include "player/core/ScriptPlayer.h"
#include "player/core/ScriptStandIns.h"
#include "player/display/DisplayList.h"
#include "player/host/CorePlayer.h"
#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kChildren = 500;

std::vector<uint8_t> loopingMovie(bool moveOnSecondFrame)
{
    std::string text = "movie version=10 width=100 height=100 rate=12\n"
                       "shape box id=1\n  fill solid #ff0000\n  rect 0 0 10 10\nend\n";
    for (int depth = 1; depth <= kChildren; ++depth)
        text += "place box depth=" + std::to_string(depth) + "\n";
    text += "frame\n";
    for (int depth = 1; moveOnSecondFrame && depth <= kChildren; ++depth)
        text += "move depth=" + std::to_string(depth) + " x=1\n";
    text += "frame\n";
    return swfgen::movieFromDescription(text, {}).build();
}

struct LoopingPlayer {
    explicit LoopingPlayer(bool moveOnSecondFrame)
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter.emplace(gc.get());
        player = std::make_unique<vello::CorePlayer>(gc.get());
        if (!player->actions())
            player->makeActionLists();
        movie = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(player.get());
        root.emplace(gc.get(), &movie, sizeof movie);
        movie->host = &host;
        movie->securityContext = &context;
        vello::AppUrlStream(loopingMovie(moveOnSecondFrame)).deliver(*movie, 1 << 20);
        list = vello::DisplayList::create(nullptr, gc.get());
        listRoot.emplace(gc.get(), &list, sizeof list);
        movie->setDisplayList(list);
        movie->buildFrame(0);
    }
    ~LoopingPlayer()
    {
        listRoot.reset();
        root.reset();
        player.reset();
        enter.reset();
        gc.reset();
        Gelmo::GCHeap::destroy();
    }

    std::unique_ptr<Gelmo::GC> gc;
    std::optional<Gelmo::GCAutoEnter> enter;
    std::unique_ptr<vello::CorePlayer> player;
    vello::IntakeHost host;
    vello::SecurityDomain domain;
    vello::SecurityContext context{&domain, 10};
    vello::ScriptPlayer* movie = nullptr;
    vello::DisplayList* list = nullptr;
    std::optional<Gelmo::GCRoot> root;
    std::optional<Gelmo::GCRoot> listRoot;
};

void loop(benchmark::State& state, bool moveOnSecondFrame)
{
    LoopingPlayer looping(moveOnSecondFrame);
    for (auto _ : state) {
        looping.movie->advanceTimelines(1);
        looping.movie->advanceTimelines(1);
        benchmark::DoNotOptimize(looping.movie->curFrame);
    }
}

void BM_LoopKeepingAll(benchmark::State& state)
{
    loop(state, false);
}
BENCHMARK(BM_LoopKeepingAll);

void BM_LoopReplacingAllBaseline(benchmark::State& state)
{
    loop(state, true);
}
BENCHMARK(BM_LoopReplacingAllBaseline);

} // namespace
