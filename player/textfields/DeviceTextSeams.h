// How the display list draws the text of device-font fields: straight into the canvas
// being painted, through its platform context (no canvas here is of the kinds that take
// device text as outlines), after the raster has painted what it holds so far (so that
// the text lies over what was drawn before it); a masked, faded or blended field, whose
// device text has no outlines, through its temporary bitmap.
#pragma once

#include "player/display/DisplaySeams.h"

namespace vello {

class DeviceTextSeams final : public ClassicTextSeams {
public:
    // The field's bounds in device pixels.
    bool visibleRect(SObject* node, render::SRECT* out) override;
    // `RichEdit::draw` on the target's canvas inside `clip` (the raster's grid units).
    bool drawIntoCanvas(SObject* node, render::RRaster* raster, const TextTarget& target,
                        const render::SRECT& clip) override;
    // `RichEdit::drawThroughTempBitmap`: the field as a bitmap fill of `raster`.
    bool drawOutlines(SObject* node, render::RRaster* raster, const TransformBlock& state, render::RColor* clip,
                      render::GroupStack* groups) override;
};

} // namespace vello
