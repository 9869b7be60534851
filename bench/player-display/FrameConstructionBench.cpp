// Frame construction of a looping movie: a frame of 500 shapes, then a second frame; each
// iteration plays to the second frame and loops back, which rebuilds the first frame and
// merges it with the children the timeline had. Measured: every child kept (the second
// frame changes nothing). Baseline: the same movie with the second frame moving every
// shape, so that the loop replaces all 500 by the nodes of the rebuild.
#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include "MoviePlayer.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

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

// The looping movie, its first frame built.
struct LoopingPlayer : benchsupport::MoviePlayer {
    explicit LoopingPlayer(bool moveOnSecondFrame)
        : MoviePlayer(loopingMovie(moveOnSecondFrame))
    {
    }
};

void loop(benchmark::State& state, bool moveOnSecondFrame)
{
    LoopingPlayer looping(moveOnSecondFrame);
    tarmo::bench::loop(state, [&] {
        looping.movie->advanceTimelines(1);
        looping.movie->advanceTimelines(1);
        benchmark::DoNotOptimize(looping.movie->curFrame);
    });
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
