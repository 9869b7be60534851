// Private to player/bitmaps: the loops the bitmap-data operations share, over the rows
// of one rectangle split among the worker pool, and over the row pairs of a copy from
// one 32-bit canvas into another.
#pragma once

#include "player/bitmaps/PixelSource.h"

#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include "memory/WorkerPool.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vello::detail {

// The most workers one operation takes beside its calling thread.
constexpr int kMaxBandWorkers = 15;

// Runs `job` (a record with the row fields `first` and `count`) over its rows: up to 15
// idle workers of `pool` (none without one) take a band of count / (workers + 1) rows
// each as jobs of `jobType`, the calling thread the band that is left, and the call
// returns when every band is done, with the calling thread's band record as it ran. `run`
// is the job's handler, registered on first use; every band touches rows of its own only.
template <typename Job>
Job runInBands(Gelmo::BackgroundThreadManager* pool, int jobType, const Job& job, void (*run)(void*))
{
    static const bool registered = (Gelmo::BackgroundThreadManager::registerJobHandler(jobType, run), true);
    (void)registered;
    Gelmo::BackgroundThreadManager::Worker* workers[kMaxBandWorkers];
    // A band of no rows is no job: fewer rows than threads take fewer workers.
    const int wanted = std::min<int32_t>(kMaxBandWorkers, job.count - 1);
    const int used = pool && wanted > 0 ? Gelmo::JobPool::takeIdleWorkers(pool, wanted, workers, 0) : 0;
    const int32_t height = job.count / (used + 1);
    std::array<Job, kMaxBandWorkers> bands;
    for (int i = 0; i < used; ++i) {
        bands[size_t(i)] = job;
        bands[size_t(i)].first = job.first + i * height;
        bands[size_t(i)].count = height;
        Gelmo::JobPool::startJob(workers[i], jobType, &bands[size_t(i)]);
    }
    Job last = job;
    last.first = job.first + used * height;
    last.count = job.count - used * height;
    run(&last);
    for (int i = 0; i < used; ++i)
        Gelmo::JobPool::waitForJob(workers[i]);
    return last;
}

// Script may give any 32-bit edges: sums of them saturate.
inline int32_t saturate(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The bit position of a channel code's byte in a pixel word: 1 red, 2 green, 4 blue,
// 8 alpha; -1 for any other code.
inline int32_t channelShiftOf(uint32_t code)
{
    switch (code) {
    case 1:
        return 16;
    case 2:
        return 8;
    case 4:
        return 0;
    case 8:
        return 24;
    default:
        return -1;
    }
}

inline bool is32Bit(const render::Canvas* canvas)
{
    return canvas && render::bytesPerPixelOfFormat(canvas->format()) == 4;
}

// Format 8: premultiplied words, read back through the unmultiply.
inline bool keepsAlpha(const render::Canvas* canvas)
{
    return canvas && canvas->format() == render::kFormat32Alpha;
}

// Clips `sourceRect` of `source` and `destPoint` extended by its size against both
// canvases (32-bit, with pixels), locks both, and hands `rowFn` each row pair as
// (source words, destination words, count); false when nothing is left or a lock fails.
template <typename RowFn>
bool forEachRowPair(render::Canvas* source, render::Canvas* dest, const render::SRECT& sourceRect,
                    render::SPOINT destPoint, RowFn rowFn)
{
    if (!is32Bit(source) || !is32Bit(dest) || !source->hasPixels() || !dest->hasPixels())
        return false;
    render::SRECT from = sourceRect;
    render::SRECT to = rectAtPoint(destPoint, sourceRect);
    if (!clipCopyRects(source->width(), source->height(), dest, from, to))
        return false;
    if (!source->lock(&from))
        return false;
    if (!dest->lock(&to)) {
        source->unlock(false);
        return false;
    }
    int32_t sourceStride = 0;
    int32_t destStride = 0;
    const uint8_t* s = source->rowAddress(from, &sourceStride);
    uint8_t* d = dest->rowAddress(to, &destStride);
    for (int32_t y = to.ymin; y < to.ymax; ++y, s += sourceStride, d += destStride)
        rowFn(reinterpret_cast<const uint32_t*>(s), reinterpret_cast<uint32_t*>(d), to.xmax - to.xmin);
    dest->unlock(true);
    source->unlock(false);
    return true;
}

} // namespace vello::detail
