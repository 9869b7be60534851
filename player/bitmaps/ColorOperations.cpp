// The colour operations of bitmap data: the colour transform (banded over the worker
// pool), the palette map, the threshold and the merge. They work on the premultiplied
// words of transparent canvases and differ in when they unmultiply; those differences
// are part of their results.
#include "player/bitmaps/SBitmapCore.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/PixelLoops_p.h"

#include "render/software/Canvas.h"
#include "render/software/ChannelTables.h"
#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include <cstring>
#include <iterator>

namespace vello {

namespace {

// The pool's job kind of a colour-transform band.
constexpr int kColorTransformJob = 3;

struct ColorTransformJob {
    uint8_t* top = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int32_t first = 0;
    int32_t count = 0;
    const render::ChannelTables* tables = nullptr;
};

void runColorTransformJob(void* data)
{
    const ColorTransformJob& job = *static_cast<const ColorTransformJob*>(data);
    uint8_t* row = job.top + intptr_t(job.first) * job.stride;
    for (int32_t y = 0; y < job.count; ++y, row += job.stride)
        render::applyChannelTables(*job.tables, reinterpret_cast<uint32_t*>(row), job.width);
}

// A straight colour into a canvas: opaque as it is with alpha 0xff, transparent
// premultiplied by its alpha.
uint32_t storedWord(uint32_t argb, uint32_t alpha, bool transparent)
{
    const uint32_t opaque = argb | 0xff000000u;
    return transparent ? render::scaleArgb(opaque, alpha) : opaque;
}

template <SBitmapCore::ThresholdOperation operation>
bool passes(uint32_t pixel, uint32_t threshold)
{
    using Op = SBitmapCore::ThresholdOperation;
    if constexpr (operation == Op::kLess)
        return pixel < threshold;
    else if constexpr (operation == Op::kGreater)
        return pixel > threshold;
    else if constexpr (operation == Op::kEqual)
        return pixel == threshold;
    else if constexpr (operation == Op::kNotEqual)
        return pixel != threshold;
    else if constexpr (operation == Op::kLessOrEqual)
        return pixel <= threshold;
    else
        return pixel >= threshold;
}

template <SBitmapCore::ThresholdOperation operation>
uint32_t thresholdRows(render::Canvas* source, render::Canvas* dest, const render::SRECT& sourceRect,
                       render::SPOINT destPoint, uint32_t threshold, uint32_t colour, uint32_t mask, bool copySource)
{
    const uint32_t target = threshold & mask;
    uint32_t passed = 0;
    detail::forEachRowPair(source, dest, sourceRect, destPoint, [&](const uint32_t* s, uint32_t* d, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            if (passes<operation>(s[i] & mask, target)) {
                d[i] = colour;
                ++passed;
            } else if (copySource) {
                d[i] = s[i];
            }
        }
    });
    return passed;
}

} // namespace

bool SBitmapCore::thresholdOperationOf(const char* text, ThresholdOperation* out)
{
    static constexpr struct {
        const char* text;
        ThresholdOperation operation;
    } kOperations[] = {
        {"<", ThresholdOperation::kLess},         {">", ThresholdOperation::kGreater},
        {"==", ThresholdOperation::kEqual},       {"!=", ThresholdOperation::kNotEqual},
        {"<=", ThresholdOperation::kLessOrEqual}, {">=", ThresholdOperation::kGreaterOrEqual},
    };
    for (const auto& entry : kOperations) {
        if (text && std::strcmp(text, entry.text) == 0) {
            *out = entry.operation;
            return true;
        }
    }
    return false;
}

void SBitmapCore::colorTransform(BitmapHost* player, render::Canvas* canvas, const render::SRECT& rect,
                                 const render::ColorTransform& transform)
{
    if (transform.flags == 0 || !detail::is32Bit(canvas) || !canvas->hasPixels() || render::rectIsEmpty(rect))
        return;
    const render::SRECT area{std::max(rect.xmin, 0), std::min(rect.xmax, canvas->width()), std::max(rect.ymin, 0),
                             std::min(rect.ymax, canvas->height())};
    if (area.xmin >= area.xmax || area.ymin >= area.ymax || !canvas->lock(&area))
        return;
    const render::ChannelTables tables(transform, canvas->format() == render::kFormat32);
    ColorTransformJob job;
    job.top = canvas->rowAddress(area, &job.stride);
    job.width = area.xmax - area.xmin;
    job.count = area.ymax - area.ymin;
    job.tables = &tables;
    if (job.top)
        detail::runInBands(player ? player->workerPool() : nullptr, kColorTransformJob, job, runColorTransformJob);
    canvas->unlock(true);
}

void SBitmapCore::paletteMap(render::Canvas* source, render::Canvas* destCanvas, const render::SRECT& sourceRect,
                             render::SPOINT destPoint, const uint32_t* redTable, const uint32_t* greenTable,
                             const uint32_t* blueTable, const uint32_t* alphaTable)
{
    if (!source || !destCanvas)
        return;
    const bool sourceAlpha = detail::keepsAlpha(source);
    const bool destAlpha = detail::keepsAlpha(destCanvas);
    detail::forEachRowPair(source, destCanvas, sourceRect, destPoint, [&](const uint32_t* s, uint32_t* d, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t p = sourceAlpha ? render::unpremultiplyArgb(s[i]) : s[i];
            const uint32_t r = redTable ? redTable[p >> 16 & 0xff] : p & 0xff0000u;
            const uint32_t g = greenTable ? greenTable[p >> 8 & 0xff] : p & 0xff00u;
            const uint32_t b = blueTable ? blueTable[p & 0xff] : p & 0xffu;
            const uint32_t a = alphaTable ? alphaTable[p >> 24] : p & 0xff000000u;
            // A sum, not an or: entries may reach into each other's bytes, and wrap.
            const uint32_t v = r + g + b + a;
            d[i] = storedWord(v, v >> 24, destAlpha);
        }
    });
}

uint32_t SBitmapCore::threshold(render::Canvas* source, render::Canvas* destCanvas, const render::SRECT& sourceRect,
                                render::SPOINT destPoint, uint32_t threshold, uint32_t colour, uint32_t mask,
                                ThresholdOperation operation, bool copySource)
{
    using Op = ThresholdOperation;
    using Rows = uint32_t (*)(render::Canvas*, render::Canvas*, const render::SRECT&, render::SPOINT, uint32_t,
                              uint32_t, uint32_t, bool);
    // By operation code.
    static constexpr Rows kRows[] = {thresholdRows<Op::kLess>,     thresholdRows<Op::kGreater>,
                                     thresholdRows<Op::kEqual>,    thresholdRows<Op::kNotEqual>,
                                     thresholdRows<Op::kLessOrEqual>, thresholdRows<Op::kGreaterOrEqual>};
    const auto code = size_t(operation);
    return code < std::size(kRows) ? kRows[code](source, destCanvas, sourceRect, destPoint, threshold, colour, mask,
                                                  copySource)
                                   : 0;
}

void SBitmapCore::merge(render::Canvas* dest, render::Canvas* sourceCanvas, const render::SRECT& sourceRect,
                        render::SPOINT destPoint, uint32_t redMultiplier, uint32_t greenMultiplier,
                        uint32_t blueMultiplier, uint32_t alphaMultiplier)
{
    if (!dest || !sourceCanvas)
        return;
    const bool sourceAlpha = detail::keepsAlpha(sourceCanvas);
    const bool destAlpha = detail::keepsAlpha(dest);
    // Unsigned arithmetic throughout: multipliers outside 0..256 wrap, and the low byte
    // is what is kept.
    const auto mix = [](uint32_t s, uint32_t d, uint32_t m, int shift) {
        return (m * (s >> shift & 0xff) + (256u - m) * (d >> shift & 0xff)) >> 8 & 0xff;
    };
    detail::forEachRowPair(sourceCanvas, dest, sourceRect, destPoint, [&](const uint32_t* s, uint32_t* d, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t from = sourceAlpha ? render::unpremultiplyArgb(s[i]) : s[i];
            const uint32_t to = destAlpha ? render::unpremultiplyArgb(d[i]) : d[i];
            const uint32_t rgb = mix(from, to, redMultiplier, 16) << 16 | mix(from, to, greenMultiplier, 8) << 8
                | mix(from, to, blueMultiplier, 0);
            d[i] = storedWord(rgb, mix(from, to, alphaMultiplier, 24), destAlpha);
        }
    });
}

} // namespace vello
