// The handlers of the definition tags that record shapes, morph shapes, scaling grids
// and bitmaps. A handler only notes where the definition's bytes lie; nothing is copied
// or decoded here.

#include "player/bitmaps/JpegDecoder.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"

namespace vello {

namespace {

enum : int32_t {
    kFreeCharacter = 3,
    kDefineShape = 2,
    kDefineShape2 = 22,
    kDefineShape3 = 32,
    kDefineShape4 = 83,
    kDefineMorphShape = 46,
    kDefineMorphShape2 = 84,
    kDefineScalingGrid = 78,
    kDefineBits = 6,
    kDefineBitsLossless = 20,
    kDefineBitsJPEG2 = 21,
    kDefineBitsJPEG3 = 35,
    kDefineBitsLossless2 = 36,
    kDefineBitsJPEG4 = 90,
    kJpegTables = 8,
    kExportAssets = 56,
};

} // namespace

bool ScriptThread::runDefinitionTag(int32_t code)
{
    switch (code) {
    case kFreeCharacter:
        if (pos() + 2 <= tagEnd())
            freeCharacter(getWordGuarded(), false);
        else
            m_readPastEnd = true;
        return true;
    case kDefineShape:
    case kDefineShape2:
    case kDefineShape3:
    case kDefineShape4:
        defineShape(code);
        return true;
    case kDefineMorphShape:
    case kDefineMorphShape2:
        defineMorphShape(code);
        return true;
    case kDefineScalingGrid:
        defineScalingGrid();
        return true;
    case kDefineBits:
    case kDefineBitsLossless:
    case kDefineBitsJPEG2:
    case kDefineBitsJPEG3:
    case kDefineBitsLossless2:
    case kDefineBitsJPEG4:
        defineBits();
        return true;
    case kJpegTables:
        jpegTables();
        return true;
    case kExportAssets:
        exportAssets();
        return true;
    default:
        return runMediaDefinitionTag(code);
    }
}

// The record of the tag's CharacterId, new; null (the tag ignored) when the id is
// already defined or the tag holds no id.
SCharacter* ScriptThread::newCharacterOfTag()
{
    if (!player)
        return nullptr;
    if (pos() + 2 > tagEnd()) {
        m_readPastEnd = true;
        return nullptr;
    }
    return player->createCharacter(getWordGuarded());
}

// The rest of the tag from the position is the definition's data; fixed fields that
// ended past the tag leave no data.
void ScriptThread::keepRestOfTag(SCharacter* character)
{
    if (pos() > tagEnd()) {
        m_readPastEnd = true;
        character->data = buffer()->data + tagEnd();
        character->length = 0;
        return;
    }
    character->data = buffer()->data + pos();
    character->length = tagEnd() - pos();
}

void ScriptThread::defineShape(int32_t code)
{
    SCharacter* character = newCharacterOfTag();
    if (!character)
        return;
    character->type = CharacterType::Shape;
    character->tagCode = static_cast<uint16_t>(code);
    getRect(character->bounds);
    character->edgeBounds = character->bounds;
    if (code == kDefineShape4) {
        getRect(character->edgeBounds);
        character->area.shape.flags = getByte();
    }
    keepRestOfTag(character);
}

void ScriptThread::defineMorphShape(int32_t code)
{
    SCharacter* character = newCharacterOfTag();
    if (!character)
        return;
    MorphShapeFields& morph = character->area.morph;
    character->type = CharacterType::MorphShape;
    character->tagCode = static_cast<uint16_t>(code);
    getRect(character->bounds);
    getRect(morph.endBounds);
    character->edgeBounds = character->bounds;
    morph.endEdgeBounds = morph.endBounds;
    if (code == kDefineMorphShape2) {
        getRect(character->edgeBounds);
        getRect(morph.endEdgeBounds);
        morph.flags = getByte();
    }
    keepRestOfTag(character);
}

void ScriptThread::defineScalingGrid()
{
    if (pos() + 2 > tagEnd()) {
        m_readPastEnd = true;
        return;
    }
    SCharacter* character = player ? player->findCharacter(getWordGuarded()) : nullptr;
    if (!character)
        return;
    character->scalingGrid = buffer()->data + pos();
    character->scalingGridLength = tagEnd() - pos();
}

void ScriptThread::defineBits()
{
    SCharacter* character = newCharacterOfTag();
    if (!character)
        return;
    character->type = CharacterType::Bitmap;
    // The whole tag, header included: the bitmap store reads the code and the id again.
    character->data = buffer()->data + tagPos();
    character->length = tagEnd() - tagPos();
    character->area.bitmap.core = createBitmapCore(character);
}

void ScriptThread::jpegTables()
{
    if (!player || player->jpegTables)
        return;
    JpegDecoder* decoder = createJpegDecoder();
    player->jpegTables = decoder;
    bool retry = false;
    const int32_t end = tagEnd();
    const bool opened = decoder->open(*this, &retry);
    decoder->m_reader = nullptr;
    setPos(end);
    if (!opened) {
        // A later JPEGTables tag may try again.
        destroyJpegDecoder(decoder);
        player->jpegTables = nullptr;
    }
}

} // namespace vello
