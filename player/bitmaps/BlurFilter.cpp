// The box blur filter: bounds, the in-place and scratch paths of a run, and the two
// transposing stages over the shared row kernel.
#include "player/bitmaps/BlurFilter.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/FilterArguments.h"
#include "player/bitmaps/FilterFields_p.h"
#include "player/bitmaps/PixelSource.h"
#include "player/bitmaps/SBitmapCore.h"

#include "render/software/BoxBlur.h"
#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"

#include "memory/SizeClassMalloc.h"
#include "memory/WorkerPool.h"

#include <cmath>
#include <memory>

namespace vello {

namespace {

// Below this a blur size counts as none.
constexpr double kNoBlur = 1.00001;
// The newest movies' rule for a run without a player.
constexpr int kNewestVersion = 10;

int32_t spreadOf(double scaled, int32_t quality)
{
    return int32_t(std::lrint(1.0 + double(passSpreadFactor(quality)) * effectiveBlur(scaled))) >> 1;
}

int32_t widthOf(const render::SRECT& rect)
{
    return rect.xmax - rect.xmin;
}

int32_t heightOf(const render::SRECT& rect)
{
    return rect.ymax - rect.ymin;
}

// Fills with 0 every part of `area` outside `clip`, each moved by (dx, dy).
void clearOutside(render::Canvas* canvas, const render::SRECT& area, const render::SRECT& clip, int32_t dx,
                  int32_t dy)
{
    render::SRECT parts[4];
    const int32_t count = rectSubtract(clip, area, parts);
    for (int32_t i = 0; i < count; ++i) {
        render::rectOffset(dx, dy, &parts[i]);
        fillCanvasRect(canvas, parts[i], 0);
    }
}

} // namespace

BlurFilter::BlurFilter() = default;

BlurFilter::BlurFilter(SParser& parser)
{
    m_blurX = detail::readUFixed16(parser);
    m_blurY = detail::readUFixed16(parser);
    m_quality = detail::readFilterByte(parser) >> 3;
}

BlurFilter::BlurFilter(const FilterArguments& arguments)
{
    if (arguments.has(0))
        m_blurX = arguments.blur(0);
    if (arguments.has(1))
        m_blurY = arguments.blur(1);
    if (arguments.has(2))
        m_quality = arguments.quality(2);
}

BlurFilter::~BlurFilter()
{
    m_blurX = 0.0;
    m_blurY = 0.0;
    m_quality = 0;
}

void BlurFilter::assign(const BlurFilter& other)
{
    m_blurX = other.m_blurX;
    m_blurY = other.m_blurY;
    m_quality = other.m_quality;
}

SurfaceFilter* BlurFilter::clone() const
{
    auto* copy = new BlurFilter();
    copy->assign(*this);
    return copy;
}

bool BlurFilter::isEqual(const SurfaceFilter& other) const
{
    if (other.getType() != getType())
        return false;
    const auto& blur = static_cast<const BlurFilter&>(other);
    return m_blurX == blur.m_blurX && m_blurY == blur.m_blurY && m_quality == blur.m_quality;
}

int32_t BlurFilter::spreadX(const FilterScale& scale) const
{
    return spreadOf(scaledBlurX(scale), m_quality);
}

int32_t BlurFilter::spreadY(const FilterScale& scale) const
{
    return spreadOf(scaledBlurY(scale), m_quality);
}

void BlurFilter::computeBounds(const render::SRECT&, const render::SRECT& input, render::SRECT* output,
                               int32_t unit, const FilterScale& scale) const
{
    *output = input;
    if (render::rectIsEmpty(input))
        return;
    const int32_t hx = unit * spreadX(scale);
    const int32_t hy = unit * spreadY(scale);
    *output = render::SRECT{input.xmin - hx, input.xmax + hx, input.ymin - hy, input.ymax + hy};
}

bool BlurFilter::apply(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                       render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                       const FilterScale& scale)
{
    if (!source || !dest || !rectHasArea(sourceRect) || !rectHasArea(destRect))
        return false;
    const double bx = scaledBlurX(scale);
    const double by = scaledBlurY(scale);
    const int32_t hx = spreadX(scale);
    const int32_t hy = spreadY(scale);
    render::SRECT moved = destRect;
    render::rectOffset(hx, hy, &moved);
    const render::SRECT whole{0, dest->width(), 0, dest->height()};
    render::SRECT visible;
    render::rectIntersect(moved, whole, &visible);
    const render::SRECT area{sourceRect.xmin - hx, sourceRect.xmin - hx + widthOf(moved), sourceRect.ymin - hy,
                             sourceRect.ymin - hy + heightOf(moved)};
    const render::SRECT padded{area.xmin - hx - 1, area.xmax + hx + 1, area.ymin - hy - 1, area.ymax + hy + 1};
    // The valid source pixels lie on the source canvas.
    render::SRECT valid;
    render::rectIntersect(clip, render::SRECT{0, source->width(), 0, source->height()}, &valid);

    Gelmo::BackgroundThreadManager* pool = player ? player->workerPool() : nullptr;
    const int32_t idle = pool ? Gelmo::JobPool::takeIdleWorkers(pool, 15, nullptr, 0) : 0;
    const int32_t rowsPerBand = heightOf(sourceRect) / (idle + 1);
    const bool large = rectsEqual(moved, visible) && rectPixels(sourceRect) > kBandedPixels
        && double(rowsPerBand) >= m_blurY * scale.y;
    const int version = player ? player->version().currentSwfVersion() : kNewestVersion;
    // Within one canvas the copy would move pixels over the ones it still reads.
    const bool aliased = source == dest && (moved.xmin != area.xmin || moved.ymin != area.ymin);
    if (rectsEqual(visible, whole) && !aliased
        && (version <= 9
            || (widthOf(moved) / 2.0 >= bx && heightOf(moved) / 2.0 >= by && !large))) {
        if (!dest->lock(nullptr))
            return false;
        clearOutside(dest, area, valid, moved.xmin - area.xmin, moved.ymin - area.ymin);
        render::SRECT inside;
        render::rectIntersect(area, valid, &inside);
        if (rectHasArea(inside))
            copyCanvasRect(source, inside, dest,
                     render::SPOINT{moved.xmin + inside.xmin - area.xmin, moved.ymin + inside.ymin - area.ymin}, true);
        blurInPlace(player, dest, moved, scale);
        dest->unlock(true);
        return true;
    }

    if (!player)
        return false;
    std::unique_ptr<render::Canvas> scratch(player->createBitmapCanvas(
        source->view(), widthOf(padded), heightOf(padded), dest->format(), SBitmapCore::kScratchCanvas));
    if (!scratch)
        return false;
    clearOutside(scratch.get(), padded, valid, -padded.xmin, -padded.ymin);
    if (!scratch->lock(nullptr))
        return false;
    render::SRECT inside;
    render::rectIntersect(padded, valid, &inside);
    if (rectHasArea(inside))
        copyCanvasRect(source, inside, scratch.get(), render::SPOINT{inside.xmin - padded.xmin, inside.ymin - padded.ymin},
                       true);
    const render::SRECT all{0, scratch->width(), 0, scratch->height()};
    blurRect(player, scratch.get(), all, scratch.get(), render::SPOINT{0, 0}, scale);
    scratch->unlock(true);
    copyCanvasRect(scratch.get(), render::SRECT{hx + 1, hx + 1 + widthOf(area), hy + 1, hy + 1 + heightOf(area)}, dest,
                   render::SPOINT{moved.xmin, moved.ymin}, true);
    return true;
}

bool BlurFilter::applyBand(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                           render::Canvas* dest, const render::SRECT& destRect, const render::SRECT&,
                           const FilterScale& scale, int32_t, const render::SRECT*)
{
    blurRect(player, source, sourceRect, dest, render::SPOINT{destRect.xmin, destRect.ymin}, scale);
    return true;
}

bool BlurFilter::blurInPlace(BitmapHost* player, render::Canvas* canvas, const render::SRECT& rect,
                             const FilterScale& scale)
{
    const int32_t hx = spreadX(scale);
    const int32_t hy = spreadY(scale);
    render::SRECT locked{rect.xmin - hx - 1, rect.xmax + hx + 1, rect.ymin - hy - 1, rect.ymax + hy + 1};
    render::rectIntersect(locked, render::SRECT{0, canvas->width(), 0, canvas->height()}, &locked);
    if (!rectHasArea(locked) || !canvas->lock(&locked))
        return false;
    applyBand(player, canvas, rect, canvas, rect, rect, scale, 0, nullptr);
    canvas->unlock(true);
    return true;
}

void BlurFilter::blurRect(BitmapHost* player, render::Canvas* source, const render::SRECT& rect,
                          render::Canvas* dest, render::SPOINT point, const FilterScale& scale)
{
    render::SRECT from = rect;
    render::SRECT to = rectAtPoint(point, rect);
    if (!source || !clipCopyRects(source->width(), source->height(), dest, from, to))
        return;
    if (!isFilterFormat(dest->format()))
        return;
    const double bx = scaledBlurX(scale);
    const double by = scaledBlurY(scale);
    if (m_quality == 0 || (!(bx > kNoBlur) && !(by > kNoBlur))) {
        if (source != dest || from.xmin != to.xmin || from.ymin != to.ymin)
            copyCanvasRect(source, from, dest, render::SPOINT{to.xmin, to.ymin}, true);
        return;
    }
    const int32_t width = widthOf(from);
    const int32_t height = heightOf(from);
    // A source of another format is read through a copy in the destination's format.
    std::unique_ptr<render::Canvas> converted;
    if (source->format() != dest->format()) {
        if (!player)
            return;
        converted.reset(player->createBitmapCanvas(source->view(), width, height, dest->format(),
                                                   SBitmapCore::kScratchCanvas));
        if (!converted)
            return;
        copyCanvasRect(source, from, converted.get(), render::SPOINT{0, 0}, true);
        source = converted.get();
        from = render::SRECT{0, width, 0, height};
    }
    if (!source->hasPixels() || !dest->hasPixels() || !source->lock(&from))
        return;
    if (!dest->lock(&to)) {
        source->unlock(false);
        return;
    }
    if (void* buffer = Gelmo::SizeClassMalloc::allocGlobal(size_t(width) * size_t(height) * 4,
                                                           Gelmo::AllocFlags::CanFail)) {
        int32_t sourceStride = 0;
        int32_t destStride = 0;
        const uint8_t* s = source->rowAddress(from, &sourceStride);
        uint8_t* d = dest->rowAddress(to, &destStride);
        auto* transposed = static_cast<uint8_t*>(buffer);
        const intptr_t column = intptr_t(height) * 4;
        if (blurPasses(s, sourceStride, transposed, column, width, height, effectiveBlur(bx), m_quality))
            blurPasses(transposed, column, d, destStride, height, width, effectiveBlur(by), m_quality);
        Gelmo::SizeClassMalloc::freeGlobal(buffer);
    }
    dest->unlock(true);
    source->unlock(false);
}

bool BlurFilter::blurPasses(const uint8_t* source, intptr_t sourceStep, uint8_t* dest, intptr_t destStep, int32_t n,
                            int32_t rows, double blur, int32_t passes)
{
    return render::blurPassesArgb(source, sourceStep, dest, destStep, n, rows, blur, passes);
}

} // namespace vello
