#include "player/movie/CharacterLife.h"

#include "player/bitmaps/BitmapUse.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/display/CharacterRelease.h"
#include "player/core/FontRuntime.h"
#include "player/movie/FontTables.h"
#include "player/movie/GlyphShapes.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/SoundPlayback.h"

#include "memory/SystemAlloc.h"
#include "vm/core/HeapHashtable.h"

#include <cstring>
#include <memory>

namespace vello {

namespace {

// A dying character that has a class leaves its movie's symbol-class tables; the tables
// are not touched for any other.
void forgetAssociation(SCharacter* character)
{
    if (!(character->flags & ClassBindingTables::kCharacterBound))
        return;
    // The tables' fields are read, not their operations called: at the collector's last
    // sweep the tables may have been finalized first, which leaves both fields null.
    auto* movie = static_cast<ScriptPlayer*>(character->movie);
    if (movie && movie->classBindings) {
        ClassBindingTables& tables = *movie->classBindings.value();
        ClassBindingTables::unbindFrom(tables.weakKeys.value(), tables.weakValues.value(), character);
    }
    character->flags &= static_cast<uint8_t>(~ClassBindingTables::kCharacterBound);
}

void releaseFont(SCharacter* character)
{
    character->releaseGlyphTextures();
    releaseGlyphShapes(character);
    releaseFontTables(character);
    character->releaseFontRuntime();
}

// The display list releases the records its nodes own through destroyCharacter; installed
// before main, so before any record exists.
[[maybe_unused]] const bool g_releaseInstalled = (installCharacterRelease(&destroyCharacter), true);

} // namespace

MovieHost* characterPlayer(const SCharacter* character)
{
    return character->movie ? static_cast<ScriptPlayer*>(character->movie)->splayer : nullptr;
}

SBitmapCore* createBitmapCore(SCharacter* character)
{
    SBitmapCore* const core = createBitmapCore();
    if (character)
        core->initFromCharacter(character, character->movie);
    return core;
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
        // data and parse them when drawn: they own only their GPU lists.
        character->releaseGpuShapeLists();
        break;
    case CharacterType::ScriptBitmap:
        // The record holds the Bitmap's use of its bitmap, which may die with it.
        if (BitmapUse* use = character->area.scriptBitmap.use) {
            use->release();
            use->~BitmapUse();
            Gelmo::systemFree(use);
            character->area.scriptBitmap.use = nullptr;
        }
        break;
    case CharacterType::Bitmap:
        destroyBitmapCore(character->area.bitmap.core);
        character->area.bitmap.core = nullptr;
        break;
    case CharacterType::Font:
        releaseFont(character);
        break;
    case CharacterType::Sound:
        // Every channel that plays the sound stops before the record goes.
        if (characterPlayer(character)) {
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
