// The software filter framework: what every bitmap filter kind shares. A filter turns the
// pixels of one 32-bit canvas into the filtered pixels of another; the kinds (blur, drop
// shadow, glow, bevel, gradient glow and bevel, convolution, colour matrix, displacement
// map, shader) derive from `SurfaceFilter`, live in a display object's
// `SurfaceFilterList` and are made from SWF records and script (SurfaceFilterList.h).
//
// Conventions every kind keeps:
// - Rectangles are canvas pixels, xmax and ymax exclusive.
// - Canvases are of format 8 (premultiplied ARGB) or 7 (opaque, alpha byte 0xff).
// - The scale turns the filter's own units into canvas pixels; every blur size,
//   distance and displacement is multiplied by it.
// - The destination rectangle of `apply` lies in the source image's space (it may start
//   left of or above 0, typically the `computeBounds` of the source rectangle); each kind
//   moves it right and down by its own growth to the left and to the top to reach
//   destination-canvas pixels.
// - The clip rectangle is the area of the source canvas that holds valid pixels; outside
//   it the source counts as transparent black.
#pragma once

#include "render/software/BoxBlur.h"
#include "render/software/Geometry.h"
#include "render/software/PixelFormats.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace ovrik {
class ScriptObject;
class Toplevel;
} // namespace ovrik

namespace render {
class Canvas;
}

namespace vello {

class BitmapHost;
class SurfaceFilter;

// The filter kinds' type numbers: 0 to 7 are the SWF filter ids, 8 and 10 script-only.
enum class FilterType : int32_t {
    DropShadow = 0,
    Blur = 1,
    Glow = 2,
    Bevel = 3,
    GradientGlow = 4,
    Convolution = 5,
    ColorMatrix = 6,
    GradientBevel = 7,
    DisplacementMap = 8,
    Shader = 10,
};

// The script class name of a type ("vello.filters.BlurFilter" ...), null for another.
const char* filterClassName(int32_t type);

// Canvas pixels per filter unit, horizontally and vertically.
struct FilterScale {
    double x = 1.0;
    double y = 1.0;
};

using render::passSpreadFactor;

// The filter object a GPU render interface makes for a filter; the filter owns it.
class GPUFilter {
public:
    virtual ~GPUFilter() = default;
};
// The GPU render interface, which makes GPU filters; it comes with the GPU renderer.
class IGPURenderInterface;

// Makes the script object of a filter (the display API natives install it); without one
// a filter has no script object.
using FilterObjectFactory = ovrik::ScriptObject* (*)(const SurfaceFilter& filter, ovrik::Toplevel* toplevel);
void setFilterObjectFactory(FilterObjectFactory factory);

class SurfaceFilter {
public:
    // Filters are blocks of the plain allocator, zeroed when made.
    static void* operator new(size_t size);
    static void operator delete(void* block);
    // The same, answering null when the allocator has no block (script constructors
    // then yield undefined).
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;

    SurfaceFilter(const SurfaceFilter&) = delete;
    SurfaceFilter& operator=(const SurfaceFilter&) = delete;

    // The virtual operations in their slot order.
    // Unlinks the filter, deletes its GPU filter and clears its dispatch word, so that a
    // stale pointer faults at its first call instead of running a dead filter's code.
    virtual ~SurfaceFilter();
    virtual int32_t getType() const = 0;
    // The rectangle the filtered image of `input` covers, every growth times `unit`;
    // `sourceBounds` are the source object's own bounds (inner effects stay inside them).
    virtual void computeBounds(const render::SRECT& sourceBounds, const render::SRECT& input,
                               render::SRECT* output, int32_t unit, const FilterScale& scale) const = 0;
    // Runs the whole filter; false when a canvas cannot be locked, an allocation fails or
    // a format is not supported. `player` owns both canvases (its view makes scratch
    // canvases, its pool runs bands); it may be null, which runs everything on the
    // calling thread.
    virtual bool apply(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                       render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                       const FilterScale& scale) = 0;
    // The pixel kernel of one band, on the calling thread or a worker: both canvases are
    // locked by the caller. `extra` is the shadow family's source-side band, null for the
    // other kinds.
    virtual bool applyBand(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                           render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                           const FilterScale& scale, int32_t reserved, const render::SRECT* extra) = 0;
    virtual const char* getClassName() const { return filterClassName(getType()); }
    // A new filter of the same kind and settings, unlinked, without a GPU filter.
    virtual SurfaceFilter* clone() const = 0;
    virtual ovrik::ScriptObject* createScriptObject(ovrik::Toplevel* toplevel) const;
    // The same type (asked of `other` itself) and equal settings, numbers numerically
    // (a NaN setting never compares equal), bitmaps and shaders by identity.
    virtual bool isEqual(const SurfaceFilter& other) const = 0;

    // The GPU filter, made by `gpu` on first use; the GPU render interface comes with the
    // GPU renderer, so until then there is none.
    GPUFilter* getGPUFilter(IGPURenderInterface* gpu);

    // The links of the owning list, null at its ends and in an unlinked filter.
    SurfaceFilter* m_next = nullptr;
    SurfaceFilter* m_prev = nullptr;
    std::unique_ptr<GPUFilter> m_gpuFilter;
    // What the destructor clears: the filter's own dispatch word.
    void* m_clearAddress = nullptr;
    uint32_t m_clearLength = 0;

protected:
    SurfaceFilter();

    // Destination rectangles above this many pixels are split into bands.
    static constexpr int64_t kBandedPixels = 4000;
    // The pool's job kind of a filter band.
    static constexpr int kFilterBandJob = 2;

    // Runs `applyBand` over `destRect` (and `sourceRect`, and `extra` when given, row for
    // row beside it) in bands: above kBandedPixels destination pixels (always with
    // `alwaysBand`) up to 15 idle workers of the player's pool take rows / (workers + 1)
    // rows each, the calling thread the rest; answers the calling thread's band result.
    // Both canvases are locked by the caller.
    bool applyInBands(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                      render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                      const FilterScale& scale, const render::SRECT* extra, bool alwaysBand = false);
};

// One band of a filter run as a worker reads it: the rows `first` to `first + count` of
// the rectangles, counted from their tops.
struct FilterBandJob {
    SurfaceFilter* filter = nullptr;
    BitmapHost* player = nullptr;
    render::Canvas* source = nullptr;
    render::SRECT sourceRect;
    render::Canvas* dest = nullptr;
    render::SRECT destRect;
    render::SRECT clip;
    const FilterScale* scale = nullptr;
    int32_t reserved = 0;
    render::SRECT extra;
    bool hasExtra = false;
    int32_t first = 0;
    int32_t count = 0;
    bool result = false;
};

// The part of `rect` whose rows are `first` to `first + count` counted from its top.
render::SRECT bandOf(const render::SRECT& rect, int32_t first, int32_t count);

// The parts of `outer` that `inner` does not cover, at most four, in this order: the strip
// left of `inner` and the strip right of it (both of `outer`'s full height), the strip
// above it and the strip below it (both as wide as the two overlap); `outer` alone when
// the two do not overlap. Answers how many it wrote.
int32_t rectSubtract(const render::SRECT& inner, const render::SRECT& outer, render::SRECT out[4]);

// Whether the rectangle has pixels (not empty, positive width and height).
inline bool rectHasArea(const render::SRECT& rect)
{
    return !render::rectIsEmpty(rect) && rect.xmin < rect.xmax && rect.ymin < rect.ymax;
}

// The canvas formats filters read and write: 7 (opaque) and 8 (premultiplied).
inline bool isFilterFormat(int32_t format)
{
    return format == render::kFormat32 || format == render::kFormat32Alpha;
}

inline bool rectsEqual(const render::SRECT& a, const render::SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

// Width times height, 0 for a rectangle without pixels.
inline int64_t rectPixels(const render::SRECT& rect)
{
    return rectHasArea(rect) ? int64_t(rect.xmax - rect.xmin) * (rect.ymax - rect.ymin) : 0;
}

} // namespace vello
