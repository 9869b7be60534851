// The convolution kernel: the run (its scratch copy when one canvas is both source and
// destination, the plain copy of a matrix without entries) and the band, which reads its
// source area once into straight float channels with the edge rule applied and sums the
// matrix over them.
#include "player/bitmaps/FilterRecordKinds.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/PixelSource.h"
#include "player/bitmaps/SBitmapCore.h"

#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include "memory/SizeClassMalloc.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace vello {

namespace {

// One channel of the result: the bias less a little under a half, plus the scaled sum,
// rounded to nearest in single precision and clamped.
uint32_t convolvedChannel(float bias, float factor, float sum)
{
    const float value = std::nearbyint(bias - 0.499f + factor * sum);
    return value >= 255.0f ? 255u : value > 0.0f ? uint32_t(value) : 0u;
}

struct FloatPixel {
    float r, g, b, a;
};

FloatPixel floatPixel(uint32_t straight)
{
    return FloatPixel{float(straight >> 16 & 0xff), float(straight >> 8 & 0xff), float(straight & 0xff),
                      float(straight >> 24)};
}

} // namespace

bool ConvolutionFilter::apply(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                              render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                              const FilterScale& scale)
{
    if (!source || !dest || !isFilterFormat(source->format()) || !isFilterFormat(dest->format()))
        return false;
    // Within one canvas the band would read pixels it has already written.
    std::unique_ptr<render::Canvas> scratch;
    if (source == dest) {
        const int32_t width = clip.xmax - clip.xmin;
        const int32_t height = clip.ymax - clip.ymin;
        if (!player || width <= 0 || height <= 0)
            return false;
        scratch.reset(player->createBitmapCanvas(source->view(), width, height, source->format(),
                                                 SBitmapCore::kScratchCanvas));
        if (!scratch)
            return false;
        copyCanvasRect(source, render::SRECT{0, width, 0, height}, scratch.get(), render::SPOINT{0, 0}, true);
        source = scratch.get();
    }
    const int32_t hx = m_matrixX >> 1;
    const int32_t hy = m_matrixY >> 1;
    render::SRECT moved = destRect;
    render::rectOffset(hx, hy, &moved);
    render::SRECT to;
    render::rectIntersect(moved, render::SRECT{0, dest->width(), 0, dest->height()}, &to);
    if (!rectHasArea(to))
        return true;
    // The source side loses what the destination lost on each edge.
    render::SRECT from{sourceRect.xmin + (to.xmin - moved.xmin), sourceRect.xmin + (to.xmax - moved.xmin),
                       sourceRect.ymin + (to.ymin - moved.ymin), sourceRect.ymin + (to.ymax - moved.ymin)};
    if (m_matrixX == 0 || m_matrixY == 0 || m_matrixCount < m_matrixX * m_matrixY) {
        render::SRECT copyFrom = from;
        render::SRECT copyTo = to;
        if (clipCopyRects(source->width(), source->height(), dest, copyFrom, copyTo))
            copyCanvasRect(source, copyFrom, dest, render::SPOINT{copyTo.xmin, copyTo.ymin}, true);
        return true;
    }
    render::rectOffset(-hx, -hy, &from);
    // Reads may reach anywhere within the clip's size: the whole source stays locked.
    if (!source->lock(nullptr))
        return false;
    if (!dest->lock(&to)) {
        source->unlock(false);
        return false;
    }
    applyInBands(player, source, from, dest, to, clip, scale, nullptr);
    dest->unlock(true);
    source->unlock(false);
    return true;
}

bool ConvolutionFilter::applyBand(BitmapHost*, render::Canvas* source, const render::SRECT& sourceRect,
                                  render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                                  const FilterScale&, int32_t, const render::SRECT*)
{
    if (!source || !dest || !rectHasArea(destRect) || !isFilterFormat(source->format())
        || !isFilterFormat(dest->format()) || !source->hasPixels() || !dest->hasPixels())
        return true;
    if (m_matrixX <= 0 || m_matrixY <= 0 || m_matrixCount < m_matrixX * m_matrixY)
        return true;
    // Reads stay within the clip's size and the source canvas.
    const int32_t readWidth = std::min(clip.xmax - clip.xmin, source->width());
    const int32_t readHeight = std::min(clip.ymax - clip.ymin, source->height());
    const int32_t width = destRect.xmax - destRect.xmin;
    const int32_t height = destRect.ymax - destRect.ymin;
    const int32_t paddedWidth = width + m_matrixX - 1;
    const int32_t paddedHeight = height + m_matrixY - 1;
    const int32_t left = sourceRect.xmin - m_matrixX / 2;
    const int32_t top = sourceRect.ymin - m_matrixY / 2;

    // The band's source area, straight, with the edge rule applied.
    const size_t cells = size_t(paddedWidth) * size_t(paddedHeight);
    auto* area = static_cast<FloatPixel*>(
        Gelmo::SizeClassMalloc::allocGlobal(cells * sizeof(FloatPixel), Gelmo::AllocFlags::CanFail));
    if (!area)
        return false;
    const bool premultipliedSource = source->format() == render::kFormat32Alpha;
    const bool readable = readWidth > 0 && readHeight > 0;
    const FloatPixel outside = floatPixel(m_color);
    int32_t stride = 0;
    const uint8_t* base = readable ? source->rowAddress(render::SRECT{0, readWidth, 0, readHeight}, &stride) : nullptr;
    for (int32_t row = 0; row < paddedHeight; ++row) {
        int32_t y = top + row;
        const bool rowInside = readable && y >= 0 && y < readHeight;
        if (m_clamp && readable)
            y = std::clamp(y, 0, readHeight - 1);
        FloatPixel* cell = area + size_t(row) * size_t(paddedWidth);
        const bool rowRead = readable && (rowInside || m_clamp);
        const auto* words = rowRead ? reinterpret_cast<const uint32_t*>(base + intptr_t(y) * stride) : nullptr;
        for (int32_t column = 0; column < paddedWidth; ++column) {
            int32_t x = left + column;
            if (!rowRead || (!m_clamp && (x < 0 || x >= readWidth))) {
                cell[column] = outside;
                continue;
            }
            x = std::clamp(x, 0, readWidth - 1);
            cell[column] = floatPixel(premultipliedSource ? render::unpremultiplyArgb(words[x]) : words[x]);
        }
    }

    const float factor = m_divisor == 0.0f ? 1.0f : 1.0f / m_divisor;
    const bool premultiplied = dest->format() == render::kFormat32Alpha;
    int32_t destStride = 0;
    uint8_t* d = dest->rowAddress(destRect, &destStride);
    const float* matrix = m_matrix.get();
    for (int32_t i = 0; i < height; ++i, d += destStride) {
        auto* out = reinterpret_cast<uint32_t*>(d);
        for (int32_t j = 0; j < width; ++j) {
            float r = 0.0f;
            float g = 0.0f;
            float b = 0.0f;
            float a = 0.0f;
            for (int32_t mr = 0; mr < m_matrixY; ++mr) {
                const FloatPixel* line = area + size_t(i + mr) * size_t(paddedWidth) + size_t(j);
                const float* weights = matrix + size_t(mr) * size_t(m_matrixX);
                for (int32_t mc = 0; mc < m_matrixX; ++mc) {
                    const float w = weights[mc];
                    if (w == 0.0f)
                        continue;
                    r += w * line[mc].r;
                    g += w * line[mc].g;
                    b += w * line[mc].b;
                    a += w * line[mc].a;
                }
            }
            const uint32_t colour = convolvedChannel(m_bias, factor, r) << 16
                | convolvedChannel(m_bias, factor, g) << 8 | convolvedChannel(m_bias, factor, b);
            if (!premultiplied) {
                out[j] = 0xff000000u | colour;
                continue;
            }
            uint32_t alpha = 0;
            if (m_preserveAlpha) {
                const FloatPixel& centre
                    = area[size_t(i + m_matrixY / 2) * size_t(paddedWidth) + size_t(j + m_matrixX / 2)];
                alpha = uint32_t(centre.a);
            } else {
                alpha = convolvedChannel(m_bias, factor, a);
            }
            const uint32_t opaque = 0xff000000u | colour;
            out[j] = alpha == 255 ? opaque : render::scaleArgb(opaque, alpha);
        }
    }
    Gelmo::SizeClassMalloc::freeGlobal(area);
    return true;
}

} // namespace vello
