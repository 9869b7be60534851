// The font engine over the text engine's own font records and CFF glyph renderer: a
// DefineFont4 character's embedded font file becomes a memory font source, its face the
// engine's font (face 0, the character as its client data), its scaler a glyph renderer;
// characters map through the font's character map, images come from the renderer's
// bitmap requests and outlines from its path requests in quadratic form (moves, lines
// and quadratics: the words of the outline walk). The player's globals install it once,
// with the hook that gives the engine's built-in font its character record.
//
// Its lock stays empty: glyph requests run on the main thread, the GPU path's outline
// loads hold the locks of their own callers, and the engine's out-of-memory purge
// touches only device fonts, never a movie's memory sources.
#pragma once

#include "player/core/FontEngine.h"

namespace vello {

class TextEngineFontFace final : public FontEngineFace {
public:
    void* openFontFile(const uint8_t* data, int32_t length) override;
    void closeFontFile(void* file) override;
    void* createFace(void* file) override;
    void registerFace(void* face, const SCharacter* font) override;
    void destroyFace(void* face) override;
    void* createScaler(void* face, void* file, int32_t mode, int32_t subMode) override;
    void destroyScaler(void* scaler) override;
    uint16_t glyphCount(void* scaler) override;
    int32_t applyDefaultSetting(void* scaler, int32_t setting) override;
    int32_t charToGlyph(void* face, uint32_t code, uint16_t* glyph) override;
    // Hinting on asks for hinting and stem darkening (flags 3), off for darkening alone
    // (flags 2); a subpixel image for three samples a pixel (mode 2), else coverage.
    // They apply to the next image; after it the renderer's flags go back to hinting
    // alone (1), which outlines are drawn with.
    void setRenderOptions(void* scaler, int32_t hinting, int32_t imageKind) override;
    // The matrix's terms and translation are 16.16 device pixels, taken as they stand
    // (the engine's y points up: rows from the top are the glyph's highest engine y
    // first). The image's origin is the bitmap's left and bottom pixel.
    int32_t renderGlyph(void* scaler, uint16_t glyph, const MATRIX& matrix, GlyphImage* out) override;
    int32_t glyphOutline(void* scaler, uint16_t glyph, const int32_t (&coefficients)[4], GlyphOutline* out) override;
};

// The one instance the globals install.
TextEngineFontFace& textEngineFontFace();
// Installs it as the font engine and gives the engine's built-in font its character
// record (a device-font record over the built-in font). Once per process is enough;
// again does no harm.
void installTextEngineFonts();

} // namespace vello
