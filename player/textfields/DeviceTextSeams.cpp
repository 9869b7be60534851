#include "player/textfields/DeviceTextSeams.h"

#include "player/display/SObject.h"
#include "player/display/TransformBlock.h"
#include "player/textfields/RichEdit.h"

#include "render/software/Canvas.h"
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

} // namespace

bool DeviceTextSeams::visibleRect(SObject* node, render::SRECT* out)
{
    RichEdit* const field = deviceFontField(node);
    if (!field)
        return false;
    field->updateDeviceMatrix();
    render::matrixTransformRect(field->m_toPixels, field->m_bounds, out);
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
    const TextDrawPass pass{target.canvas, nullptr};
    field->draw(&pass, nullptr, &pixels, nullptr);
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
