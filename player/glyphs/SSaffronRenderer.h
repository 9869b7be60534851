// The text glyph renderer: what one drawing of one text object uses to put its glyphs on
// the screen with advanced anti-aliasing. Prepared once, it gives the object a glyph
// colour (painting a list of glyphs over the text's bounds); each glyph is then placed in
// device pixels with the grid fitting's snapping, given its cutoffs, its distance field
// made ready in the front's cache, and queued on that colour's list. The images are made
// later, when the painters meet the glyphs.
#pragma once

#include "render/software/Geometry.h"
#include "render/software/RColor.h"
#include "text/glyphs/core/GlyphPlacement.h"

#include <cstdint>

namespace vello {
class SObject;
struct SCharacter;
}

namespace saffron {

class Vavuviz;

class SSaffronRenderer {
public:
    // `matrix` takes text coordinates (twips) to the raster's grid (read here),
    // `boundsMatrix` the object's own bounds (kept: it outlives the renderer).
    SSaffronRenderer(Vavuviz* front, vello::SObject* object, const render::MATRIX* matrix,
                     const render::MATRIX* boundsMatrix);
    SSaffronRenderer(const SSaffronRenderer&) = delete;
    SSaffronRenderer& operator=(const SSaffronRenderer&) = delete;
    virtual ~SSaffronRenderer() = default;

    // The object's glyph colour (an existing one with `reuse`), made over the text's
    // bounds; with `boundsOnly` only the bounds are computed and null comes back.
    render::RColor* prepare(bool boundsOnly, bool forceGrey, render::RColor* clip, bool reuse);
    // On the GPU: the glyphs are queued on `list` (which takes the front as its images'
    // owner) instead of a glyph colour; no colour and no edges are made. The glyph atlas
    // holds one coverage channel, so the glyphs are grey.
    void prepareList(render::RDensityInfo* list);
    // The text's bounds on the grid, grown by 60 twips: empty without an object.
    void updateBounds();

    // One glyph: `code` of `font` in `colour` (0xAARRGGBB as the painters take it), of
    // `fontHeight` twips, with its origin at (px, py) in text coordinates. With
    // `measureOnly` its distance field is made ready and nothing is queued. Nothing is
    // drawn for a glyph that cannot be: no movie, no cutoff table, a damaged font (which
    // marks the fonts changed), or no outline.
    void drawGlyph(vello::SCharacter* font, render::RColor* colourList, uint32_t fontHash, uint16_t code,
                   render::SRGB colour, int32_t fontHeight, float px, float py, bool measureOnly);

    // A drawing request from a glyph's placement; grid fitting is turned off for rotated
    // text and becomes outline fitting (3) for Han and Hiragana from SWF 10 on.
    static void makeRenderSpec(GlyphRenderSpec* spec, float x, float y, float size, float scaleX, float scaleY,
                               float angle, int32_t displayMode, int32_t gridFit, float inside, float outside,
                               int32_t versionInForce, int32_t movieVersion, uint16_t code);
    // The size an outline of the text engine's fonts is asked for at (1024 unless fitted
    // on an axis-aligned line).
    static float glyphFieldScale(int32_t quarterSize, int32_t gridFit, float angle, float scaleX, float scaleY);
    // The distance-field key {font hash, code, field scale in 16.16}.
    static void makeFieldKey(uint32_t* key, uint32_t fontHash, uint16_t code, float fieldScale);

    // The glyph transform of the last glyph placed; all zero when it had no placement.
    const GlyphScaleInfo& lastGlyphTransform() const { return m_lastTransform; }

    const render::SRECT& bounds() const { return m_bounds; }
    float angle() const { return m_angle; }
    float scaleX() const { return m_scaleX; }
    float scaleY() const { return m_scaleY; }

private:
    vello::SObject* m_object;
    const render::MATRIX* m_boundsMatrix;
    Vavuviz* m_front;
    // Where the glyphs are queued on the GPU; null: on the object's glyph colour.
    render::RDensityInfo* m_list = nullptr;
    render::SRECT m_bounds;
    int32_t m_displayMode = 7;
    // The device matrix a, b, c, d, tx, ty: text coordinates to pixels.
    float m_device[6] = {};
    float m_scaleX = 0;
    float m_scaleY = 0;
    float m_angle = 0;
    GlyphPlacement m_placement{};
    GlyphScaleInfo m_lastTransform{};
};

// The static text's way in: glyph `index` of an outline font through its code table.
// False when the font's code table is damaged (nothing is drawn).
bool drawGlyphByIndex(SSaffronRenderer& renderer, vello::SCharacter* font, render::RColor* colourList, uint32_t index,
                      render::SRGB colour, int32_t fontHeight, float px, float py, bool measureOnly);

// Whether a character is written in the Han or Hiragana script.
bool isHanOrHiragana(uint32_t code);

} // namespace saffron
