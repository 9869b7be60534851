#include "player/textfields/DeviceTextSeams.h"

#include "player/display/SObject.h"
#include "player/display/TransformBlock.h"
#include "player/textfields/RichEdit.h"
#include "player/textfields/TextFieldHost.h"

#include "render/gpu/OpenGLES2Canvas.h"
#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/RRaster.h"

#include <algorithm>

namespace vello {

namespace {

RichEdit* deviceFontField(SObject* node)
{
    EditTextEngine* const engine = node ? node->attr().textEditor.value() : nullptr;
    if (!engine || (engine->m_editFlags & EditTextEngine::kUseOutlines))
        return nullptr;
    return static_cast<RichEdit*>(engine);
}

// Device units a pixel of the node's raster.
int32_t rasterFactor(SObject* node)
{
    render::RRaster* const raster = node->getRaster();
    return raster ? std::max(raster->m_antiAlias, 1) : 1;
}

// The scratch canvas back to the player, on every way out.
class ScratchInUse {
public:
    explicit ScratchInUse(RenderSupport& render)
        : m_render(render)
    {
    }
    ~ScratchInUse() { m_render.releaseTextScratch(); }
    ScratchInUse(const ScratchInUse&) = delete;
    ScratchInUse& operator=(const ScratchInUse&) = delete;

private:
    RenderSupport& m_render;
};

} // namespace

bool DeviceTextSeams::acceptsDirectText(render::Canvas* canvas)
{
    return dynamic_cast<render::OpenGLES2Canvas*>(canvas) != nullptr;
}

bool DeviceTextSeams::visibleRect(SObject* node, render::SRECT* out)
{
    RichEdit* const field = deviceFontField(node);
    if (!field)
        return false;
    field->updateDeviceMatrix();
    render::matrixTransformRect(field->m_toPixels, field->m_bounds, out);
    // The border's right and bottom lines fill the pixels on the bounds' last edges.
    ++out->xmax;
    ++out->ymax;
    render::rectScale(out, rasterFactor(node));
    return true;
}

bool DeviceTextSeams::drawIntoDeviceSurface(SObject* node, const render::SRECT& rect, const render::SPOINT& origin)
{
    RichEdit* const field = deviceFontField(node);
    TextFieldHost* const player = field ? field->player() : nullptr;
    if (!player)
        return false;
    const int32_t factor = rasterFactor(node);
    const render::SRECT pixels{rect.xmin / factor, (rect.xmax + factor - 1) / factor, rect.ymin / factor,
                               (rect.ymax + factor - 1) / factor};
    // Nothing of the field shows: it is done with.
    if (render::rectIsEmpty(pixels) || pixels.xmin >= pixels.xmax || pixels.ymin >= pixels.ymax)
        return true;
    TextScratchDevice* const scratch = player->acquireTextScratch(
        ScratchRect{pixels.xmin, pixels.ymin, pixels.xmax - pixels.xmin, pixels.ymax - pixels.ymin},
        render::kFormat32Alpha);
    if (!scratch || !scratch->canvas)
        return false;
    const ScratchInUse inUse(player->render());
    // The field lays itself out in the frame's pixels; its drawing lands on the target
    // moved by the target's origin.
    field->device().setPassOrigin(origin);
    const TextDrawPass pass{scratch->canvas.get(), nullptr};
    field->draw(&pass, nullptr, &pixels, nullptr);
    field->device().setPassOrigin(render::SPOINT{0, 0});
    return true;
}

bool DeviceTextSeams::drawIntoCanvas(SObject* node, render::RRaster* raster, const TextTarget& target,
                                     const render::SRECT& clip)
{
    RichEdit* const field = deviceFontField(node);
    if (!field || !target.canvas || !target.canvas->graphicsContext())
        return false;
    // What the raster holds lies under the text: it is painted first.
    if (raster && raster->m_canvas == target.canvas)
        raster->beginPaint();
    const int32_t factor = raster ? std::max(raster->m_antiAlias, 1) : 1;
    const render::SRECT pixels{clip.xmin / factor, (clip.xmax + factor - 1) / factor, clip.ymin / factor,
                               (clip.ymax + factor - 1) / factor};
    // The clip is in the frame's pixels; the drawing lands on the target moved by its
    // origin.
    field->device().setPassOrigin(target.origin);
    const TextDrawPass pass{target.canvas, nullptr};
    field->draw(&pass, nullptr, &pixels, nullptr);
    field->device().setPassOrigin(render::SPOINT{0, 0});
    return true;
}

bool DeviceTextSeams::drawOutlines(SObject* node, render::RRaster* raster, const TransformBlock& state,
                                   render::RColor* clip, render::GroupStack* groups)
{
    RichEdit* const field = deviceFontField(node);
    if (!field || !raster)
        return false;
    field->drawThroughTempBitmap(state.colorTransform, groups, node, raster, clip);
    return true;
}

} // namespace vello
