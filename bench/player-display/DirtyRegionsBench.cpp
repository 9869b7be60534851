// A frame's changed areas: 200 invalidations of small scattered rectangles on the stage
// surface, then their collection into the disjoint device rectangles handed to the view.
// The baseline is the cheapest sound answer, one bounding box of the 200 rectangles, the
// same rectangles in the same order.
#include "player/display/Surface.h"
#include "player/display/DisplayList.h"

#include "DisplayHeap.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using render::SRECT;

constexpr int kInvalidations = 200;

using benchsupport::DisplayHeap;

// Rectangles of 20 to 400 twips anywhere on the 2,000-twip default stage.
std::vector<SRECT> scatteredRects()
{
    std::mt19937 random(200);
    std::uniform_int_distribution<int32_t> corner(0, 1600);
    std::uniform_int_distribution<int32_t> size(20, 400);
    std::vector<SRECT> rects;
    for (int i = 0; i < kInvalidations; ++i) {
        const int32_t x = corner(random);
        const int32_t y = corner(random);
        rects.push_back(SRECT{x, x + size(random), y, y + size(random)});
    }
    return rects;
}

void BM_CollectDirtyRects(benchmark::State& state)
{
    DisplayHeap heap;
    vello::DisplayList* list = vello::DisplayList::create(nullptr, heap.gc.get());
    list->stageSurface->active = true;
    const std::vector<SRECT> rects = scatteredRects();
    SRECT out[4];
    tarmo::bench::loop(state, [&] {
        list->stageSurface->dirtyCount = 0;
        list->clearScreenList();
        for (const SRECT& rect : rects)
            list->invalidateRect(rect);
        benchmark::DoNotOptimize(list->collectDirtyRects(out));
    });
    delete list;
}
BENCHMARK(BM_CollectDirtyRects);

void BM_BoundingBoxBaseline(benchmark::State& state)
{
    const std::vector<SRECT> rects = scatteredRects();
    tarmo::bench::loop(state, [&] {
        SRECT box;
        render::rectSetEmpty(&box);
        for (const SRECT& rect : rects) {
            SRECT widened = rect;
            render::rectInflate(2, &widened);
            render::rectUnion(box, widened, &box);
        }
        benchmark::DoNotOptimize(box);
    });
}
BENCHMARK(BM_BoundingBoxBaseline);

} // namespace
