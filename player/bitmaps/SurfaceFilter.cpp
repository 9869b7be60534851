// The filter framework: the filters' memory, their destruction, the pass-spread factor,
// the class names, and the split of one run into bands on the player's worker pool.
#include "player/bitmaps/SurfaceFilter.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/PixelLoops_p.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vello {

namespace {

std::atomic<FilterObjectFactory> g_filterObjectFactory{nullptr};

void runFilterBand(void* data)
{
    FilterBandJob& job = *static_cast<FilterBandJob*>(data);
    const render::SRECT extra = bandOf(job.extra, job.first, job.count);
    job.result = job.filter->applyBand(job.player, job.source, bandOf(job.sourceRect, job.first, job.count), job.dest,
                                       bandOf(job.destRect, job.first, job.count), job.clip, *job.scale,
                                       job.reserved, job.hasExtra ? &extra : nullptr);
}

} // namespace

const char* filterClassName(int32_t type)
{
    switch (FilterType(type)) {
    case FilterType::DropShadow:
        return "vello.filters.DropShadowFilter";
    case FilterType::Blur:
        return "vello.filters.BlurFilter";
    case FilterType::Glow:
        return "vello.filters.GlowFilter";
    case FilterType::Bevel:
        return "vello.filters.BevelFilter";
    case FilterType::GradientGlow:
        return "vello.filters.GradientGlowFilter";
    case FilterType::Convolution:
        return "vello.filters.ConvolutionFilter";
    case FilterType::ColorMatrix:
        return "vello.filters.ColorMatrixFilter";
    case FilterType::GradientBevel:
        return "vello.filters.GradientBevelFilter";
    case FilterType::DisplacementMap:
        return "vello.filters.DisplacementMapFilter";
    case FilterType::Shader:
        return "vello.filters.ShaderFilter";
    }
    return nullptr;
}

void setFilterObjectFactory(FilterObjectFactory factory)
{
    g_filterObjectFactory.store(factory, std::memory_order_release);
}

void* SurfaceFilter::operator new(size_t size)
{
    return Gelmo::systemAlloc(size, Gelmo::AllocFlags::Zero);
}

void SurfaceFilter::operator delete(void* block)
{
    Gelmo::systemFree(block);
}

void* SurfaceFilter::operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Gelmo::systemAlloc(size, Gelmo::AllocFlags::Zero | Gelmo::AllocFlags::CanFail);
}

void SurfaceFilter::operator delete(void* block, const std::nothrow_t&) noexcept
{
    Gelmo::systemFree(block);
}

SurfaceFilter::SurfaceFilter()
    : m_clearAddress(this)
    , m_clearLength(sizeof(void*))
{
}

SurfaceFilter::~SurfaceFilter()
{
    m_next = nullptr;
    m_prev = nullptr;
    m_gpuFilter.reset();
    // The dispatch word goes last: once it is cleared no member may be touched.
    void* const clearAddress = m_clearAddress;
    const uint32_t clearLength = m_clearLength;
    m_clearAddress = nullptr;
    m_clearLength = 0;
    if (clearAddress)
        std::memset(clearAddress, 0, clearLength);
}

ovrik::ScriptObject* SurfaceFilter::createScriptObject(ovrik::Toplevel* toplevel) const
{
    const FilterObjectFactory factory = g_filterObjectFactory.load(std::memory_order_acquire);
    return factory ? factory(*this, toplevel) : nullptr;
}

GPUFilter* SurfaceFilter::getGPUFilter(IGPURenderInterface* gpu)
{
    // The render interface's filter creation comes with the GPU renderer: until then no
    // interface makes one.
    (void)gpu;
    return m_gpuFilter.get();
}

bool SurfaceFilter::applyInBands(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                                 render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                                 const FilterScale& scale, const render::SRECT* extra, bool alwaysBand)
{
    if (!rectHasArea(destRect))
        return true;
    FilterBandJob job;
    job.filter = this;
    job.player = player;
    job.source = source;
    job.sourceRect = sourceRect;
    job.dest = dest;
    job.destRect = destRect;
    job.clip = clip;
    job.scale = &scale;
    if (extra) {
        job.extra = *extra;
        job.hasExtra = true;
    }
    job.count = destRect.ymax - destRect.ymin;
    const bool banded = alwaysBand || rectPixels(destRect) > kBandedPixels;
    Gelmo::BackgroundThreadManager* pool = banded && player ? player->workerPool() : nullptr;
    return detail::runInBands(pool, kFilterBandJob, job, runFilterBand).result;
}

render::SRECT bandOf(const render::SRECT& rect, int32_t first, int32_t count)
{
    if (render::rectIsEmpty(rect))
        return rect;
    return render::SRECT{rect.xmin, rect.xmax, rect.ymin + first, rect.ymin + first + count};
}

int32_t rectSubtract(const render::SRECT& inner, const render::SRECT& outer, render::SRECT out[4])
{
    render::SRECT overlap;
    render::rectIntersect(inner, outer, &overlap);
    if (!rectHasArea(overlap)) {
        out[0] = outer;
        return 1;
    }
    int32_t count = 0;
    const auto add = [&](int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
        if (x1 < x2 && y1 < y2)
            out[count++] = render::SRECT{x1, x2, y1, y2};
    };
    add(outer.xmin, overlap.xmin, outer.ymin, outer.ymax);
    add(overlap.xmax, outer.xmax, outer.ymin, outer.ymax);
    add(overlap.xmin, overlap.xmax, outer.ymin, overlap.ymin);
    add(overlap.xmin, overlap.xmax, overlap.ymax, outer.ymax);
    return count;
}

} // namespace vello
