// The font engine's own answers and a font character's access to its embedded font.
#include "player/core/FontEngine.h"

#include "player/core/FontRuntime.h"
#include "player/core/SCharacter.h"

#include "memory/SystemAlloc.h"
#include "render/software/Curve.h"

#include <new>

namespace vello {

namespace {

FontEngineFace* g_installedEngine = nullptr;

// The scaler's modes and the default setting a new scaler gets.
constexpr int32_t kScalerMode = 2;
constexpr int32_t kScalerSubMode = 1;
constexpr int32_t kDefaultSetting = 1;
// Rendering options: hinting off or on, grey or subpixel images.
constexpr int32_t kHintingOff = 1;
constexpr int32_t kHintingOn = 2;
constexpr int32_t kGreyImage = 2;
constexpr int32_t kSubpixelImage = 3;

// 16.16 pixels to twips, rounded.
int32_t pixelsToTwips(int32_t value)
{
    return ((value >> 8) * 20 + 128) >> 8;
}

} // namespace

// ---- The interface's own answers ----

void* FontEngineFace::allocate(size_t bytes)
{
    return Gelmo::systemAlloc(bytes);
}

void FontEngineFace::release(void* block)
{
    Gelmo::systemFree(block);
}

void* FontEngineFace::openFontFile(const uint8_t*, int32_t)
{
    return nullptr;
}

void FontEngineFace::closeFontFile(void*) {}

void* FontEngineFace::createFace(void*)
{
    return nullptr;
}

void FontEngineFace::registerFace(void*, const SCharacter*) {}

void FontEngineFace::destroyFace(void*) {}

void* FontEngineFace::createScaler(void*, void*, int32_t, int32_t)
{
    return nullptr;
}

void FontEngineFace::destroyScaler(void*) {}

uint16_t FontEngineFace::glyphCount(void*)
{
    return 0;
}

int32_t FontEngineFace::applyDefaultSetting(void*, int32_t)
{
    return kFailed;
}

int32_t FontEngineFace::charToGlyph(void*, uint32_t, uint16_t* glyph)
{
    *glyph = 0;
    return kFailed;
}

void FontEngineFace::setRenderOptions(void*, int32_t, int32_t) {}

int32_t FontEngineFace::renderGlyph(void*, uint16_t, const MATRIX&, GlyphImage*)
{
    return kFailed;
}

int32_t FontEngineFace::glyphOutline(void*, uint16_t, const int32_t (&)[4], GlyphOutline*)
{
    return kFailed;
}

FontEngineFace& fontEngine()
{
    static FontEngineFace ownAnswers;
    return g_installedEngine ? *g_installedEngine : ownAnswers;
}

void installFontEngine(FontEngineFace* engine)
{
    g_installedEngine = engine;
}

// ---- A font character's embedded font ----

FontRuntime* SCharacter::fontEngineSide()
{
    if (type != CharacterType::Font)
        return nullptr;
    if (!fontRuntime) {
        auto* runtime = new (std::nothrow) FontRuntime();
        if (!runtime)
            return nullptr;
        runtime->engine = &fontEngine();
        fontRuntime.reset(runtime);
    }
    return fontRuntime;
}

void* SCharacter::fontFace()
{
    if (fontRuntime && fontRuntime->face)
        return fontRuntime->face;
    // Only an embedded font file opens a face; a device font is made with its face.
    if (tagCode != kDefineFont4Tag || !data || !hasData() || length <= 0)
        return nullptr;
    FontRuntime* const runtime = fontEngineSide();
    if (!runtime || !runtime->engine)
        return nullptr;
    FontEngineFace& engine = *runtime->engine;
    if (!runtime->fontFile)
        runtime->fontFile = engine.openFontFile(data, length);
    if (!runtime->fontFile)
        return nullptr;
    runtime->face = engine.createFace(runtime->fontFile);
    if (!runtime->face)
        return nullptr;
    runtime->ownsFace = 1;
    engine.registerFace(runtime->face, this);
    return runtime->face;
}

void* SCharacter::fontScaler()
{
    if (fontRuntime && fontRuntime->scaler)
        return fontRuntime->scaler;
    void* const face = fontFace();
    if (!face)
        return nullptr;
    FontRuntime& runtime = *fontRuntime;
    FontEngineFace& engine = *runtime.engine;
    runtime.scaler = engine.createScaler(face, runtime.fontFile, kScalerMode, kScalerSubMode);
    if (!runtime.scaler)
        return nullptr;
    runtime.glyphCount = engine.glyphCount(runtime.scaler);
    // A scaler that refuses its default setting stays, but this answer is none.
    if (engine.applyDefaultSetting(runtime.scaler, kDefaultSetting) != FontEngineFace::kNoError)
        return nullptr;
    return runtime.scaler;
}

uint16_t SCharacter::glyphForChar(uint32_t code)
{
    void* const face = fontFace();
    if (!face)
        return kNoGlyph;
    uint16_t glyph = 0;
    if (fontRuntime->engine->charToGlyph(face, code, &glyph) != FontEngineFace::kNoError || glyph == 0)
        return kNoGlyph;
    return glyph;
}

uint16_t SCharacter::charForGlyph(uint32_t glyph)
{
    if (!fontScaler())
        return kNoGlyph;
    FontRuntime& runtime = *fontRuntime;
    if (runtime.glyphCount == 0)
        return kNoGlyph;
    if (!runtime.glyphToChar) {
        FontEngineFace& engine = *runtime.engine;
        auto* const table = static_cast<uint16_t*>(engine.allocate(sizeof(uint16_t) * runtime.glyphCount));
        if (!table)
            return kNoGlyph;
        for (uint32_t i = 0; i < runtime.glyphCount; ++i)
            table[i] = kNoGlyph;
        // From the top down, so that the lowest code mapping to a glyph is the one kept.
        for (int32_t code = 0xFFFF; code >= 0; --code) {
            uint16_t mapped = 0;
            if (engine.charToGlyph(runtime.face, uint32_t(code), &mapped) == FontEngineFace::kNoError && mapped != 0
                && mapped < runtime.glyphCount)
                table[mapped] = uint16_t(code);
        }
        runtime.glyphToChar = table;
    }
    return glyph < runtime.glyphCount ? runtime.glyphToChar[glyph] : kNoGlyph;
}

bool SCharacter::prepareGlyph(uint16_t glyph, MATRIX* matrix, bool subpixel, bool hinted)
{
    void* const scaler = fontScaler();
    if (!scaler)
        return false;
    FontEngineFace& engine = *fontRuntime->engine;
    const FontEngineLock lock(engine);
    render::matrixToFixed(matrix);
    const MATRIX placed = *matrix;
    const int32_t imageKind = subpixel ? kSubpixelImage : kGreyImage;
    engine.setRenderOptions(scaler, hinted ? kHintingOn : kHintingOff, imageKind);
    const int32_t error = engine.renderGlyph(scaler, glyph, placed, &fontRuntime->glyphImage);
    engine.setRenderOptions(scaler, kHintingOff, imageKind);
    return error == FontEngineFace::kNoError;
}

void SCharacter::loadGlyphOutline(uint16_t glyph, MATRIX* matrix)
{
    void* const scaler = fontScaler();
    if (!scaler)
        return;
    FontRuntime& runtime = *fontRuntime;
    const FontEngineLock lock(*runtime.engine);
    render::matrixToFixed(matrix);
    // The engine's y axis points up.
    const int32_t flipped[4] = {matrix->_fixed.a, -matrix->_fixed.b, matrix->_fixed.c, -matrix->_fixed.d};
    runtime.outline = GlyphOutline{};
    if (runtime.engine->glyphOutline(scaler, glyph, flipped, &runtime.outline) != FontEngineFace::kNoError
        || !runtime.outline.commands || runtime.outline.count < 0)
        runtime.outline = GlyphOutline{};
    runtime.pathCursor = runtime.outline.commands;
    runtime.pathEnd = runtime.outline.commands ? runtime.outline.commands + runtime.outline.count : nullptr;
}

int32_t SCharacter::nextPathSegment(const MATRIX* matrix, render::CURVE* out)
{
    if (!fontRuntime || fontRuntime->pathCursor == fontRuntime->pathEnd)
        return kPathEnd;
    FontRuntime& runtime = *fontRuntime;
    const int32_t command = *runtime.pathCursor++;
    const int32_t points = command == kOutlineMoveTo || command == kOutlineLineTo ? 1 : command == kOutlineCurveTo ? 2 : 0;
    // A command without all its coordinates ends the outline like an unknown one.
    if (points == 0 || runtime.pathEnd - runtime.pathCursor < 2 * points) {
        runtime.pathCursor = runtime.pathEnd;
        return kPathEnd;
    }
    const auto readPoint = [&] {
        render::SPOINT p{pixelsToTwips(runtime.pathCursor[0]), pixelsToTwips(runtime.pathCursor[1])};
        runtime.pathCursor += 2;
        if (matrix) {
            render::SPOINT mapped;
            render::matrixTransformPoint(*matrix, p, &mapped);
            p = mapped;
        }
        return p;
    };
    const render::SPOINT start = runtime.currentPoint;
    switch (command) {
    case kOutlineMoveTo:
        runtime.currentPoint = readPoint();
        out->anchor2 = runtime.currentPoint;
        return kPathMove;
    case kOutlineLineTo:
        runtime.currentPoint = readPoint();
        render::curveSetLine(out, start, runtime.currentPoint);
        return kPathSegment;
    default: {
        const render::SPOINT control = readPoint();
        runtime.currentPoint = readPoint();
        render::curveSet(out, start, control, runtime.currentPoint);
        return kPathSegment;
    }
    }
}

void SCharacter::releaseFontRuntime()
{
    const std::unique_ptr<FontRuntime> runtime(fontRuntime.release());
    if (!runtime || !runtime->engine)
        return;
    FontEngineFace& engine = *runtime->engine;
    if (runtime->glyphToChar)
        engine.release(runtime->glyphToChar);
    if (runtime->scaler)
        engine.destroyScaler(runtime->scaler);
    if (runtime->face && runtime->ownsFace)
        engine.destroyFace(runtime->face);
    if (runtime->fontFile)
        engine.closeFontFile(runtime->fontFile);
}

} // namespace vello
