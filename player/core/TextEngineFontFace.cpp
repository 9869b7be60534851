#include "player/core/TextEngineFontFace.h"

#include "player/core/FontRuntime.h"
#include "player/core/SCharacter.h"

#include "memory/SystemAlloc.h"
#include "text/layout/CharacterMap.h"
#include "text/layout/CoreServices.h"
#include "text/layout/Font.h"
#include "text/layout/FontSource.h"
#include "text/layout/GlyphRenderer.h"

#include <new>

namespace vello {

namespace {

constexpr int32_t kHintingOn = 2;
constexpr int32_t kSubpixelImage = 3;
constexpr int32_t kDefaultSetting = 1;

cts::Allocator* engineAllocator()
{
    static cts::Allocator allocator = cts::sizeClassAllocator();
    return &allocator;
}

// A glyph renderer with the records its requests fill and the options of the next image.
struct EngineScaler {
    cts::GlyphRenderer* renderer = nullptr;
    uint32_t mode = cts::kRenderCoverage;
    uint32_t flags = cts::kRenderDarkening;
    cts::GlyphBitmap bitmap;
    cts::PathOutput path;
};

EngineScaler* scalerOf(void* scaler)
{
    return static_cast<EngineScaler*>(scaler);
}

// The built-in font's character record: a device-font record over the engine's font.
void* makeBuiltinRecord(cts::CoreServices&, cts::Font* font)
{
    auto* record = static_cast<SCharacter*>(Gelmo::systemAlloc(sizeof(SCharacter), Gelmo::AllocFlags::Zero));
    if (!record)
        return nullptr;
    if (!record->initDeviceFont(&textEngineFontFace(), font)) {
        Gelmo::systemFree(record);
        return nullptr;
    }
    return record;
}

void releaseBuiltinRecord(void* record)
{
    auto* character = static_cast<SCharacter*>(record);
    character->releaseFontRuntime();
    Gelmo::systemFree(character);
}

} // namespace

void* TextEngineFontFace::openFontFile(const uint8_t* data, int32_t length)
{
    if (!data || length <= 0)
        return nullptr;
    cts::ErrorCell err = 0;
    cts::FontSource* source = cts::fontSourceFromMemory(engineAllocator(), &err, data, uint32_t(length), 0, nullptr);
    if (err && source) {
        source->destroy(source);
        return nullptr;
    }
    return source;
}

void TextEngineFontFace::closeFontFile(void* file)
{
    if (auto* source = static_cast<cts::FontSource*>(file))
        source->destroy(source);
}

void* TextEngineFontFace::createFace(void* file)
{
    if (!file)
        return nullptr;
    cts::ErrorCell err = 0;
    cts::Font* font = cts::fontOpen(engineAllocator(), &err, static_cast<cts::FontSource*>(file), 0);
    if (err && font) {
        cts::fontClose(font);
        return nullptr;
    }
    return font;
}

void TextEngineFontFace::registerFace(void* face, const SCharacter* font)
{
    if (face)
        cts::fontSetClientData(static_cast<cts::Font*>(face), const_cast<SCharacter*>(font), nullptr);
}

void TextEngineFontFace::destroyFace(void* face)
{
    cts::fontClose(static_cast<cts::Font*>(face));
}

void* TextEngineFontFace::createScaler(void* face, void*, int32_t, int32_t)
{
    if (!face)
        return nullptr;
    cts::ErrorCell err = 0;
    cts::GlyphRenderer* renderer = cts::rendererCreate(engineAllocator(), &err, static_cast<cts::Font*>(face),
                                                       engineAllocator(), cts::kRenderCoverage, cts::kRenderHinting);
    if (!renderer)
        return nullptr;
    cts::rendererSetOutlineKind(renderer, &err, cts::kOutlineQuadratics);
    auto* scaler = new (std::nothrow) EngineScaler();
    if (!scaler) {
        cts::rendererDestroy(renderer);
        return nullptr;
    }
    scaler->renderer = renderer;
    return scaler;
}

void TextEngineFontFace::destroyScaler(void* scaler)
{
    EngineScaler* s = scalerOf(scaler);
    if (!s)
        return;
    cts::releaseBytes(engineAllocator(), s->bitmap.buffer);
    cts::releaseBytes(engineAllocator(), s->path.buffer);
    cts::rendererDestroy(s->renderer);
    delete s;
}

uint16_t TextEngineFontFace::glyphCount(void* scaler)
{
    const uint32_t count = scaler ? cts::rendererGlyphCount(scalerOf(scaler)->renderer) : 0;
    return uint16_t(count > 0xFFFF ? 0xFFFF : count);
}

int32_t TextEngineFontFace::applyDefaultSetting(void* scaler, int32_t setting)
{
    if (!scaler || setting != kDefaultSetting)
        return kFailed;
    cts::ErrorCell err = 0;
    cts::rendererSetFlags(scalerOf(scaler)->renderer, &err, cts::kRenderHinting);
    return err ? kFailed : kNoError;
}

int32_t TextEngineFontFace::charToGlyph(void* face, uint32_t code, uint16_t* glyph)
{
    *glyph = 0;
    if (!face)
        return kFailed;
    cts::ErrorCell err = 0;
    const uint16_t found = cts::fontCharToGlyph(&err, static_cast<cts::Font*>(face), code);
    if (err)
        return kFailed;
    *glyph = found;
    return kNoError;
}

void TextEngineFontFace::setRenderOptions(void* scaler, int32_t hinting, int32_t imageKind)
{
    if (EngineScaler* s = scalerOf(scaler)) {
        s->mode = imageKind == kSubpixelImage ? cts::kRenderSubpixel : cts::kRenderCoverage;
        s->flags = hinting == kHintingOn ? cts::kRenderHinting | cts::kRenderDarkening : cts::kRenderDarkening;
    }
}

int32_t TextEngineFontFace::renderGlyph(void* scaler, uint16_t glyph, const MATRIX& matrix, GlyphImage* out)
{
    *out = GlyphImage{};
    EngineScaler* s = scalerOf(scaler);
    if (!s)
        return kFailed;
    cts::ErrorCell err = 0;
    cts::rendererSetMode(s->renderer, &err, s->mode);
    cts::rendererSetFlags(s->renderer, &err, s->flags);
    const cts::GlyphTransform transform{matrix._fixed.a, matrix._fixed.b, matrix._fixed.c, matrix._fixed.d, matrix.tx,
                                        matrix.ty};
    cts::rendererGlyphBitmap(s->renderer, &err, glyph, &transform, &s->bitmap);
    cts::ErrorCell reset = 0;
    cts::rendererSetFlags(s->renderer, &reset, cts::kRenderHinting);
    if (err)
        return kFailed;
    out->pixels = s->bitmap.buffer;
    out->rowBytes = s->bitmap.rowBytes;
    out->width = s->bitmap.width;
    out->height = s->bitmap.height;
    out->originX = s->bitmap.left;
    out->originY = s->bitmap.bottom;
    return kNoError;
}

int32_t TextEngineFontFace::glyphOutline(void* scaler, uint16_t glyph, const int32_t (&coefficients)[4], GlyphOutline* out)
{
    *out = GlyphOutline{};
    EngineScaler* s = scalerOf(scaler);
    if (!s)
        return kFailed;
    cts::ErrorCell err = 0;
    const cts::GlyphTransform transform{coefficients[0], coefficients[1], coefficients[2], coefficients[3], 0, 0};
    cts::rendererGlyphPath(s->renderer, &err, glyph, &transform, &s->path);
    if (err)
        return kFailed;
    // The path's element words are the walk's command words: 1 move, 2 line, 3 quadratic.
    static_assert(int32_t(cts::kPathMove) == kOutlineMoveTo && int32_t(cts::kPathLine) == kOutlineLineTo
                  && int32_t(cts::kPathQuadratic) == kOutlineCurveTo);
    out->commands = s->path.buffer;
    out->count = int32_t(s->path.wordCount);
    return kNoError;
}

cts::Font* SCharacter::fontEngineInstance()
{
    void* const face = fontFace();
    return face && fontRuntime->engine == &textEngineFontFace() ? static_cast<cts::Font*>(face) : nullptr;
}

bool SCharacter::fontEngineRasterise(uint16_t code, MATRIX* matrix, bool snapped, bool subpixel)
{
    // A DefineFont4 text's codes are the engine's glyphs, as its layout made them.
    return fontEngineInstance() && prepareGlyph(code, matrix, subpixel, snapped);
}

TextEngineFontFace& textEngineFontFace()
{
    static TextEngineFontFace engine;
    return engine;
}

void installTextEngineFonts()
{
    installFontEngine(&textEngineFontFace());
    cts::CoreServices::setGlyphRecordHooks({makeBuiltinRecord, releaseBuiltinRecord});
}

} // namespace vello
