// How the display list draws the text of device-font fields: straight into the canvas
// being painted, through its platform context, after the raster has painted what it
// holds so far (so that the text lies over what was drawn before it); a masked, faded or
// blended field, whose device text has no outlines, through its temporary bitmap. The
// GPU's canvases take no device text of their own: on the GPU path the field draws over
// the player's text scratch canvas, each run rasterised on it once and drawn as a text
// image through the render interface (`TextImageCache`), the field's fills, lines and
// clips through the render interface too.
#pragma once

#include "player/display/DisplaySeams.h"

namespace vello {

class DeviceTextSeams final : public ClassicTextSeams {
public:
    // The canvases with a GL side.
    bool acceptsDirectText(render::Canvas* canvas) override;
    // The field's bounds with the pixel row and column its border's right and bottom
    // lines fill, in device units (pixels times the node's raster factor).
    bool visibleRect(SObject* node, render::SRECT* out) override;
    // `RichEdit::draw` over the player's text scratch canvas for `rect` (device units),
    // the text scratch in use meanwhile; false when the player has none to give.
    bool drawIntoDeviceSurface(SObject* node, const render::SRECT& rect, const render::SPOINT& origin) override;
    // `RichEdit::draw` on the target's canvas inside `clip` (the raster's grid units).
    bool drawIntoCanvas(SObject* node, render::RRaster* raster, const TextTarget& target,
                        const render::SRECT& clip) override;
    // `RichEdit::drawThroughTempBitmap`: the field as a bitmap fill of `raster`.
    bool drawOutlines(SObject* node, render::RRaster* raster, const TransformBlock& state, render::RColor* clip,
                      render::GroupStack* groups) override;
};

} // namespace vello
