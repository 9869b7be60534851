#include "player/core/SCharacter.h"

#include "player/core/BitmapStoreStandIn.h"
#include "player/core/ScriptPlayer.h"

#include "memory/SystemAlloc.h"

#include <cstring>

namespace vello {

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
    flags &= static_cast<uint8_t>(~0x03);
    dataOffset = 0;
}

CorePlayer* SCharacter::player() const
{
    return movie ? movie->splayer : nullptr;
}

SCharacter* allocCharacter(uint16_t id, ScriptPlayer* movie)
{
    auto* character = static_cast<SCharacter*>(Gelmo::systemAlloc(sizeof(SCharacter), Gelmo::AllocFlags::Zero));
    character->init(CharacterType::Shape, id, 0, movie);
    return character;
}

// Until the display list's records bring the release of every kind, only what the
// definitions of shapes and bitmaps hold is released here.
void destroyCharacter(SCharacter* character)
{
    if (!character)
        return;
    if (character->type == CharacterType::Bitmap) {
        destroyBitmapCore(character->area.bitmap.core);
        character->area.bitmap.core = nullptr;
    }
    Gelmo::systemFree(character);
}

} // namespace vello
