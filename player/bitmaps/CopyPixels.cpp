// The copy kernel of bitmap data (clipping, the row converters between canvas formats,
// the optional alpha mask, the split over the worker pool), clones and channel copies.
#include "player/bitmaps/SBitmapCore.h"

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/PixelLoops_p.h"
#include "player/bitmaps/PixelSource.h"

#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vello {

namespace {

// The pool's job kind of a copy band.
constexpr int kCopyJob = 4;
// Smaller copies stay on the calling thread: waking workers would cost more.
constexpr int64_t kBandedCopyPixels = 65537;
// The masked path converts and masks a row this many pixels at a time, on the stack.
constexpr int32_t kMaskChunk = 256;

// One band of a copy: rows `first` to `first + count` of the destination rectangle, with
// every address taken on the calling thread.
struct CopyJob {
    const uint8_t* source = nullptr;
    int32_t sourceStride = 0;
    uint8_t* destination = nullptr;
    int32_t destinationStride = 0;
    const uint8_t* mask = nullptr;
    int32_t maskStride = 0;
    // The destination rectangle's left column and top row, which dithering reads.
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t first = 0;
    int32_t count = 0;
    int32_t destinationFormat = 0;
    int32_t sourceFormat = 0;
    bool replace = false;
};

void copyRowsUnmasked(const CopyJob& job, const uint8_t* s, uint8_t* d)
{
    const int32_t bytes = render::bytesPerPixelOfFormat(job.sourceFormat);
    const bool plain = job.replace && job.destinationFormat == render::kFormat32Alpha
        && job.sourceFormat == render::kFormat32Alpha;
    const render::RowConverter convert = plain ? nullptr : render::rowConverter(job.destinationFormat, job.sourceFormat);
    if (!plain && !convert)
        return;
    for (int32_t row = job.first; row < job.first + job.count;
         ++row, s += job.sourceStride, d += job.destinationStride) {
        if (plain)
            render::copyBytesForward(d, s, size_t(job.width) * size_t(bytes));
        else
            convert(d, s, job.width, job.x, job.y + row);
    }
}

void copyRowsMasked(const CopyJob& job, const uint8_t* s, uint8_t* d, const uint8_t* m)
{
    // A format-8 source is masked as it stands; any other becomes premultiplied words
    // through the table's row of format 8 first.
    const render::RowConverter toArgb = job.sourceFormat == render::kFormat32Alpha
        ? nullptr
        : render::rowConverter(render::kFormat32Alpha, job.sourceFormat);
    const bool plain = job.replace && job.destinationFormat == render::kFormat32Alpha;
    const render::RowConverter convert = plain ? nullptr : render::rowConverter(job.destinationFormat, render::kFormat32Alpha);
    if ((job.sourceFormat != render::kFormat32Alpha && !toArgb) || (!plain && !convert))
        return;
    const int32_t sourceBytes = render::bytesPerPixelOfFormat(job.sourceFormat);
    const int32_t destinationBytes = render::bytesPerPixelOfFormat(job.destinationFormat);
    alignas(16) uint32_t scratch[kMaskChunk];
    for (int32_t row = job.first; row < job.first + job.count;
         ++row, s += job.sourceStride, d += job.destinationStride, m += job.maskStride) {
        for (int32_t x = 0; x < job.width; x += kMaskChunk) {
            const int32_t n = std::min(kMaskChunk, job.width - x);
            const uint8_t* from = s + intptr_t(x) * sourceBytes;
            if (toArgb)
                toArgb(scratch, from, n, 0, 0);
            else
                std::memcpy(scratch, from, size_t(n) * 4);
            render::spanApplyAlphaMask(scratch, m + intptr_t(x) * 4, n);
            uint8_t* to = d + intptr_t(x) * destinationBytes;
            if (plain)
                render::copyBytesForward(to, scratch, size_t(n) * 4);
            else
                convert(to, scratch, n, job.x + x, job.y + row);
        }
    }
}

void runCopyJob(void* data)
{
    const CopyJob& job = *static_cast<const CopyJob*>(data);
    const uint8_t* s = job.source + intptr_t(job.first) * job.sourceStride;
    uint8_t* d = job.destination + intptr_t(job.first) * job.destinationStride;
    if (job.mask)
        copyRowsMasked(job, s, d, job.mask + intptr_t(job.first) * job.maskStride);
    else
        copyRowsUnmasked(job, s, d);
}

// Moves each side of `rect` by the amount the same side of `from` moved to `to`; script
// may give any 32-bit edges, so the sums saturate.
render::SRECT followMove(const render::SRECT& rect, const render::SRECT& from, const render::SRECT& to)
{
    return render::SRECT{detail::saturate(int64_t(rect.xmin) + to.xmin - from.xmin),
                         detail::saturate(int64_t(rect.xmax) + to.xmax - from.xmax),
                         detail::saturate(int64_t(rect.ymin) + to.ymin - from.ymin),
                         detail::saturate(int64_t(rect.ymax) + to.ymax - from.ymax)};
}

// Whether a copy of `sourceRect` to `destPoint` within one canvas writes pixels it reads;
// `clipped` receives the source rectangle within the canvas.
bool overlapsItself(const render::Canvas* canvas, const render::SRECT& sourceRect, render::SPOINT destPoint,
                    render::SRECT* clipped)
{
    const render::SRECT bounds{0, canvas->width(), 0, canvas->height()};
    render::SRECT written;
    render::SRECT overlap;
    render::rectIntersect(sourceRect, bounds, clipped);
    render::rectIntersect(rectAtPoint(destPoint, sourceRect), bounds, &written);
    render::rectIntersect(*clipped, written, &overlap);
    return !render::rectIsEmpty(overlap) && overlap.xmin < overlap.xmax && overlap.ymin < overlap.ymax;
}

bool isCopySize(const render::SRECT& rect)
{
    return !render::rectIsEmpty(rect) && int64_t(rect.xmax) - rect.xmin >= 1 && int64_t(rect.ymax) - rect.ymin >= 1;
}

} // namespace

void SBitmapCore::copyPixels(BitmapHost* player, PixelSource& source, render::Canvas* destCanvas,
                             const render::SRECT& sourceRect, render::SPOINT destPoint, render::Canvas* alphaCanvas,
                             const render::SPOINT* alphaPoint, bool replace, render::SRECT* outChanged)
{
    if (!destCanvas)
        return;
    render::CanvasGpuTarget* const target = destCanvas->gpuTarget();
    const bool targetTakesCopy = target && (destCanvas->flags() & render::Canvas::kGpuTakesCopies);
    if (targetTakesCopy)
        replace = true;
    const bool useMask = alphaPoint && detail::is32Bit(alphaCanvas) && alphaCanvas->hasPixels();
    if (!isCopySize(sourceRect))
        return;
    render::SRECT from = sourceRect;
    render::SRECT to = rectAtPoint(destPoint, sourceRect);
    if (!clipCopyRects(source.m_width, source.m_height, destCanvas, from, to))
        return;
    render::SRECT alphaRect;
    if (useMask) {
        // The alpha rectangle follows the source's clipping, then clips it in turn.
        alphaRect = followMove(rectAtPoint(*alphaPoint, sourceRect), sourceRect, from);
        const render::SRECT clipped = from;
        if (!clipCopyRects(source.m_width, source.m_height, alphaCanvas, from, alphaRect))
            return;
        to = followMove(to, clipped, from);
    }
    if (outChanged)
        *outChanged = to;

    if (!source.lock(from))
        return;
    if (!destCanvas->lock(&to)) {
        source.unlock();
        return;
    }
    if (useMask && !alphaCanvas->lock(&alphaRect)) {
        destCanvas->unlock(false);
        source.unlock();
        return;
    }
    CopyJob job;
    job.source = source.rowAddress(from, &job.sourceStride);
    job.destination = destCanvas->rowAddress(to, &job.destinationStride);
    if (useMask)
        job.mask = alphaCanvas->rowAddress(alphaRect, &job.maskStride);
    job.x = to.xmin;
    job.y = to.ymin;
    job.width = to.xmax - to.xmin;
    job.count = to.ymax - to.ymin;
    job.destinationFormat = destCanvas->format();
    job.sourceFormat = source.m_format;
    job.replace = replace;
    if (job.source && job.destination) {
        const bool banded = player && int64_t(job.width) * job.count >= kBandedCopyPixels;
        detail::runInBands(banded ? player->workerPool() : nullptr, kCopyJob, job, runCopyJob);
    }
    if (useMask)
        alphaCanvas->unlock(false);
    destCanvas->unlock(true);
    source.unlock();
    if (targetTakesCopy)
        target->takeRect(to, replace);
}

void SBitmapCore::copyPixelsFrom(SBitmapCore* source, const render::SRECT& sourceRect, render::SPOINT destPoint,
                                 SBitmapCore* alphaBitmap, const render::SPOINT* alphaPoint, bool mergeAlpha)
{
    if (!m_canvas || !source || !isCopySize(sourceRect))
        return;
    render::Canvas* alpha = alphaBitmap ? alphaBitmap->m_canvas.get() : nullptr;
    if (alpha && (alpha->width() < 1 || alpha->height() < 1 || !alpha->hasPixels()
                  || alpha->format() != render::kFormat32Alpha))
        alpha = nullptr;
    PixelSource from;
    if (source->m_canvas)
        from.initFromCanvas(source->m_canvas.get());
    else if (source->m_sharing && source->m_sharing->source)
        from.initFromBitmap(source->m_sharing->source);
    else
        return;
    PixelSource* reading = &from;
    render::SRECT readRect = sourceRect;
    render::SPOINT at = destPoint;
    render::SPOINT alphaAt = alphaPoint ? *alphaPoint : render::SPOINT{};
    // Rows written in place would be read again later, and bands would race over them: a
    // copy within one bitmap whose rectangles overlap reads from a copy of its source.
    PixelSource copied;
    std::unique_ptr<render::Canvas> scratch;
    render::SRECT clipped;
    if (source == this && overlapsItself(m_canvas.get(), sourceRect, destPoint, &clipped)) {
        const int32_t width = clipped.xmax - clipped.xmin;
        const int32_t height = clipped.ymax - clipped.ymin;
        scratch.reset(m_player->createBitmapCanvas(m_canvas->view(), width, height, m_canvas->format(), kScratchCanvas));
        if (!scratch || !scratch->hasPixels())
            return;
        copyPixels(m_player, from, scratch.get(), clipped, render::SPOINT{0, 0}, nullptr, nullptr, true, nullptr);
        copied.initFromCanvas(scratch.get());
        reading = &copied;
        // The copy starts where the clipped source did.
        const int64_t dx = int64_t(clipped.xmin) - sourceRect.xmin;
        const int64_t dy = int64_t(clipped.ymin) - sourceRect.ymin;
        readRect = render::SRECT{0, width, 0, height};
        at = render::SPOINT{detail::saturate(destPoint.x + dx), detail::saturate(destPoint.y + dy)};
        alphaAt = render::SPOINT{detail::saturate(alphaAt.x + dx), detail::saturate(alphaAt.y + dy)};
    }
    render::SRECT changed;
    render::rectSetEmpty(&changed);
    copyPixels(m_player, *reading, m_canvas.get(), readRect, at, alpha, alpha && alphaPoint ? &alphaAt : nullptr,
               !mergeAlpha, &changed);
    from.release();
    if (!render::rectIsEmpty(changed))
        notifyChanged(changed);
}

void SBitmapCore::clone(SBitmapCore* newBitmap, BitmapHost* player, SBitmapCore* source, bool flag)
{
    newBitmap->init();
    newBitmap->initBitmapDataFields(player, 1);
    if (!source || !source->hasContent())
        return;
    if (source->m_sharing) {
        // Still the library bitmap's pixels: the clone shares them too.
        SBitmapCore* const library = source->m_sharing->source;
        if (!library->m_sharedSource)
            library->m_sharedSource = new SharedSource{library, 1};
        ++library->m_sharedSource->count;
        newBitmap->m_sharing = library->m_sharedSource;
        library->addSharer();
        return;
    }
    render::Canvas* const original = source->m_canvas.get();
    const int32_t width = original->width();
    const int32_t height = original->height();
    newBitmap->m_canvas.reset(player->createBitmapCanvas(original->view(), width, height, original->format(),
                                                         kScratchCanvas | (flag ? kNativeCanvas : 0)));
    if (newBitmap->m_canvas && !newBitmap->m_canvas->hasPixels())
        newBitmap->m_canvas.reset();
    newBitmap->updateMemoryCharge();
    if (!newBitmap->m_canvas)
        return;
    newBitmap->adoptCanvas(BitmapCacheItem::kCloneCanvas);
    PixelSource from;
    from.initFromCanvas(original);
    copyPixels(player, from, newBitmap->m_canvas.get(), render::SRECT{0, width, 0, height}, render::SPOINT{0, 0},
               nullptr, nullptr, true, nullptr);
    newBitmap->attachCanvas(newBitmap->m_canvas.get(), width, height);
}

void SBitmapCore::copyChannel(render::Canvas* dest, render::Canvas* sourceCanvas, const render::SRECT& sourceRect,
                              render::SPOINT destPoint, int32_t sourceChannel, int32_t destChannel)
{
    const auto shiftOf = [](int32_t channel) { return detail::channelShiftOf(uint32_t(channel)); };
    const int sourceShift = shiftOf(sourceChannel);
    const int destShift = shiftOf(destChannel);
    const bool sourceAlpha = detail::keepsAlpha(sourceCanvas);
    const bool destAlpha = detail::keepsAlpha(dest);
    detail::forEachRowPair(sourceCanvas, dest, sourceRect, destPoint,
                           [&](const uint32_t* s, uint32_t* d, int32_t count) {
                               for (int32_t i = 0; i < count; ++i) {
                                   const uint32_t from = sourceAlpha ? render::unpremultiplyArgb(s[i]) : s[i];
                                   const uint32_t value = sourceShift < 0 ? 0 : from >> sourceShift & 0xff;
                                   uint32_t word = destAlpha ? render::unpremultiplyArgb(d[i]) : d[i];
                                   if (destShift >= 0)
                                       word = (word & ~(0xffu << destShift)) | value << destShift;
                                   d[i] = destAlpha ? render::scaleArgb(word | 0xff000000u, word >> 24)
                                                    : word | 0xff000000u;
                               }
                           });
}

} // namespace vello
