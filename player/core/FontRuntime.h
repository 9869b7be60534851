// The engine side of a font character: the font engine, its file, face and scaler, the
// glyph-to-character table, the outline being walked and the GPU glyph textures drawn
// from it. Device-font characters of the text engine start with one; embedded fonts get
// one when they are first opened through the engine.
#pragma once

#include "player/core/FontEngine.h"

#include "render/software/Geometry.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace vello {

struct SCharacter;

// A GPU glyph texture; the GPU renderer derives from it.
class GlyphTexture {
public:
    virtual ~GlyphTexture() = default;
    // The two cache words cleared before the texture goes.
    void* cacheWords[2] = {};
};

struct FontRuntime {
    // The font engine instance (also its allocator).
    FontEngineFace* engine = nullptr;
    // The embedded font file, opened on first use.
    void* fontFile = nullptr;
    void* face = nullptr;
    void* secondFace = nullptr;
    void* scaler = nullptr;
    // Read from the scaler when it is made.
    uint16_t glyphCount = 0;
    // Glyph -> lowest character code mapping to it, 0xFFFF for none (`glyphCount`
    // entries from `engine`, made on first use).
    uint16_t* glyphToChar = nullptr;
    // The last outline asked for and the walk over its commands.
    GlyphOutline outline;
    const int32_t* pathCursor = nullptr;
    const int32_t* pathEnd = nullptr;
    render::SPOINT currentPoint;
    // The last glyph rendered.
    GlyphImage glyphImage;
    uint8_t kind = 0;
    uint8_t ownsFace = 0;
    int32_t references = 0;
    // Glyph record -> texture; null until a glyph is drawn on the GPU.
    std::unique_ptr<std::unordered_map<const void*, std::unique_ptr<GlyphTexture>>> glyphTextures;
};

// What the record holds that layers above the player made, released through the hooks
// those layers install; an empty hook releases nothing.
struct CharacterReleaseHooks {
    // Stops every channel of the player's mixer that plays the sound character.
    void (*stopSoundChannels)(const SCharacter* sound) = nullptr;
};

CharacterReleaseHooks& characterReleaseHooks();

} // namespace vello
