// Drawing a device-font field through its temporary canvas: device text can neither fade
// by itself nor follow a mask's shape, so a masked, faded or blended field is drawn whole
// into a canvas of its own, which then reaches the node's raster as a bitmap fill like
// any other shape. The canvas is an item of the player's bitmap cache, kept (and kept
// locked) while the field's size stays the same.
#include "player/textfields/RichEdit.h"

#include "player/bitmaps/BitmapCache.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/textfields/TextFieldHost.h"

#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace vello {

namespace {

// The temporary canvas as the bitmap cache sees it; the canvas owns it. Freeing it
// releases the field's canvas (and so the item).
class RichEditTempBitmapCacheItem final : public BitmapCacheItem, public render::CanvasAttachment {
public:
    RichEditTempBitmapCacheItem(TextFieldHost& player, render::Canvas& canvas, RichEdit& field)
        : BitmapCacheItem(&player.render().bitmapStoreCache(), kTextBitmap)
        , m_player(player)
        , m_canvas(canvas)
        , m_field(field)
    {
    }
    ~RichEditTempBitmapCacheItem() override { removeFromCache(); }

    uint32_t byteSize() const override { return static_cast<uint32_t>(m_canvas.byteSize()); }
    // Never while the player draws: the raster may still paint from the canvas.
    bool canFree() const override { return m_player.render().m_renderDepth == 0; }
    void freeMemory() override { m_field.releaseTempCanvas(); }

private:
    TextFieldHost& m_player;
    render::Canvas& m_canvas;
    RichEdit& m_field;
};

// Restores what the drawing into the canvas moved, on every way out.
struct SavedTextRect {
    render::SRECT& rect;
    const render::SRECT saved;
    ~SavedTextRect() { rect = saved; }
};

} // namespace

void RichEdit::releaseTempCanvas()
{
    if (m_cachedBitmap)
        m_cachedBitmap->attachCanvas(nullptr, 0, 0);
    if (m_tempCanvasLocked && m_tempCanvas)
        m_tempCanvas->unlock(true);
    m_tempCanvasLocked = false;
    m_tempCanvasItem = nullptr;
    delete std::exchange(m_tempCanvas, nullptr);
}

void RichEdit::drawThroughTempBitmap(const render::ColorTransform& colorTransform, render::GroupStack* groups,
                                     SObject* node, render::RRaster* raster, render::RColor* clipPath)
{
    updateDeviceMatrix();
    if (!render::matrixIsPositiveScale(m_toPixels) || !node || !raster || !m_player)
        return;

    // The source: the bounds with their border's last row and column, else the text
    // area; only what lies inside the raster's clip is drawn.
    render::SRECT source = m_textRect;
    if (m_editFlags & kBorderOrBackground) {
        render::matrixTransformRect(m_toPixels, m_bounds, &source);
        ++source.xmax;
        ++source.ymax;
    }
    render::SRECT area;
    render::rectIntersect(source, raster->m_pixelClip, &area);
    const int32_t width = area.xmax - area.xmin;
    const int32_t height = area.ymax - area.ymin;
    if (render::rectIsEmpty(area) || width <= 0 || height <= 0)
        return;

    // Into a raster canvas with a compositing target the field goes through a GPU canvas
    // that the target draws, unless a clip path needs the rasteriser; otherwise through
    // a software canvas drawn as a bitmap fill. The canvas is kept while its size and its
    // kind stay.
    render::Canvas* const rasterCanvas = raster->m_canvas;
    render::CanvasGpuTarget* const rasterTarget = rasterCanvas ? rasterCanvas->gpuTarget() : nullptr;
    const bool throughGpu = rasterTarget && !clipPath;
    if (m_tempCanvas
        && (m_tempCanvas->width() != width || m_tempCanvas->height() != height
            || (m_tempCanvas->gpuTarget() != nullptr) != throughGpu))
        releaseTempCanvas();
    if (!m_tempCanvas) {
        render::Canvas* const made = m_player->createBitmapCanvas(
            rasterCanvas ? rasterCanvas->view() : nullptr, width, height, render::kFormat32Alpha,
            throughGpu ? render::Canvas::kGpuTakesCopies : render::Canvas::kCpuAddressable);
        if (!made)
            return;
        auto item = std::make_unique<RichEditTempBitmapCacheItem>(*m_player, *made, *this);
        item->addToCache();
        m_tempCanvasItem = item.get();
        made->setAttachment(std::move(item));
        m_tempCanvas = made;
    }
    if (!m_tempCanvas->hasPixels()) {
        releaseTempCanvas();
        return;
    }
    m_player->render().bitmapStoreCache().touch(m_tempCanvasItem);

    // The field drawn with the canvas's origin at the area's top left.
    const render::SRECT whole{0, width, 0, height};
    const render::SRECT background{source.xmin - area.xmin, source.xmax - 1 - area.xmin, source.ymin - area.ymin,
                                   source.ymax - 1 - area.ymin};
    {
        SavedTextRect savedTextRect{m_textRect, m_textRect};
        m_textRect = render::SRECT{m_textRect.xmin - area.xmin, m_textRect.xmax - area.xmin,
                                   m_textRect.ymin - area.ymin, m_textRect.ymax - area.ymin};
        m_colorTransform = colorTransform;
        render::CanvasGpuTarget* const target = m_tempCanvas->gpuTarget();
        // The device's text needs the GPU canvas's platform context.
        if (target && !target->deviceTextContext())
            return;
        const ScopedDeviceClip scope(m_tempCanvas, &whole);
        if (target) {
            target->fillRect(whole, 0);
            m_player->pointDisplayAt(*m_tempCanvas, 1, whole);
        } else {
            // A failed lock leaves the canvas for the next frame.
            if (!m_tempCanvasLocked) {
                if (!m_tempCanvas->lock(nullptr))
                    return;
                m_tempCanvasLocked = true;
            }
            m_tempCanvas->clearRect(nullptr);
        }
        const TextDrawPass pass{m_tempCanvas, nullptr};
        draw(&pass, nullptr, nullptr, &background);
    }

    // The raster canvas's target draws the GPU canvas where the area lies, through the
    // node's colour transform.
    if (rasterTarget && m_tempCanvas->gpuTarget()) {
        const int32_t scale = std::max(raster->m_antiAlias, 1);
        m_player->pointDisplayAt(*rasterCanvas, scale, raster->m_gridClip);
        rasterTarget->drawCanvas(whole, area, *m_tempCanvas, colorTransform.flags ? &colorTransform : nullptr);
        return;
    }

    // The canvas as a bitmap fill of the area, through the node's colour transform (the
    // device draws its text and background opaque).
    if (!m_cachedBitmap)
        m_cachedBitmap = new SBitmapCore();
    m_cachedBitmap->attachCanvas(m_tempCanvas, width, height);
    if (m_cachedColor && m_cachedColor->m_raster != raster)
        delete std::exchange(m_cachedColor, nullptr);
    if (m_cachedColor)
        m_cachedColor->releaseCache();
    else
        m_cachedColor = new render::RColor(raster, false);
    render::MATRIX fill;
    render::matrixIdentity(&fill, render::MatrixForm::kFixed);
    fill.tx = -area.xmin * 65536;
    fill.ty = -area.ymin * 65536;
    m_cachedColor->setBitmap(colorTransform, m_cachedBitmap, fill, true, true);
    if (raster->m_canvas)
        m_cachedColor->prepare();

    DisplayList::releaseEdges(nullptr, std::exchange(m_cachedEdge, nullptr));
    const int32_t factor = std::max(raster->m_antiAlias, 1);
    render::MATRIX toGrid;
    render::matrixSetScaleFixed(factor * 65536, factor * 65536, &toGrid);
    DisplayList::addRectEdges(area, toGrid, m_cachedColor, node->getDisplayList(), &m_cachedEdge, node->player(),
                              m_cachedBitmap);
    if (m_cachedEdge)
        raster->addShape(m_cachedEdge, m_cachedColor, clipPath, groups);
}

} // namespace vello
