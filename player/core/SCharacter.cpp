#include "player/core/SCharacter.h"

#include "player/core/FontRuntime.h"

#include <cstring>
#include <new>
#include <utility>

namespace vello {

namespace {

// Bits of `flags` that initialisation clears: bit 1 marks an entry in the movie's
// association between characters and script objects.
constexpr uint8_t kInitClearedFlags = 0x03;

// Device fonts: the tag code they carry and the engine's kind byte.
constexpr uint16_t kDeviceFontTagCode = 91;
constexpr uint8_t kDeviceFontKind = 4;

} // namespace

CharacterReleaseHooks& characterReleaseHooks()
{
    static CharacterReleaseHooks hooks;
    return hooks;
}

void SCharacter::init(CharacterType kind, uint16_t characterId, uint16_t code, DisplayMovie* owner)
{
    std::memset(static_cast<void*>(&area), 0, sizeof area);
    render::rectSetEmpty(&edgeBounds);
    render::rectSetEmpty(&bounds);
    scalingGrid = nullptr;
    scalingGridLength = 0;
    next = nullptr;
    movie = owner;
    exportName = nullptr;
    data = nullptr;
    length = kLengthUnset;
    type = kind;
    id = characterId;
    tagCode = code;
    flags &= static_cast<uint8_t>(~kInitClearedFlags);
    dataOffset = 0;
}

bool SCharacter::initDeviceFont(void* engine, void* face)
{
    auto* runtime = new (std::nothrow) FontRuntime();
    if (!runtime)
        return false;
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    type = CharacterType::Font;
    tagCode = kDeviceFontTagCode;
    runtime->engine = engine;
    runtime->face = face;
    runtime->secondFace = face;
    runtime->kind = kDeviceFontKind;
    runtime->ownsFace = 0;
    runtime->references = 1;
    fontRuntime.reset(runtime);
    return true;
}

int32_t SCharacter::codeTableOffset() const
{
    const FontFields& font = area.font;
    const int32_t width = (font.fontFlags & 0x08) ? 4 : 2;
    const int64_t at = static_cast<int64_t>(font.glyphCount) * width;
    if (!data || !hasData() || at + width > length)
        return -1;
    const uint8_t* p = data + at;
    const int64_t offset = width == 4
        ? static_cast<int64_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)
        : static_cast<int64_t>(p[0] | p[1] << 8);
    // The code table follows the offsets and ends with the data.
    if (offset < at + width || offset > length)
        return -1;
    return static_cast<int32_t>(offset);
}

void SCharacter::releaseGlyphTextures()
{
    if (!fontRuntime || !fontRuntime->glyphTextures)
        return;
    for (auto& [glyph, texture] : *fontRuntime->glyphTextures) {
        if (!texture)
            continue;
        texture->cacheWords[0] = nullptr;
        texture->cacheWords[1] = nullptr;
        texture.reset();
    }
    fontRuntime->glyphTextures.reset();
}

void SCharacter::forgetGlyphTexture(const void* glyph)
{
    if (!fontRuntime || !fontRuntime->glyphTextures)
        return;
    // The renderer that forgets a glyph's texture frees the texture itself.
    if (auto found = fontRuntime->glyphTextures->find(glyph); found != fontRuntime->glyphTextures->end()) {
        (void)found->second.release();
        fontRuntime->glyphTextures->erase(found);
    }
}

} // namespace vello
