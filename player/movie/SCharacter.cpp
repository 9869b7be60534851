#include "player/movie/SCharacter.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/movie/FontRuntime.h"
#include "player/movie/FontTables.h"
#include "player/movie/ScriptPlayer.h"
#include "player/timeline/SoundPlayback.h"

#include "memory/SystemAlloc.h"
#include "vm/core/HeapHashtable.h"

#include <cstring>

namespace vello {

namespace {

// Bits of `flags` that initialisation clears: bit 1 marks an entry in the movie's
// association between characters and script objects.
constexpr uint8_t kInitClearedFlags = 0x03;
constexpr uint8_t kHasAssociation = 0x02;

// Device fonts: the tag code they carry and the engine's kind byte.
constexpr uint16_t kDeviceFontTagCode = 91;
constexpr uint8_t kDeviceFontKind = 4;

// The key of a record in the association tables: its address as an integer atom.
ovrik::Atom associationKey(const SCharacter* character)
{
    return ovrik::Atom(reinterpret_cast<uintptr_t>(character)) | ovrik::kIntptrType;
}

void forgetAssociation(SCharacter* character)
{
    if (!(character->flags & kHasAssociation))
        return;
    if (ScriptPlayer* movie = character->movie; movie && movie->classBindings) {
        ClassBindingTables& tables = *movie->classBindings.value();
        const ovrik::Atom key = associationKey(character);
        if (ovrik::WeakValueHashtable* byCharacter = tables.weakValues.value()) {
            const ovrik::Atom object = byCharacter->get(key);
            byCharacter->remove(key);
            if (ovrik::WeakKeyHashtable* byObject = tables.weakKeys.value(); byObject && !ovrik::isUndefined(object))
                byObject->remove(object);
        }
    }
    character->flags &= static_cast<uint8_t>(~kHasAssociation);
}

void releaseFont(SCharacter* character)
{
    character->releaseGlyphTextures();
    releaseFontTables(character);
    FontRuntime* const runtime = std::exchange(character->fontRuntime, nullptr);
    if (!runtime)
        return;
    const CharacterReleaseHooks& hooks = characterReleaseHooks();
    if (runtime->scaler && hooks.destroyScaler)
        hooks.destroyScaler(runtime->scaler);
    if (runtime->face && runtime->ownsFace && hooks.destroyFace)
        hooks.destroyFace(runtime->face);
    // The record is plain memory, made and freed without its constructor and destructor.
    delete runtime;
}

} // namespace

CharacterReleaseHooks& characterReleaseHooks()
{
    static CharacterReleaseHooks hooks;
    return hooks;
}

void SCharacter::init(CharacterType kind, uint16_t characterId, uint16_t code, ScriptPlayer* owner)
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
    fontRuntime = runtime;
    return true;
}

CorePlayer* SCharacter::player() const
{
    return movie ? movie->splayer : nullptr;
}

int32_t SCharacter::codeTableOffset() const
{
    const FontFields& font = area.font;
    const int32_t width = (font.fontFlags & 0x08) ? 4 : 2;
    const int64_t at = static_cast<int64_t>(font.glyphCount) * width;
    if (!data || !hasData() || at + width > length)
        return -1;
    const uint8_t* p = data + at;
    if (width == 4)
        return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    return p[0] | p[1] << 8;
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
        // The table owns its textures only here: forgetting one drops it unfreed.
        delete texture;
    }
    // The renderer fills the table slot as a plain pointer.
    delete std::exchange(fontRuntime->glyphTextures, nullptr);
}

void SCharacter::forgetGlyphTexture(const void* glyph)
{
    if (fontRuntime && fontRuntime->glyphTextures)
        fontRuntime->glyphTextures->erase(glyph);
}

SCharacter* allocCharacter(uint16_t id, ScriptPlayer* movie)
{
    auto* character = static_cast<SCharacter*>(Gelmo::systemAlloc(sizeof(SCharacter), Gelmo::AllocFlags::Zero));
    character->init(CharacterType::Shape, id, 0, movie);
    return character;
}

void destroyCharacter(SCharacter* character)
{
    if (!character)
        return;
    forgetAssociation(character);
    switch (character->type) {
    case CharacterType::Shape:
    case CharacterType::MorphShape:
        // Shapes and morph shapes keep their edge and fill-style records in the movie's
        // data and parse them when drawn: they own nothing yet.
        break;
    case CharacterType::Bitmap:
    case CharacterType::Reserved12:
        destroyBitmapCore(character->area.bitmap.core);
        character->area.bitmap.core = nullptr;
        break;
    case CharacterType::Font:
        releaseFont(character);
        break;
    case CharacterType::Sound:
        // Every channel that plays the sound stops before the record goes.
        if (character->player()) {
            if (auto stop = characterReleaseHooks().stopSoundChannels)
                stop(character);
        }
        releaseSoundPlayback(character);
        break;
    case CharacterType::Sprite:
        // Sprites find their frames by scanning their tags: no frame index to free.
        break;
    case CharacterType::Video:
        // The video definition's two frame-index arrays.
        Gelmo::systemFree(std::exchange(character->area.video.frameData, nullptr));
        Gelmo::systemFree(std::exchange(character->area.video.frameSizes, nullptr));
        break;
    default:
        // Buttons, static and edit texts and the rest point into the movie's data.
        break;
    }
    Gelmo::systemFree(character);
}

} // namespace vello
