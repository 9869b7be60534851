#include "player/core/SCharacter.h"

#include "player/core/FontRuntime.h"

#include "render/gpu/GPUCache.h"

#include <cstring>
#include <new>
#include <utility>

namespace vello {

namespace {

// Bits of `flags` that initialisation clears: bit 1 marks an entry in the movie's
// association between characters and script objects.
constexpr uint8_t kInitClearedFlags = 0x03;

// Device fonts: the engine's kind byte.
constexpr uint8_t kDeviceFontKind = 4;
// The font definitions whose stored parts differ.
constexpr uint16_t kDefineFont = 10;
constexpr uint16_t kDefineFont2 = 48;
constexpr uint16_t kDefineFont3 = 75;
// Bits of a DefineFont2/3 font's flags byte.
constexpr uint8_t kHasLayout = 0x80;
constexpr uint8_t kWideCodes = 0x04;

int32_t readWord(const uint8_t* p)
{
    return p[0] | p[1] << 8;
}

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

bool SCharacter::initDeviceFont(FontEngineFace* engine, void* face)
{
    auto* runtime = new (std::nothrow) FontRuntime();
    if (!runtime)
        return false;
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    type = CharacterType::Font;
    tagCode = kDefineFont4Tag;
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

bool SCharacter::storedFontName(const char** text, int32_t* nameLength) const
{
    static const char kNone[] = "";
    *text = kNone;
    *nameLength = 0;
    const FontFields& font = area.font;
    const uint8_t* body = nullptr;
    int32_t bodyLength = 0;
    int32_t at = 0;
    switch (tagCode) {
    case kDefineFont4Tag:
        if (font.fontName) {
            *text = font.fontName;
            *nameLength = int32_t(std::strlen(font.fontName));
        }
        return true;
    case kDefineFont:
        body = font.fontInfo;
        bodyLength = font.fontInfoLength;
        break;
    case kDefineFont2:
    case kDefineFont3:
        // After the flags and language bytes.
        body = font.fontBody;
        bodyLength = font.fontBodyLength;
        at = 2;
        break;
    default:
        return true;
    }
    if (!body)
        return true;
    if (bodyLength <= at)
        return false;
    const int32_t count = body[at];
    if (int64_t(at) + 1 + count > bodyLength)
        return false;
    const char* const name = reinterpret_cast<const char*>(body + at + 1);
    const void* const end = std::memchr(name, 0, size_t(count));
    *text = name;
    *nameLength = end ? int32_t(static_cast<const char*>(end) - name) : count;
    return true;
}

bool SCharacter::glyphLayout(uint32_t glyph, int32_t* advance, int32_t* ascent, int32_t* descent) const
{
    const FontFields& font = area.font;
    if ((tagCode != kDefineFont2 && tagCode != kDefineFont3) || !(font.fontFlags & kHasLayout) || glyph >= font.glyphCount)
        return false;
    const int32_t codes = codeTableOffset();
    if (codes < 0)
        return false;
    // Ascent, descent and leading follow the code table, then the advances.
    const int64_t metrics = int64_t(codes) + int64_t(font.glyphCount) * ((font.fontFlags & kWideCodes) ? 2 : 1);
    const int64_t at = metrics + 6 + int64_t(glyph) * 2;
    if (at + 2 > length)
        return false;
    *ascent = readWord(data + metrics);
    *descent = readWord(data + metrics + 2);
    *advance = int16_t(readWord(data + at));
    return true;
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

void SCharacter::releaseGpuShapeLists()
{
    // Deleting an item takes it out of its cache without the eviction callback.
    if (type == CharacterType::Shape) {
        for (render::GPUShapeList*& list : area.shape.gpuLists)
            delete std::exchange(list, nullptr);
    } else if (type == CharacterType::MorphShape) {
        for (render::GPUMorphShapeList*& list : area.morph.gpuLists)
            delete std::exchange(list, nullptr);
    }
}

void SCharacter::forgetShapeList(void* context, render::GPUCacheItem* item)
{
    auto* const character = static_cast<SCharacter*>(context);
    if (character->type == CharacterType::Shape) {
        for (render::GPUShapeList*& list : character->area.shape.gpuLists) {
            if (list == item)
                list = nullptr;
        }
    } else if (character->type == CharacterType::MorphShape) {
        for (render::GPUMorphShapeList*& list : character->area.morph.gpuLists) {
            if (list == item)
                list = nullptr;
        }
    }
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
