// The displacement map kernel: the map's largest displacements, the bounds they grow in
// colour mode, the run (the map at display scale, a scratch copy when one canvas is
// both sides) and the band, which displaces every pixel by two channels of the map and
// samples the source bilinearly under the edge mode. A pixel whose map lookup falls
// outside the map is not displaced: the mode's edge rule alone decides it, so inside the
// source it is copied unchanged and outside it (colour mode's growth) it takes the colour.
#include "player/bitmaps/FilterRecordKinds.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/PixelLoops_p.h"
#include "player/bitmaps/PixelSource.h"
#include "player/bitmaps/SBitmapCore.h"

#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/PixelSpans.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace vello {

namespace {

// The newest movies' rule for a run without a player.
constexpr int kNewestVersion = 10;

// A scale in 8.8 fixed point, saturated so that a product with a channel offset stays in
// 32 bits.
int32_t fixedScale(double scale)
{
    const double fixed = scale * 256.0;
    if (!(fixed == fixed))
        return 0;
    return int32_t(std::clamp(fixed, -16777216.0, 16777216.0));
}

int32_t growthOf(float scale, double displayScale, int32_t maxOffset)
{
    const double growth = double(scale) * displayScale * double(maxOffset) / 256.0;
    return std::isfinite(growth) ? int32_t(std::clamp(growth, -1e6, 1e6)) : 0;
}

// Two channels at a time in 16-bit lanes.
uint32_t blend(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t fx, uint32_t fy)
{
    const uint32_t w00 = (256 - fx) * (256 - fy) >> 8;
    const uint32_t w10 = (fx * (256 - fy) + 255) >> 8;
    const uint32_t w01 = (fy * (256 - fx) + 255) >> 8;
    const uint32_t w11 = fx * fy >> 8;
    const auto lanes = [&](uint32_t mask, uint32_t shift) {
        return ((p00 >> shift & mask) * w00 + (p10 >> shift & mask) * w10 + (p01 >> shift & mask) * w01
                + (p11 >> shift & mask) * w11)
            >> 8;
    };
    return (lanes(0x00ff00ffu, 0) & 0x00ff00ffu) | (lanes(0x00ff00ffu, 8) & 0x00ff00ffu) << 8;
}

} // namespace

void DisplacementMapFilter::prepare() const
{
    m_maxOffsetX = 0;
    m_maxOffsetY = 0;
    m_prepared = true;
    render::Canvas* map = m_mapBitmap ? m_mapBitmap->m_canvas.get() : nullptr;
    if (!map || !map->hasPixels() || !isFilterFormat(map->format()) || !map->lock(nullptr))
        return;
    const int32_t shiftX = detail::channelShiftOf(m_componentX);
    const int32_t shiftY = detail::channelShiftOf(m_componentY);
    const bool premultiplied = map->format() == render::kFormat32Alpha;
    int32_t stride = 0;
    const uint8_t* row = map->rowAddress(render::SRECT{0, map->width(), 0, map->height()}, &stride);
    for (int32_t y = 0; y < map->height(); ++y, row += stride) {
        const auto* words = reinterpret_cast<const uint32_t*>(row);
        for (int32_t x = 0; x < map->width(); ++x) {
            const uint32_t p = premultiplied ? render::unpremultiplyArgb(words[x]) : words[x];
            if (shiftX >= 0)
                m_maxOffsetX = std::max(m_maxOffsetX, std::abs(int32_t(p >> shiftX & 0xff) - 128));
            if (shiftY >= 0)
                m_maxOffsetY = std::max(m_maxOffsetY, std::abs(int32_t(p >> shiftY & 0xff) - 128));
        }
    }
    map->unlock(false);
}

void DisplacementMapFilter::computeBounds(const render::SRECT& sourceBounds, const render::SRECT& input,
                                          render::SRECT* output, int32_t unit, const FilterScale& scale) const
{
    *output = input;
    if (m_mode != kModeColor && rectsEqual(input, sourceBounds))
        return;
    if (render::rectIsEmpty(input))
        return;
    if (!m_prepared)
        prepare();
    const int32_t gx = unit * std::abs(growthOf(m_scaleX, scale.x, m_maxOffsetX));
    const int32_t gy = unit * std::abs(growthOf(m_scaleY, scale.y, m_maxOffsetY));
    *output = render::SRECT{input.xmin - gx, input.xmax + gx, input.ymin - gy, input.ymax + gy};
    if (m_mode != kModeColor)
        render::rectIntersect(*output, sourceBounds, output);
}

bool DisplacementMapFilter::apply(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                                  render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                                  const FilterScale& scale)
{
    if (!source || !dest || !isFilterFormat(source->format()) || !isFilterFormat(dest->format()))
        return false;
    // The map at display scale: a copy of its own size per scaled size.
    render::Canvas* map = nullptr;
    if (m_mapBitmap) {
        m_mapBitmap->flushPending();
        map = m_mapBitmap->m_canvas.get();
        const int32_t width = int32_t(double(m_mapBitmap->width()) * scale.x + 0.99);
        const int32_t height = int32_t(double(m_mapBitmap->height()) * scale.y + 0.99);
        if (map && (width != m_mapBitmap->width() || height != m_mapBitmap->height())) {
            m_mapBitmap->makeScaledCopy(width, height, false, 4);
            map = m_mapBitmap->m_scaledCopy.get();
        }
    }
    const uint32_t alpha = m_color >> 24;
    m_premultipliedColor = alpha == 255 ? m_color : render::scaleArgb(m_color | 0xff000000u, alpha);

    // Destination-canvas pixels: the destination moved by the growth to the left and top.
    render::SRECT bounds;
    computeBounds(sourceRect, sourceRect, &bounds, 1, scale);
    const int32_t dx = sourceRect.xmin - bounds.xmin;
    const int32_t dy = sourceRect.ymin - bounds.ymin;
    render::SRECT moved = destRect;
    render::rectOffset(dx, dy, &moved);
    render::SRECT to;
    render::rectIntersect(moved, render::SRECT{0, dest->width(), 0, dest->height()}, &to);
    if (!rectHasArea(to))
        return true;
    render::SRECT from = to;
    render::rectOffset(-dx, -dy, &from);

    const int version = player ? player->version().currentSwfVersion() : kNewestVersion;
    std::unique_ptr<render::Canvas> scratch;
    if (version >= 9 && source == dest) {
        if (!player)
            return false;
        scratch.reset(player->createBitmapCanvas(source->view(), source->width(), source->height(), source->format(),
                                                 SBitmapCore::kScratchCanvas));
        if (!scratch)
            return false;
        copyCanvasRect(source, render::SRECT{0, source->width(), 0, source->height()}, scratch.get(),
                       render::SPOINT{0, 0}, true);
        source = scratch.get();
    }
    // The map's pixels beside the source rectangle, row for row: the map's top-left
    // corner sits at the map point, at display scale.
    render::SRECT mapRect = from;
    if (map && map->hasPixels() && isFilterFormat(map->format()))
        render::rectOffset(-int32_t(double(m_mapPointX) * scale.x), -int32_t(double(m_mapPointY) * scale.y), &mapRect);
    else
        map = nullptr;

    if (!source->lock(nullptr))
        return false;
    if (!dest->lock(&to)) {
        source->unlock(false);
        return false;
    }
    if (map && !map->lock(nullptr)) {
        dest->unlock(false);
        source->unlock(false);
        return false;
    }
    m_bandMap = map;
    applyInBands(player, source, from, dest, to, clip, scale, &mapRect, true);
    m_bandMap = nullptr;
    if (map)
        map->unlock(false);
    dest->unlock(true);
    source->unlock(false);
    return true;
}

bool DisplacementMapFilter::applyBand(BitmapHost*, render::Canvas* source, const render::SRECT& sourceRect,
                                      render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                                      const FilterScale& scale, int32_t, const render::SRECT* extra)
{
    if (!source || !dest || !rectHasArea(destRect) || !source->hasPixels() || !dest->hasPixels())
        return true;
    const int32_t width = std::min(clip.xmax - clip.xmin, source->width());
    const int32_t height = std::min(clip.ymax - clip.ymin, source->height());
    if (width <= 0 || height <= 0)
        return true;
    render::Canvas* map = extra ? m_bandMap : nullptr;
    int32_t mapStride = 0;
    const uint8_t* mapBase
        = map ? map->rowAddress(render::SRECT{0, map->width(), 0, map->height()}, &mapStride) : nullptr;
    const bool premultipliedMap = map && map->format() == render::kFormat32Alpha;
    const int32_t shiftX = detail::channelShiftOf(m_componentX);
    const int32_t shiftY = detail::channelShiftOf(m_componentY);
    const int32_t scaleX = fixedScale(double(m_scaleX) * scale.x);
    const int32_t scaleY = fixedScale(double(m_scaleY) * scale.y);

    int32_t sourceStride = 0;
    const uint8_t* sourceBase = source->rowAddress(render::SRECT{0, width, 0, height}, &sourceStride);
    const auto sourceAt = [&](int32_t x, int32_t y) {
        return reinterpret_cast<const uint32_t*>(sourceBase + intptr_t(y) * sourceStride)[x];
    };
    const auto wrap = [](int32_t value, int32_t size) {
        const int32_t r = value % size;
        return r < 0 ? r + size : r;
    };
    const auto fetch = [&](int32_t x, int32_t y) -> uint32_t {
        switch (m_mode) {
        case kModeColor:
            return x < 0 || x >= width || y < 0 || y >= height ? m_premultipliedColor : sourceAt(x, y);
        case kModeClamp:
        case kModeIgnore:
            return sourceAt(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
        default:
            return sourceAt(wrap(x, width), wrap(y, height));
        }
    };

    int32_t destStride = 0;
    uint8_t* d = dest->rowAddress(destRect, &destStride);
    const int32_t columns = destRect.xmax - destRect.xmin;
    const int32_t rows = destRect.ymax - destRect.ymin;
    for (int32_t n = 0; n < rows; ++n, d += destStride) {
        auto* out = reinterpret_cast<uint32_t*>(d);
        const int32_t baseY = sourceRect.ymin + n;
        const int32_t mapY = mapBase ? extra->ymin + n : -1;
        const bool mapRow = mapBase && mapY >= 0 && mapY < map->height();
        const auto* mapWords
            = mapRow ? reinterpret_cast<const uint32_t*>(mapBase + intptr_t(mapY) * mapStride) : nullptr;
        for (int32_t i = 0; i < columns; ++i) {
            const int32_t baseX = sourceRect.xmin + i;
            int32_t tx = 0;
            int32_t ty = 0;
            const int32_t mapX = mapWords ? extra->xmin + i : -1;
            if (mapWords && mapX >= 0 && mapX < map->width()) {
                const uint32_t p = premultipliedMap ? render::unpremultiplyArgb(mapWords[mapX]) : mapWords[mapX];
                if (shiftX >= 0)
                    tx = scaleX * (int32_t(p >> shiftX & 0xff) - 128);
                if (shiftY >= 0)
                    ty = scaleY * (int32_t(p >> shiftY & 0xff) - 128);
            }
            int32_t x = baseX + (tx >> 16);
            int32_t y = baseY + (ty >> 16);
            if (m_mode == kModeIgnore) {
                if (x < 0 || x >= width)
                    x = baseX;
                if (y < 0 || y >= height)
                    y = baseY;
            }
            const uint32_t fx = uint32_t(tx >> 8) & 0xff;
            const uint32_t fy = uint32_t(ty >> 8) & 0xff;
            const uint32_t first = fetch(x, y);
            out[i] = fx == 0 && fy == 0 ? first : blend(first, fetch(x + 1, y), fetch(x, y + 1), fetch(x + 1, y + 1), fx, fy);
        }
    }
    return true;
}

} // namespace vello
