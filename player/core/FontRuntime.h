// The engine side of a font character: the font engine, its face and the GPU glyph
// textures drawn from it. Device-font characters of the text engine start with one;
// embedded fonts get one when they are first drawn through the engine.
#pragma once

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
    void* engine = nullptr;
    void* face = nullptr;
    void* secondFace = nullptr;
    void* scaler = nullptr;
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
    // The font engine's scaler and face.
    void (*destroyScaler)(void* scaler) = nullptr;
    void (*destroyFace)(void* face) = nullptr;
};

CharacterReleaseHooks& characterReleaseHooks();

} // namespace vello
