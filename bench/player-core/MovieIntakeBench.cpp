// Start-up: the runtime reads its movie before the first frame. The intake of a large
// plain and a large compressed movie in 64 KiB pushes (bytes per second), and the tag
// loop's dispatch rate over the same movie's tags. Measured, not asserted.
#include "testsupport/AppUrlStream.h"
#include "player/movie/ScriptPlayer.h"
#include "tools/swfgen/Movie.h"

#include "memory/GCHeap.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const std::vector<uint8_t>& largeMovie(bool compressed)
{
    static const auto build = [](bool zlib) {
        swfgen::Movie movie;
        movie.compression = zlib ? swfgen::Compression::Zlib : swfgen::Compression::None;
        for (int frame = 0; frame < 2000; ++frame) {
            for (int tag = 0; tag < 8; ++tag)
                movie.timeline.add(swfgen::rawTag(static_cast<uint16_t>(2 + tag), std::vector<uint8_t>(
                    static_cast<size_t>(100 + frame % 300), static_cast<uint8_t>(frame))));
            movie.timeline.showFrame();
        }
        return movie.build();
    };
    static const std::vector<uint8_t> plain = build(false);
    static const std::vector<uint8_t> packed = build(true);
    return compressed ? packed : plain;
}

struct Heap {
    Heap()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        Gelmo::GCHeap::create({});
    }
    ~Heap() { Gelmo::GCHeap::destroy(); }
};

void intake(benchmark::State& state, bool compressed)
{
    Heap heap;
    const std::vector<uint8_t>& bytes = largeMovie(compressed);
    for (auto _ : state) {
        vello::IntakeHost host;
        vello::ScriptPlayer movie;
        movie.host = &host;
        vello::AppUrlStream(bytes).deliver(movie, 65536);
        benchmark::DoNotOptimize(movie.framesLoaded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_IntakePlain(benchmark::State& state)
{
    intake(state, false);
}
BENCHMARK(BM_IntakePlain);

void BM_IntakeCompressed(benchmark::State& state)
{
    intake(state, true);
}
BENCHMARK(BM_IntakeCompressed);

void BM_TagDispatch(benchmark::State& state)
{
    Heap heap;
    vello::IntakeHost host;
    vello::ScriptPlayer movie;
    movie.host = &host;
    vello::AppUrlStream(largeMovie(false)).deliver(movie, 65536);
    int64_t tags = 0;
    for (auto _ : state) {
        movie.setPos(movie.startPos);
        movie.curFrame = -1;
        movie.flags = 0;
        while (movie.doTag() == 0)
            ++tags;
    }
    state.SetItemsProcessed(tags);
}
BENCHMARK(BM_TagDispatch);

} // namespace
