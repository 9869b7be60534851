// The shader filter kernel: the source copied into a scratch canvas with a transparent
// border of one pixel (so that samples beyond the source read transparent black), and
// every band run through interpreter instances of its own, four pixels a step, the last
// step of a row on only the lanes it has left (the lanes beyond it masked from the right).
#include "player/bitmaps/FilterRecordKinds.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/PixelSource.h"
#include "player/bitmaps/SBitmapCore.h"

#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/SSMIR.h"

#include <cstdlib>
#include <memory>

namespace vello {

namespace {

using render::shaders::ShaderImageDescriptor;
using render::shaders::ShaderPixelFormat;

// The lanes of one interpreter step.
constexpr uint32_t kLanes = 4;
// The largest side an image descriptor holds.
constexpr int32_t kMaxSide = 65535;

// Four 8-bit channels at `data`, `stride` bytes from a row to the one below it.
ShaderImageDescriptor describe(uint8_t* data, int32_t width, int32_t height, int32_t stride)
{
    ShaderImageDescriptor image;
    image.width = uint16_t(width);
    image.height = uint16_t(height);
    image.format = ShaderImageDescriptor::packFormat(ShaderPixelFormat::Bgra8, 4, uint32_t(stride));
    image.data = data;
    return image;
}

} // namespace

bool ShaderFilter::apply(BitmapHost* player, render::Canvas* source, const render::SRECT& sourceRect,
                         render::Canvas* dest, const render::SRECT& destRect, const render::SRECT& clip,
                         const FilterScale& scale)
{
    if (!player || !source || !dest)
        return false;
    const int32_t width = source->width() + 2;
    const int32_t height = source->height() + 2;
    std::unique_ptr<render::Canvas> scratch(
        player->createBitmapCanvas(source->view(), width, height, source->format(), SBitmapCore::kScratchCanvas));
    if (!scratch || !scratch->lock(nullptr))
        return false;
    const render::SRECT border[4] = {
        {0, width, 0, 1}, {0, 1, 0, height}, {0, width, height - 1, height}, {width - 1, width, 0, height}};
    for (const render::SRECT& strip : border)
        scratch->clearRect(&strip);
    copyCanvasRect(source, render::SRECT{0, source->width(), 0, source->height()}, scratch.get(), render::SPOINT{1, 1},
                   true);
    if (!dest->lock(&destRect)) {
        scratch->unlock(false);
        return false;
    }
    applyInBands(player, scratch.get(), sourceRect, dest, destRect, clip, scale, nullptr);
    dest->unlock(true);
    scratch->unlock(false);
    return true;
}

bool ShaderFilter::applyBand(BitmapHost*, render::Canvas* source, const render::SRECT& sourceRect,
                             render::Canvas* dest, const render::SRECT& destRect, const render::SRECT&,
                             const FilterScale&, int32_t, const render::SRECT*)
{
    if (!source || !dest)
        return true;
    render::SRECT moved = destRect;
    render::rectOffset(m_leftExtension, m_topExtension, &moved);
    render::SRECT area;
    render::rectIntersect(moved, render::SRECT{0, dest->width(), 0, dest->height()}, &area);
    if (!rectHasArea(area))
        return true;
    // The source pixel of the area's first pixel, in the padded copy.
    const int32_t sourceX = sourceRect.xmin + (area.xmin - moved.xmin) - m_leftExtension + 1;
    const int32_t sourceY = sourceRect.ymin + (area.ymin - moved.ymin) - m_topExtension + 1;

    if (!isFilterFormat(source->format()) || !isFilterFormat(dest->format()) || !m_shaderData
        || m_shaderData->program.empty() || !source->hasPixels() || !dest->hasPixels())
        return true;
    const int32_t width = area.xmax - area.xmin;
    const int32_t height = area.ymax - area.ymin;
    if (width > kMaxSide || source->width() > kMaxSide || source->height() > kMaxSide)
        return true;
    int32_t sourceStride = 0;
    uint8_t* sourceBase =
        source->rowAddress(render::SRECT{0, source->width(), 0, source->height()}, &sourceStride);
    int32_t destStride = 0;
    uint8_t* destBase = dest->rowAddress(area, &destStride);
    // The interpreter steps down its images: a bottom-up copy cannot be described, and a
    // bottom-up destination is written a row at a time.
    if (sourceStride < 0)
        return true;
    const bool bottomUp = destStride < 0;
    const int32_t runRows = bottomUp ? 1 : height;

    render::shaders::ShaderImages images = {};
    images[0] = describe(destBase, width, bottomUp ? 1 : std::min(height, kMaxSide), std::abs(destStride));
    images[1] = describe(sourceBase, source->width(), source->height(), sourceStride);
    render::shaders::SSMIR* instance
        = render::shaders::createShaderInterpreters(m_shaderData->program, &images, false);
    if (!instance)
        return true;
    const uint32_t whole = uint32_t(width) & ~(kLanes - 1);
    const uint32_t rest = uint32_t(width) - whole;
    for (int32_t row = 0; row < height; row += runRows) {
        uint8_t* line = destBase + intptr_t(row) * destStride;
        const float y = float(sourceY + row) + 0.5f;
        if (whole > 0) {
            instance->image(0).data = line;
            instance->setCoordinates(1, 0, 0, 1, -0.5f, -0.5f, float(sourceX) + 0.5f, y);
            render::shaders::ssmirRun(instance, whole, uint32_t(runRows), kLanes);
        }
        if (rest > 0) {
            instance->image(0).data = line + size_t(whole) * 4;
            instance->setCoordinates(1, 0, 0, 1, -0.5f, -0.5f, float(sourceX) + float(whole) + 0.5f, y);
            render::shaders::ssmirRun(instance, rest, uint32_t(runRows), rest);
        }
    }
    render::shaders::destroyShaderInterpreters(instance);
    return true;
}

} // namespace vello
