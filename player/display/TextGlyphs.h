// The advanced anti-aliased way of a static text: when the node's text settings ask for
// it, its glyphs go to a glyph renderer (distance-field glyph images, painted by a glyph
// coverage colour over the text's bounds) instead of becoming outline edges. The
// renderer lives above the display list; a node asks for one through
// `DisplayHost::advancedTextRenderer` and hands it each glyph.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>

namespace vello {

class SObject;
struct SCharacter;

class StaticTextRenderer {
public:
    virtual ~StaticTextRenderer() = default;
    // The text's scale (1 for text shown at its own size): a glyph of height h (twips)
    // whose h × scale passes kMaxRenderedHeight is drawn as an outline instead.
    virtual float scale() const = 0;
    // Glyph `index` of `font` in `argb` (premultiplied, as the painters take it), of
    // `height` twips, its origin at (x, y) in text coordinates; false when the font's
    // data is damaged (the text stops).
    virtual bool drawGlyph(SCharacter* font, uint32_t index, uint32_t argb, int32_t height, float x, float y) = 0;
    // The grid fitting glyphs are placed with now: 0 none, 1 pixel, 2 subpixel.
    virtual int32_t gridFitType() const = 0;
    // Places glyph `index` as `drawGlyph` would but queues nothing, and gives the
    // placement's glyph transform: the four font-unit-to-pixel factors, then the
    // horizontal and vertical grid-fit shifts in pixels. False when the glyph has no
    // placement (no outline, a damaged font): `transform` is then unchanged.
    virtual bool placeGlyph(SCharacter* font, uint32_t index, int32_t height, float x, float y, float transform[6]) = 0;
    // Room for `count` more glyphs in the glyph list the text's glyphs are queued on.
    virtual void reserveGlyphs(int32_t count) = 0;
    // On the GPU: the glyphs queued so far are drawn through the render interface now
    // (a run's batch); nothing in software, where the painters meet them.
    virtual void flushGlyphs() = 0;

    static constexpr float kMaxRenderedHeight = 5120;
};

// A glyph image's colour: each channel through the transform (alpha first: offset +
// value × multiplier / 256, clamped), then premultiplied unless opaque, as the painters
// take it (the GPU's text quads take it straight).
uint32_t glyphColour(uint32_t argb, const render::ColorTransform& transform, bool premultiply);

} // namespace vello
