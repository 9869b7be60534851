#include "player/display/LayoutGlyph.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "render/software/EdgeBuilder.h"
#include "render/software/GlyphSpans.h"
#include "render/software/RColor.h"

#include <algorithm>

namespace vello {

namespace {

// The fill rule that fills colour 0 by non-zero winding: a glyph's contours overlap.
constexpr uint8_t kNonZeroWinding = 2;
constexpr int32_t kOutlineScale = 1024 << 16;

// The text colour as 0xAARRGGBB, straight: a translucent text colour holds its channels
// premultiplied, and the GPU fill premultiplies what it is given.
uint32_t straightColour(const render::RColor& colour)
{
    const render::RPixel& p = colour.m_colour;
    const uint32_t a = p.a;
    const auto channel = [a](uint32_t c) {
        if (a == 255)
            return c;
        return a == 0 ? 0u : std::min<uint32_t>(255, (c * 256 + a) / (a + 1));
    };
    return a << 24 | channel(p.r) << 16 | channel(p.g) << 8 | channel(p.b);
}

} // namespace

void addLayoutGlyph(SCharacter* font, DisplayHost* player, DisplayList* list, render::REdge** edges,
                    render::RColor* textColour, uint16_t glyph, const render::MATRIX& matrix)
{
    if (!font || !textColour)
        return;
    if (list && list->renderInterface()) {
        render::RColor* last = textColour;
        render::RColor* glyphs = nullptr;
        for (render::RColor* at = textColour; at; at = at->m_link) {
            last = at;
            if (at->m_kind == render::RColor::kGlyphText) {
                glyphs = at;
                break;
            }
        }
        if (!glyphs) {
            render::RColor* head = nullptr;
            uint32_t order = textColour->m_order + 1;
            glyphs = render::createGlyphCoverageColour(list->stageRaster ? list->stageRaster : textColour->m_raster, &head, order, false);
            if (!glyphs)
                return;
            glyphs->m_link = nullptr;
            last->m_link = glyphs;
            glyphs->prepare();
        }
        if (render::RDensityInfo* const records = glyphs->densityInfo()) {
            records->addOutlineGlyph({font, player, glyph, straightColour(*textColour), matrix});
        }
        return;
    }
    if (!player || !edges)
        return;
    render::MATRIX scale;
    render::matrixSetScaleFixed(kOutlineScale, kOutlineScale, &scale);
    // The engine's requests run on the main thread; the load holds the engine's lock.
    font->loadGlyphOutline(glyph, &scale);
    render::EdgeBuilder builder;
    builder.init(player->version().currentSwfVersion(), &player->m_edgeAllocator, list ? &list->edgeSettings : nullptr,
                 edges);
    builder.setFill(textColour, nullptr, kNonZeroWinding);
    render::CURVE curve;
    for (;;) {
        const int32_t kind = font->nextPathSegment(&matrix, &curve);
        if (kind == SCharacter::kPathEnd)
            break;
        if (kind == SCharacter::kPathSegment)
            builder.addCurve(curve);
    }
}

} // namespace vello
