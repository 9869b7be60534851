// The pixel services of bitmap data (a copy source's view, fills, the clipping of copies)
// and the single-pixel and scroll operations of a bitmap-data bitmap.
#include "player/bitmaps/PixelSource.h"

#include "player/bitmaps/PixelLoops_p.h"
#include "player/bitmaps/SBitmapCore.h"

#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include <algorithm>

namespace vello {

namespace {

// Whether x and y lie inside a width x height bitmap.
bool inside(int32_t x, int32_t y, int32_t width, int32_t height)
{
    return x >= 0 && y >= 0 && x < width && y < height;
}

} // namespace

// ---- PixelSource ----

void PixelSource::initFromCanvas(render::Canvas* canvas)
{
    m_canvas = canvas;
    m_bitmap = nullptr;
    m_width = canvas->width();
    m_height = canvas->height();
    m_format = canvas->format();
}

void PixelSource::initFromBitmap(SBitmapCore* bitmap)
{
    m_canvas = nullptr;
    m_bitmap = bitmap;
    m_width = bitmap->m_width;
    m_height = bitmap->m_height;
    bitmap->lockBits(true);
    switch (bitmap->m_format) {
    case SBitmapCore::kRgb555:
        m_format = render::kFormat555;
        break;
    case SBitmapCore::kArgb32:
        m_format = bitmap->m_hasAlpha ? render::kFormat32Alpha : render::kFormat32;
        break;
    default:
        m_format = 0;
        break;
    }
}

bool PixelSource::hasPixels() const
{
    if (m_canvas)
        return m_canvas->hasPixels();
    return m_bitmap && (m_bitmap->m_external || m_bitmap->m_pixels);
}

bool PixelSource::lock(const render::SRECT& rect)
{
    return m_canvas ? m_canvas->lock(&rect) : m_bitmap != nullptr;
}

void PixelSource::unlock()
{
    if (m_canvas)
        m_canvas->unlock(false);
}

void PixelSource::release()
{
    if (m_bitmap)
        m_bitmap->unlockBits();
}

const uint8_t* PixelSource::rowAddress(const render::SRECT& rect, int32_t* outStride)
{
    if (m_canvas)
        return m_canvas->rowAddress(rect, outStride);
    if (!m_bitmap->m_bits && m_bitmap->m_format != SBitmapCore::kVideo)
        m_bitmap->ensureDecoded();
    *outStride = m_bitmap->m_rowBytes;
    if (!m_bitmap->m_bits)
        return nullptr;
    return m_bitmap->m_bits + intptr_t(m_bitmap->m_rowBytes) * rect.ymin
        + intptr_t(rect.xmin) * (SBitmapCore::bitsPerPixel(m_bitmap->m_format) / 8);
}

// ---- Fills and clipping ----

bool fillCanvasRect(render::Canvas* canvas, const render::SRECT& rect, uint32_t word)
{
    if (!canvas || !canvas->hasPixels() || render::rectIsEmpty(rect))
        return false;
    const render::SRECT area{std::max(rect.xmin, 0), std::min(rect.xmax, canvas->width()), std::max(rect.ymin, 0),
                             std::min(rect.ymax, canvas->height())};
    if (area.xmin >= area.xmax || area.ymin >= area.ymax)
        return false;
    if (render::CanvasGpuTarget* target = canvas->gpuTarget()) {
        target->fillRect(area, word);
        return true;
    }
    if (render::bytesPerPixelOfFormat(canvas->format()) != 4 || !canvas->lock(&area))
        return false;
    int32_t stride = 0;
    uint8_t* row = canvas->rowAddress(area, &stride);
    for (int32_t y = area.ymin; y < area.ymax; ++y, row += stride)
        std::fill_n(reinterpret_cast<uint32_t*>(row), area.xmax - area.xmin, word);
    canvas->unlock(true);
    return true;
}

bool clipCopyRects(int32_t sourceWidth, int32_t sourceHeight, const render::Canvas* destCanvas,
                   render::SRECT& sourceRect, render::SRECT& destRect)
{
    if (!destCanvas || render::rectIsEmpty(sourceRect) || render::rectIsEmpty(destRect))
        return false;
    // Both rectangles have one size, so a side moves the other's by the same amount; in
    // 64 bits, since script may give any 32-bit edges.
    struct Wide {
        int64_t xmin, xmax, ymin, ymax;
    };
    const Wide source{sourceRect.xmin, sourceRect.xmax, sourceRect.ymin, sourceRect.ymax};
    const Wide dest{destRect.xmin, destRect.xmax, destRect.ymin, destRect.ymax};
    const Wide s{std::max<int64_t>(source.xmin, 0), std::min<int64_t>(source.xmax, sourceWidth),
                 std::max<int64_t>(source.ymin, 0), std::min<int64_t>(source.ymax, sourceHeight)};
    if (s.xmin >= s.xmax || s.ymin >= s.ymax)
        return false;
    const Wide moved{dest.xmin + (s.xmin - source.xmin), dest.xmax + (s.xmax - source.xmax),
                     dest.ymin + (s.ymin - source.ymin), dest.ymax + (s.ymax - source.ymax)};
    const Wide d{std::max<int64_t>(moved.xmin, 0), std::min<int64_t>(moved.xmax, destCanvas->width()),
                 std::max<int64_t>(moved.ymin, 0), std::min<int64_t>(moved.ymax, destCanvas->height())};
    if (d.xmin >= d.xmax || d.ymin >= d.ymax)
        return false;
    const Wide back{s.xmin + (d.xmin - moved.xmin), s.xmax + (d.xmax - moved.xmax), s.ymin + (d.ymin - moved.ymin),
                    s.ymax + (d.ymax - moved.ymax)};
    if (back.xmin >= back.xmax || back.ymin >= back.ymax || back.xmax - back.xmin != d.xmax - d.xmin
        || back.ymax - back.ymin != d.ymax - d.ymin)
        return false;
    sourceRect = render::SRECT{int32_t(back.xmin), int32_t(back.xmax), int32_t(back.ymin), int32_t(back.ymax)};
    destRect = render::SRECT{int32_t(d.xmin), int32_t(d.xmax), int32_t(d.ymin), int32_t(d.ymax)};
    return true;
}

render::SRECT rectAtPoint(render::SPOINT point, const render::SRECT& size)
{
    const int64_t width = int64_t(size.xmax) - size.xmin;
    const int64_t height = int64_t(size.ymax) - size.ymin;
    return render::SRECT{point.x, detail::saturate(point.x + width), point.y, detail::saturate(point.y + height)};
}

// ---- Single pixels and the scroll ----

uint32_t SBitmapCore::getPixel32(int32_t x, int32_t y) const
{
    if (!m_topRow || !inside(x, y, m_canvas->width(), m_canvas->height()))
        return 0;
    const uint32_t word = m_topRow[intptr_t(y) * m_rowStride + x];
    return isTransparent() ? render::unpremultiplyArgb(word) : word;
}

void SBitmapCore::setPixel32(int32_t x, int32_t y, uint32_t argb)
{
    if (!m_topRow || !inside(x, y, m_canvas->width(), m_canvas->height()))
        return;
    const uint32_t opaque = argb | 0xff000000u;
    m_topRow[intptr_t(y) * m_rowStride + x] = isTransparent() ? render::scaleArgb(opaque, argb >> 24) : opaque;
    notifyChanged(render::SRECT{x, x + 1, y, y + 1});
}

void SBitmapCore::setPixel(int32_t x, int32_t y, uint32_t rgb)
{
    if (!m_topRow || !inside(x, y, m_canvas->width(), m_canvas->height()))
        return;
    uint32_t& pixel = m_topRow[intptr_t(y) * m_rowStride + x];
    const uint32_t opaque = rgb | 0xff000000u;
    pixel = isTransparent() ? render::scaleArgb(opaque, pixel >> 24) : opaque;
    notifyChanged(render::SRECT{x, x + 1, y, y + 1});
}

void SBitmapCore::scroll(int32_t dx, int32_t dy)
{
    if (m_canvas)
        m_canvas->scroll(dx, dy, m_canvas->height(), m_canvas->width());
}

void copyCanvasRect(render::Canvas* source, const render::SRECT& rect, render::Canvas* dest, render::SPOINT point,
                    bool replace)
{
    PixelSource from;
    from.initFromCanvas(source);
    SBitmapCore::copyPixels(nullptr, from, dest, rect, point, nullptr, nullptr, replace, nullptr);
}

} // namespace vello
