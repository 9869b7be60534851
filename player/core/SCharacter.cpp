#include "player/core/SCharacter.h"

#include "player/core/BitmapStoreStandIn.h"
#include "player/core/FontTables.h"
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

SCharacter* allocCharacter(uint16_t id, ScriptPlayer* movie)
{
    auto* character = static_cast<SCharacter*>(Gelmo::systemAlloc(sizeof(SCharacter), Gelmo::AllocFlags::Zero));
    character->init(CharacterType::Shape, id, 0, movie);
    return character;
}

// Until the display list's records bring the release of every kind, only what the
// definitions of shapes, bitmaps, fonts and video streams hold is released here.
void destroyCharacter(SCharacter* character)
{
    if (!character)
        return;
    if (character->type == CharacterType::Bitmap) {
        destroyBitmapCore(character->area.bitmap.core);
        character->area.bitmap.core = nullptr;
    }
    if (character->type == CharacterType::Font)
        releaseFontTables(character);
    if (character->type == CharacterType::Video) {
        Gelmo::systemFree(character->area.video.frameData);
        Gelmo::systemFree(character->area.video.frameSizes);
    }
    Gelmo::systemFree(character);
}

} // namespace vello
