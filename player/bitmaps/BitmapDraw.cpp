// Drawing one bitmap into another's canvas, bitmap data that shows a library bitmap's
// pixels until it needs its own, and the scaled copy of a bitmap at display size.
//
// An untransformed draw of the whole source is a blended copy; every other draw fills
// the source's transformed rectangle with the source as a clipped bitmap fill through
// the software rasteriser, whose matrix maps raster units back into source pixels.
#include "player/bitmaps/SBitmapCore.h"

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/PixelSource.h"
#include "player/bitmaps/RenderSupport.h"

#include "player/core/HashTable.h"
#include "player/core/SCharacter.h"
#include "render/software/Canvas.h"
#include "render/software/Curve.h"
#include "render/software/EdgeBuilder.h"
#include "render/software/FillMatrix.h"
#include "render/software/PixelFormats.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include <algorithm>
#include <cstdint>

namespace vello {

namespace {

constexpr int32_t kTwipsPerPixel = 20;

// A canvas shown as a bitmap for one draw; detached before it goes, so that the canvas
// stays whole.
struct CanvasBitmap {
    explicit CanvasBitmap(render::Canvas* canvas) { core.attachCanvas(canvas, canvas->width(), canvas->height()); }
    ~CanvasBitmap() { core.attachCanvas(nullptr, 0, 0); }
    SBitmapCore core;
};

} // namespace

void BitmapDrawRecord::toRasterUnits(int32_t rasterScale)
{
    const double unit = double(rasterScale) / kTwipsPerPixel;
    render::matrixSetABCD(&matrix, render::matrixGetA(matrix) * unit, render::matrixGetB(matrix) * unit,
                          render::matrixGetC(matrix) * unit, render::matrixGetD(matrix) * unit,
                          int32_t(int64_t(matrix.tx) * rasterScale / kTwipsPerPixel),
                          int32_t(int64_t(matrix.ty) * rasterScale / kTwipsPerPixel));
}

render::SRECT BitmapDrawRecord::pixelsOf(const render::SRECT& rasterRect, int32_t rasterScale)
{
    if (render::rectIsEmpty(rasterRect))
        return rasterRect;
    const int32_t shift = rasterScale >= 4 ? 2 : rasterScale >= 2 ? 1 : 0;
    const int64_t round = (int64_t(1) << shift) - 1;
    return render::SRECT{rasterRect.xmin >> shift, int32_t((rasterRect.xmax + round) >> shift),
                         rasterRect.ymin >> shift, int32_t((rasterRect.ymax + round) >> shift)};
}

void SBitmapCore::drawBitmapData(SBitmapCore* dest, SBitmapCore* source, BitmapDrawRecord& record,
                                 const render::SRECT& clipRect, bool smoothing, int32_t rasterScale)
{
    if (!dest->m_canvas || !source->hasContent())
        return;
    // The changed area: the source's rectangle in raster units, then in whole pixels.
    BitmapDrawRecord toRaster = record;
    toRaster.toRasterUnits(rasterScale);
    const render::SRECT twips{0, source->bitmapDataWidth() * kTwipsPerPixel, 0,
                              source->bitmapDataHeight() * kTwipsPerPixel};
    render::SRECT covered;
    render::matrixTransformRect(toRaster.matrix, twips, &covered);
    render::SRECT changed;
    render::rectIntersect(BitmapDrawRecord::pixelsOf(covered, rasterScale), clipRect, &changed);

    if (source->m_sharing && source->m_sharing->source) {
        SBitmapCore* const library = source->m_sharing->source;
        if (library->m_cacheItem && dest->m_player)
            dest->m_player->render().bitmapStoreCache().touch(library->m_cacheItem.get());
        drawBitmap(dest, dest->m_canvas.get(), library, record, clipRect, smoothing, rasterScale);
    } else {
        CanvasBitmap wrapper(source->m_canvas.get());
        drawBitmap(dest, dest->m_canvas.get(), &wrapper.core, record, clipRect, smoothing, rasterScale);
    }
    dest->notifyChanged(changed);
}

void SBitmapCore::drawBitmap(SBitmapCore* dest, render::Canvas* destCanvas, SBitmapCore* source,
                             BitmapDrawRecord& record, const render::SRECT& clipRect, bool smoothing,
                             int32_t rasterScale)
{
    BitmapHost* const player = dest->m_player;
    if (!player || !destCanvas || !source)
        return;
    const render::SRECT whole{0, source->m_width, 0, source->m_height};
    const bool plain = !record.blend || record.blendMode == 1;
    if (source->m_format > kIndexed8 && render::matrixIsIdentity(record.matrix) && record.colorTransform.flags == 0
        && plain && clipRect.xmin == whole.xmin && clipRect.xmax == whole.xmax && clipRect.ymin == whole.ymin
        && clipRect.ymax == whole.ymax) {
        PixelSource from;
        from.initFromBitmap(source);
        copyPixels(player, from, destCanvas, whole, render::SPOINT{0, 0}, nullptr, nullptr, false, nullptr);
        from.release();
        return;
    }

    record.toRasterUnits(rasterScale);
    const bool floatMatrices = player->version().swf8Features();
    const int32_t swfVersion = player->version().currentSwfVersion();
    render::RRaster raster(&player->render().rasterPools(), -1, player->workerPool());
    raster.setCanvas(destCanvas, &clipRect, rasterScale, swfVersion, floatMatrices);
    raster.resetBuckets();
    // The destination keeps what it shows: the source goes over it.
    raster.m_canvasHasContent = true;

    // The source's rectangle, its corners through the matrix, as four straight edges.
    render::EdgePool edgePool;
    render::REdge* edges = nullptr;
    render::RColor fill(&raster, false);
    const render::EdgeTargetSettings target{rasterScale, false};
    render::EdgeBuilder builder;
    builder.init(swfVersion, &edgePool, &target, &edges);
    builder.setFill(&fill, nullptr, 1);
    render::SPOINT corners[4];
    for (int32_t k = 0; k < 4; ++k) {
        render::SPOINT corner;
        render::rectGetCorner(render::SRECT{0, whole.xmax * kTwipsPerPixel, 0, whole.ymax * kTwipsPerPixel}, k,
                              &corner);
        render::matrixTransformPoint(record.matrix, corner, &corners[k]);
    }
    for (int32_t k = 0; k < 4; ++k) {
        render::CURVE side;
        render::curveSetLine(&side, corners[k], corners[(k + 1) % 4]);
        builder.addCurve(side);
    }

    // Raster units back to source pixels: a pixel is 20 twips of the source.
    render::MATRIX pixelsToTwips;
    render::matrixSetScaleFixed(kTwipsPerPixel << 16, kTwipsPerPixel << 16, &pixelsToTwips);
    render::MATRIX inverse;
    render::computeFillMatrix(record.matrix, pixelsToTwips, rasterScale, &inverse,
                              render::matrixFormFor(floatMatrices));
    fill.setBitmap(record.colorTransform, source, inverse, true, smoothing);
    fill.prepare();

    render::GroupStack groups;
    if (!plain) {
        groups.count = 1;
        groups.levels[0].blendMode = record.blendMode;
    }
    raster.addShape(edges, &fill, nullptr, plain ? nullptr : &groups);
    if (destCanvas->compositingInterface())
        raster.flush();
    else
        raster.beginPaint();
    fill.releaseCache();
    fill.freeKindData();
}

// ---- Library pixels ----

void SBitmapCore::initForBitmapDataEntry(SBitmapCore* bitmap, BitmapHost* player, SCharacter* character)
{
    bitmap->initForBitmapData(player, character);
}

void SBitmapCore::initForBitmapData(BitmapHost* player, SCharacter* character)
{
    init();
    initBitmapDataFields(player, 1);
    if (!character || character->type != CharacterType::Bitmap || !character->area.bitmap.core)
        return;
    SBitmapCore* const library = character->area.bitmap.core;
    // Its size and format, so that the new bitmap reports them before it has pixels.
    library->prepareForDrawing(player);
    if (!library->m_sharedSource)
        library->m_sharedSource = new SharedSource{library, 1};
    ++library->m_sharedSource->count;
    m_sharing = library->m_sharedSource;
    library->addSharer();
}

void SBitmapCore::flushPending()
{
    if (!m_sharing)
        return;
    if (SBitmapCore* const library = m_sharing->source) {
        if (!library->m_external && !library->m_pixels)
            library->decode(m_player, nullptr, false);
        takeOwnPixels(library);
    }
    releaseShared(true);
    notifyChanged(render::SRECT{0, bitmapDataWidth(), 0, bitmapDataHeight()});
    if (!m_users || !m_player)
        return;
    m_users->forEach(
        [](HashTable::Word value, void* data) {
            static_cast<BitmapHost*>(data)->markBitmapUserChanged(reinterpret_cast<SObject*>(value), false);
        },
        m_player);
}

void SBitmapCore::takeOwnPixels(SBitmapCore* source)
{
    if (!source->m_external && !source->m_pixels)
        return;
    const int32_t width = source->m_width;
    const int32_t height = source->m_height;
    if (width > 0 && height > 0 && m_player) {
        m_canvas.reset(m_player->createBitmapCanvas(nullptr, width, height,
                                                    source->m_hasAlpha ? render::kFormat32Alpha : render::kFormat32,
                                                    kBitmapDataCanvas));
        updateMemoryCharge();
    }
    if (!m_canvas || !m_canvas->hasPixels()) {
        m_canvas.reset();
        updateMemoryCharge();
        return;
    }
    adoptCanvas(BitmapCacheItem::kLibraryCopy);
    const render::SRECT whole{0, width, 0, height};
    fillCanvasRect(m_canvas.get(), whole, 0);
    BitmapDrawRecord identity;
    drawBitmap(this, m_canvas.get(), source, identity, whole, false, m_player->mainRasterScale());
    if (!source->m_hasAlpha) {
        for (int32_t y = 0; y < height; ++y) {
            uint32_t* const row = m_topRow + intptr_t(y) * m_rowStride;
            for (int32_t x = 0; x < width; ++x)
                row[x] |= 0xff000000u;
        }
    }
    attachCanvas(m_canvas.get(), width, height);
}

// ---- The scaled copy ----

void SBitmapCore::makeScaledCopy(int32_t width, int32_t height, bool smoothing, int32_t rasterScale)
{
    const bool sameSize = m_scaledCopy && m_scaledCopy->width() == width && m_scaledCopy->height() == height;
    if (sameSize && m_scaledCopyValid)
        return;
    if (!sameSize) {
        m_scaledCopy.reset();
        m_scaledCopyValid = false;
        flushPending();
        if (!m_canvas || width <= 0 || height <= 0)
            return;
        m_scaledCopy.reset(m_player->createBitmapCanvas(m_canvas->view(), width, height, m_canvas->format(),
                                                        kScratchCanvas));
        updateMemoryCharge();
        if (!m_scaledCopy || !m_scaledCopy->hasPixels()) {
            m_scaledCopy.reset();
            updateMemoryCharge();
            return;
        }
        m_scaledCopy->lock(nullptr);
        BitmapCacheCounterItem::attachToCanvas(m_player, m_scaledCopy.get(), BitmapCacheItem::kScaledCopy);
    }
    if (!m_canvas)
        return;
    // One more than the size, so that the last row and column reach the copy's edge.
    BitmapDrawRecord scale;
    render::matrixSetScaleFloat(float(width + 1) / float(m_canvas->width()), float(height + 1) / float(m_canvas->height()),
                                &scale.matrix);
    CanvasBitmap wrapper(m_canvas.get());
    drawBitmap(this, m_scaledCopy.get(), &wrapper.core, scale, render::SRECT{0, width, 0, height}, smoothing,
               rasterScale);
    m_scaledCopyValid = true;
}

} // namespace vello
