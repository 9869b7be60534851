// The font engine as a font character uses it: a DefineFont4 character's embedded font
// file opened into a face and a scaler, its character map both ways, glyph outlines as
// drawing commands and glyph rendering, all under the engine's one lock. The engine over
// the font and text layout engine (`TextEngineFontFace.h`) derives from `FontEngineFace`
// and the player's globals install it; while none is installed, the interface's own
// answers open no file, so no face, and every glyph lookup of an embedded font answers
// "no glyph".
#pragma once

#include "render/software/Geometry.h"

#include <cstddef>
#include <cstdint>

namespace vello {

using render::MATRIX;

struct SCharacter;

// Outline command words, coordinates in 16.16 pixels; any other word ends an outline.
enum GlyphOutlineCommand : int32_t {
    kOutlineMoveTo = 1,
    kOutlineLineTo = 2,
    kOutlineCurveTo = 3,
};

// A glyph outline the engine fills: `count` command words, owned by the engine until
// the next outline of the same scaler.
struct GlyphOutline {
    const int32_t* commands = nullptr;
    int32_t count = 0;
};

// A glyph image the engine renders: 8-bit coverage rows, owned by the engine until the
// next rendering of the same scaler.
struct GlyphImage {
    const uint8_t* pixels = nullptr;
    int32_t rowBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;
};

class FontEngineFace {
public:
    // The engine's error codes: 0 is success, any other value a failure.
    static constexpr int32_t kNoError = 0;
    static constexpr int32_t kFailed = 1;

    virtual ~FontEngineFace() = default;

    // The engine's own memory (a font's glyph-to-character table); null without memory.
    virtual void* allocate(size_t bytes);
    virtual void release(void* block);

    // A font file over `length` bytes that stay with the character, or null.
    virtual void* openFontFile(const uint8_t* data, int32_t length);
    virtual void closeFontFile(void* file);
    // The file's face, or null; a new face is registered with the character it serves.
    virtual void* createFace(void* file);
    virtual void registerFace(void* face, const SCharacter* font);
    virtual void destroyFace(void* face);
    // A scaler of the face and file in the engine's `mode` and `subMode`, or null.
    virtual void* createScaler(void* face, void* file, int32_t mode, int32_t subMode);
    virtual void destroyScaler(void* scaler);
    virtual uint16_t glyphCount(void* scaler);
    // The engine's default setting `setting` applied to the scaler: an error code.
    virtual int32_t applyDefaultSetting(void* scaler, int32_t setting);

    // The glyph the face's character map gives `code` (0: none): an error code.
    virtual int32_t charToGlyph(void* face, uint32_t code, uint16_t* glyph);

    // The two rendering options of the scaler: hinting (1 off, 2 on) and the image kind
    // (2 grey, 3 subpixel).
    virtual void setRenderOptions(void* scaler, int32_t hinting, int32_t imageKind);
    // One glyph under a 16.16 matrix into `out`: an error code.
    virtual int32_t renderGlyph(void* scaler, uint16_t glyph, const MATRIX& matrix, GlyphImage* out);
    // One glyph's outline under the 16.16 coefficients (a, b, c, d), without translation,
    // into `out`: an error code.
    virtual int32_t glyphOutline(void* scaler, uint16_t glyph, const int32_t (&coefficients)[4], GlyphOutline* out);

    // The engine's lock, held through `FontEngineLock`.
    virtual void lock() {}
    virtual void unlock() {}
};

// The engine font characters use: the installed one, else the interface's own answers.
FontEngineFace& fontEngine();
// Null goes back to the interface's own answers. The installer keeps the engine alive
// while it is installed and while characters made under it live.
void installFontEngine(FontEngineFace* engine);

class FontEngineLock {
public:
    explicit FontEngineLock(FontEngineFace& engine)
        : m_engine(engine)
    {
        m_engine.lock();
    }
    ~FontEngineLock() { m_engine.unlock(); }
    FontEngineLock(const FontEngineLock&) = delete;
    FontEngineLock& operator=(const FontEngineLock&) = delete;

private:
    FontEngineFace& m_engine;
};

} // namespace vello
