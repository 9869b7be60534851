// One glyph of a font the text engine lays out (a DefineFont4 font) added to a node's
// drawing: on the GPU path as an outline-glyph record of the kind-4 glyph colour that
// follows the text colour (made when missing), drawn later from the font's cached
// triangulated shapes; in software as the glyph's outline edges over the text colour.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>

namespace render {
class RColor;
struct REdge;
}

namespace vello {

class DisplayHost;
class DisplayList;
struct SCharacter;

// `matrix` maps the outline at 1,024 pixels an em (in twips, y down) to the device. The
// text colour heads the colour links walked for the kind-4 colour on the GPU path.
void addLayoutGlyph(SCharacter* font, DisplayHost* player, DisplayList* list, render::REdge** edges,
                    render::RColor* textColour, uint16_t glyph, const render::MATRIX& matrix);

} // namespace vello
