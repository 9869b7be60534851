// The handlers of the definition tags of fonts, texts, buttons, sounds, sprites, video
// streams and binary data. Like the other definitions they note where the bytes lie; a
// font also builds at once the small tables text layout needs (glyph bounds, kerning,
// alignment zones) and is registered in its movie's font tables by style and name.

#include "player/core/CString.h"
#include "player/movie/FontTables.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/display/DisplayList.h"
#include "player/movie/MovieHost.h"

#include "media/audio/SoundRecord.h"
#include "memory/SystemAlloc.h"

#include <cmath>
#include <cstring>
#include <new>
#include <optional>

namespace vello {

namespace {

enum : int32_t {
    kDefineButton = 7,
    kDefineFont = 10,
    kDefineText = 11,
    kDefineFontInfo = 13,
    kDefineSound = 14,
    kDefineButtonSound = 17,
    kDefineButtonCxform = 23,
    kDefineText2 = 33,
    kDefineButton2 = 34,
    kDefineEditText = 37,
    kDefineSprite = 39,
    kDefineFont2 = 48,
    kDefineVideoStream = 60,
    kDefineFontInfo2 = 62,
    kDefineFontAlignZones = 73,
    kCsmTextSettings = 74,
    kDefineFont3 = 75,
    kDefineBinaryData = 87,
    kDefineFont4 = 91,
    kInternalSound = 1022,
};

// Flags of DefineFont2/3.
constexpr uint8_t kHasLayout = 0x80;
constexpr uint8_t kShiftJis = 0x40;
constexpr uint8_t kWideCodes = 0x04;
// Flags of DefineFont4.
constexpr uint8_t kHasFontData = 0x04;

// Sound formats kept without a seek field; MP3 has one; every other value is refused.
bool soundFormatKnown(int32_t format)
{
    switch (format) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 11:
        return true;
    default:
        return false;
    }
}
constexpr int32_t kMp3Format = 2;

// Enters `key` (copied) under `font` unless the key is taken: the first font keeps it.
void registerFont(VarHashTable& table, const char* key, SCharacter* font)
{
    HashTable::Word existing = 0;
    if (table.lookup(key, &existing))
        return;
    char* copy = duplicateCString(key);
    if (copy && !table.insert(copy, reinterpret_cast<HashTable::Word>(font)))
        freeCString(copy);
}

} // namespace

bool ScriptThread::runMediaDefinitionTag(int32_t code)
{
    switch (code) {
    case kDefineFont:
        defineFont();
        return true;
    case kDefineFont2:
    case kDefineFont3:
        defineFont2(code);
        return true;
    case kDefineFont4:
        defineFont4();
        return true;
    case kDefineFontInfo:
    case kDefineFontInfo2:
        defineFontInfo(code);
        return true;
    case kDefineFontAlignZones:
        defineFontAlignZones();
        return true;
    case kCsmTextSettings:
        csmTextSettings();
        return true;
    case kDefineText:
    case kDefineText2:
        defineText(code);
        return true;
    case kDefineEditText:
        defineEditText();
        return true;
    case kDefineButton:
    case kDefineButton2:
        defineButton(code);
        return true;
    case kDefineButtonSound:
        defineButtonSound(false);
        return true;
    case kDefineButtonCxform:
        defineButtonSound(true);
        return true;
    case kDefineSound:
        defineSound(*this, false);
        return true;
    case kInternalSound:
        defineSound(*this, true);
        return true;
    case kDefineSprite:
        defineSprite();
        return true;
    case kDefineVideoStream:
        defineVideoStream();
        return true;
    case kDefineBinaryData:
        defineBinaryData();
        return true;
    default:
        return false;
    }
}

bool ScriptThread::invalidDataRaised() const
{
    if (player && player->host && player->host->invalidData)
        return true;
    const MovieHost* owner = splayer ? splayer : player ? player->splayer : nullptr;
    return owner && owner->invalidData();
}

// The record the tag's leading id names; null when the id is undefined or missing.
SCharacter* ScriptThread::characterNamedByTag()
{
    const uint16_t id = static_cast<uint16_t>(getTagField(2));
    return player && !readPastEnd() ? player->findCharacter(id) : nullptr;
}

// --- Fonts ---

bool ScriptThread::registerFontName(SCharacter* font, bool fontInfo)
{
    FontFields& fields = font->area.font;
    const int32_t nameLength = static_cast<int32_t>(getTagField(1));
    char key[1 + 255 + 1] = {};
    if (readPastEnd() || getData(key + 1, nameLength) < nameLength) {
        raiseInvalidData();
        return false;
    }
    int32_t style = fields.fontFlags & 0x43;
    if (fontInfo) {
        const uint8_t flags = static_cast<uint8_t>(getTagField(1));
        style = ((flags & 0x02) ? 1 : 0) | ((flags & 0x04) ? 2 : 0) | ((flags & 0x20) ? 0x40 : 0);
        if (tagCode() == kDefineFontInfo2)
            fields.languageCode = static_cast<uint8_t>(getTagField(1));
        else
            fields.languageCode = (flags & 0x40) ? 2 : 1;
    }
    key[0] = static_cast<char>(32 + style);
    if (player)
        registerFont(player->fonts, key, font);
    return true;
}

void ScriptThread::defineFont()
{
    SCharacter* character = newCharacterOfTag();
    if (!character)
        return;
    character->type = CharacterType::Font;
    character->tagCode = kDefineFont;
    FontFields& font = character->area.font;
    font.csmTableHint = 1;
    font.fontBody = buffer()->data + pos();
    font.fontBodyLength = tagEnd() - pos();
    // The glyph offsets are read, each bounded by `length`, when a glyph is drawn.
    if (checkOffsetTable(0, 0))
        keepRestOfTag(character);
    else
        raiseInvalidData();
}

void ScriptThread::defineFont2(int32_t code)
{
    SCharacter* character = newCharacterOfTag();
    if (!character)
        return;
    character->type = CharacterType::Font;
    character->tagCode = static_cast<uint16_t>(code);
    FontFields& font = character->area.font;
    font.fontBody = buffer()->data + pos();
    font.fontBodyLength = tagEnd() - pos();
    font.fontFlags = static_cast<uint8_t>(getTagField(1));
    uint8_t language = static_cast<uint8_t>(getTagField(1));
    if (player && player->swfVersion < 6)
        language = (font.fontFlags & kShiftJis) ? 2 : 1;
    else if (language == 0)
        language = 1;
    font.languageCode = language;
    if (readPastEnd())
        return;
    const int32_t namePos = pos();
    if (!registerFontName(character, false) || invalidDataRaised())
        return;
    font.glyphCount = static_cast<uint16_t>(getTagField(2));
    font.nameToOffsets = pos() - namePos;
    if (readPastEnd() || !checkOffsetTable(font.glyphCount, font.fontFlags)) {
        raiseInvalidData();
        return;
    }
    keepRestOfTag(character);
    if (!(font.fontFlags & kHasLayout))
        return;

    const int32_t codeTable = character->codeTableOffset();
    if (codeTable < 0 || character->length < codeTable || character->length >= readableEnd()) {
        raiseInvalidData();
        return;
    }
    const int32_t glyphs = font.glyphCount;
    const bool wideCodes = font.fontFlags & kWideCodes;
    SParser layout;
    layout.attach(character->data, codeTable, character->length, static_cast<size_t>(character->length));
    // The code table, ascent, descent, leading and the advance table.
    layout.setPos(codeTable + glyphs * (wideCodes ? 2 : 1) + 6 + glyphs * 2);
    if (glyphs > 0) {
        font.glyphBounds = static_cast<SRECT*>(Gelmo::systemAlloc(sizeof(SRECT) * static_cast<size_t>(glyphs)));
        for (int32_t i = 0; i < glyphs; ++i) {
            font.glyphBounds[i] = SRECT{};
            if (layout.pos() < character->length)
                layout.getRect(font.glyphBounds[i]);
        }
    }
    const int32_t kerningCount = static_cast<int32_t>(layout.getTagField(2));
    if (kerningCount == 0)
        return;
    font.kerning.reset(new (std::nothrow) HashTable(kerningCount));
    if (!font.kerning)
        return;
    const int32_t recordSize = wideCodes ? 6 : 4;
    for (int32_t i = 0; i < kerningCount; ++i) {
        if (layout.pos() + recordSize > character->length)
            break;
        const uint32_t first = wideCodes ? layout.getWord() : layout.getByte();
        const uint32_t second = wideCodes ? layout.getWord() : layout.getByte();
        const auto adjustment = static_cast<int16_t>(layout.getWord());
        font.kerning->insert(first << 16 | second, static_cast<HashTable::Word>(static_cast<intptr_t>(adjustment)));
    }
}

void ScriptThread::defineFont4()
{
    SCharacter* character = newCharacterOfTag();
    if (!character)
        return;
    character->type = CharacterType::Font;
    character->tagCode = kDefineFont4;
    FontFields& font = character->area.font;
    font.isFont4 = 1;
    font.fontFlags = static_cast<uint8_t>(getTagField(1));
    font.csmTableHint = 1;
    bool keyed = false;
    if (!readPastEnd()) {
        // The name is kept in place, so its terminator must lie inside the tag.
        const int64_t end = std::min<int64_t>(tagEnd(), readableEnd());
        const uint8_t* start = buffer()->data + pos();
        const void* terminator = pos() < end ? std::memchr(start, 0, static_cast<size_t>(end - pos())) : nullptr;
        if (!terminator) {
            m_readPastEnd = true;
        } else {
            font.fontName = reinterpret_cast<const char*>(start);
            setPos(pos() + static_cast<int32_t>(static_cast<const uint8_t*>(terminator) - start) + 1);
            char* key = concatCStrings(" ", font.fontName);
            if (key) {
                key[0] = static_cast<char>(0x20 | (font.fontFlags & 3));
                keyed = true;
                HashTable::Word existing = 0;
                if (!player || player->font4Fonts.lookup(key, &existing)
                    || !player->font4Fonts.insert(key, reinterpret_cast<HashTable::Word>(character)))
                    freeCString(key);
            }
        }
    }
    if (keyed && (font.fontFlags & kHasFontData))
        keepRestOfTag(character);
    if (readPastEnd() || !keyed) {
        raiseInvalidData();
        return;
    }
    // The text engine's services arrive with the text layout; until then the font is
    // known by name alone.
    font.textServices = nullptr;
}

void ScriptThread::defineFontInfo(int32_t code)
{
    SCharacter* character = characterNamedByTag();
    if (!character || character->type != CharacterType::Font)
        return;
    FontFields& font = character->area.font;
    // The body read later must match its format, so the code goes with the first body.
    if (!font.fontInfo) {
        font.fontInfo = buffer()->data + pos();
        font.fontInfoLength = tagEnd() - pos();
        font.infoTagCode = static_cast<uint16_t>(code);
    }
    registerFontName(character, true);
}

void ScriptThread::defineFontAlignZones()
{
    SCharacter* character = characterNamedByTag();
    if (!character || character->type != CharacterType::Font)
        return;
    FontFields& font = character->area.font;
    font.csmTableHint = static_cast<int32_t>(getTagField(1) >> 6);
    if (font.zones || font.glyphCount == 0)
        return;
    const int32_t codeTable = character->codeTableOffset();
    if (codeTable < 0 || character->length < codeTable) {
        raiseInvalidData();
        return;
    }
    SParser codes;
    codes.attach(character->data, codeTable, character->length, static_cast<size_t>(character->length));
    auto* zones = new (std::nothrow) FontZoneTable(font.glyphCount);
    if (!zones)
        return;
    font.zones.reset(zones);
    const bool wideCodes = font.fontFlags & kWideCodes;
    const auto skip = [this](int64_t count) {
        if (pos() + count > tagEnd())
            m_readPastEnd = true;
        else
            setPos(pos() + static_cast<int32_t>(count));
    };
    for (int32_t i = 0; i < font.glyphCount && !readPastEnd() && !codes.readPastEnd(); ++i) {
        const uint32_t glyphCode = codes.getTagField(wideCodes ? 2 : 1);
        const int32_t zoneData = static_cast<int32_t>(getTagField(1));
        FontZoneRecord record{};
        if (zoneData < 2) {
            skip(4 * zoneData);
        } else {
            record.zone0 = getTagField(4);
            record.zone1 = getTagField(4);
            skip(4 * (zoneData - 2));
        }
        record.mask = static_cast<uint8_t>(getTagField(1));
        if (readPastEnd() || codes.readPastEnd())
            break;
        auto* stored = static_cast<FontZoneRecord*>(Gelmo::systemAlloc(sizeof(FontZoneRecord)));
        *stored = record;
        if (!zones->insert(glyphCode, reinterpret_cast<HashTable::Word>(stored)))
            Gelmo::systemFree(stored);
    }
    if (readPastEnd() || codes.readPastEnd()) {
        // Zones for only some glyphs would misplace the others: the font is disabled.
        font.zones.reset();
        character->data = nullptr;
        character->length = 0;
        font.glyphCount = 0;
        raiseInvalidData();
    }
}

void ScriptThread::csmTextSettings()
{
    SCharacter* character = characterNamedByTag();
    if (!character || (character->type != CharacterType::Text && character->type != CharacterType::EditText))
        return;
    character->area.text.csmSettings = buffer()->data + pos();
    character->area.text.csmSettingsLength = tagEnd() - pos();
}

// --- Texts ---

void ScriptThread::defineText(int32_t code)
{
    SCharacter* character = newCharacterOfTag();
    if (!character)
        return;
    character->type = CharacterType::Text;
    character->tagCode = static_cast<uint16_t>(code);
    getRect(character->bounds);
    character->edgeBounds = character->bounds;
    keepRestOfTag(character);
}

void ScriptThread::defineEditText()
{
    SCharacter* character = newCharacterOfTag();
    if (!character)
        return;
    character->type = CharacterType::EditText;
    character->tagCode = kDefineEditText;
    getRect(character->bounds);
    character->edgeBounds = character->bounds;
    keepRestOfTag(character);
    getTagField(1);
    const uint8_t second = static_cast<uint8_t>(getTagField(1));
    // A field drawn with device fonts needs the list's device-text pass, placed or not.
    constexpr uint8_t kUseOutlines = 0x01;
    if (!readPastEnd() && !(second & kUseOutlines) && display)
        static_cast<DisplayList*>(display)->deviceText[0] = 1;
}

// --- Buttons ---

void ScriptThread::defineButton(int32_t code)
{
    SCharacter* character = newCharacterOfTag();
    if (!character)
        return;
    character->type = CharacterType::Button;
    character->tagCode = static_cast<uint16_t>(code);
    if (code == kDefineButton2)
        character->area.button.trackFlags = static_cast<uint8_t>(getTagField(1));
    keepRestOfTag(character);
    character->dataOffset = dataOffset + static_cast<int32_t>(character->data - buffer()->data);
}

void ScriptThread::defineButtonSound(bool cxform)
{
    SCharacter* character = characterNamedByTag();
    if (!character || character->type != CharacterType::Button)
        return;
    ButtonFields& button = character->area.button;
    const uint8_t*& body = cxform ? button.cxform : button.sounds;
    int32_t& bodyLength = cxform ? button.cxformLength : button.soundsLength;
    if (body)
        return;
    body = buffer()->data + pos();
    bodyLength = tagEnd() - pos();
}

// --- Sounds, sprites, video, binary data ---

void ScriptThread::defineSound(SParser& parser, bool internal)
{
    const uint16_t id = static_cast<uint16_t>(parser.getTagField(2));
    if (!player || parser.readPastEnd())
        return;
    SCharacter* character = player->createCharacter(id);
    if (!character)
        return;
    character->type = CharacterType::Sound;
    character->tagCode = parser.tagCode();
    SoundFields& sound = character->area.sound;
    sound.format = static_cast<uint8_t>(parser.getTagField(1));
    sound.sampleCount = parser.getTagField(4);
    const int32_t format = sound.format >> 4;
    if (format == kMp3Format) {
        sound.seekSamples = static_cast<int32_t>(parser.getTagField(2));
    } else if (!soundFormatKnown(format)) {
        // Nothing refers to a sound that never played: the id stays undefined.
        freeCharacter(id, true);
        return;
    }
    character->data = parser.buffer()->data + parser.pos();
    character->length = std::max(parser.tagEnd() - parser.pos(), 0);
    sound.samples = character->data;
    sound.samplesLength = character->length;
    // The declared count is lowered to what the data hold; the comparison stays in
    // doubles, as a declared count may pass the decoder record's 31 bits.
    media::SSound record;
    record.m_format = sound.format;
    record.m_data = sound.samples;
    record.m_dataLength = sound.samplesLength;
    const std::optional<double> counted = media::soundDataFrames(record);
    sound.counted = counted.value_or(static_cast<double>(sound.sampleCount));
    if (counted && *counted < static_cast<double>(sound.sampleCount))
        sound.sampleCount = static_cast<uint32_t>(std::llround(*counted));
    sound.internal = internal ? 1 : 0;
}

void ScriptThread::defineSprite()
{
    SCharacter* character = newCharacterOfTag();
    if (!character)
        return;
    character->type = CharacterType::Sprite;
    character->tagCode = kDefineSprite;
    character->area.sprite.frameCount = static_cast<int32_t>(getTagField(2));
    keepRestOfTag(character);
    character->area.sprite.bodyLength = character->length;
    character->dataOffset = dataOffset + static_cast<int32_t>(character->data - buffer()->data);
}

void ScriptThread::defineVideoStream()
{
    SCharacter* character = newCharacterOfTag();
    if (!character)
        return;
    character->type = CharacterType::Video;
    character->tagCode = kDefineVideoStream;
    VideoFields& video = character->area.video;
    video.numFrames = static_cast<uint16_t>(getTagField(2));
    video.lastFrame = -1;
    const int32_t width = static_cast<int32_t>(getTagField(2));
    const int32_t height = static_cast<int32_t>(getTagField(2));
    character->bounds = SRECT{0, width * 20, 0, height * 20};
    character->edgeBounds = character->bounds;
    // Bit 0 asks for smoothing, which the video object decides for itself.
    video.videoFlags = static_cast<uint8_t>(getTagField(1) & ~1u);
    video.codec = static_cast<uint8_t>(getTagField(1));
    if (video.numFrames == 0)
        return;
    const size_t bytes = sizeof(uintptr_t) * video.numFrames;
    video.frameData = static_cast<uintptr_t*>(Gelmo::systemAlloc(bytes, Gelmo::AllocFlags::Zero));
    video.frameSizes = static_cast<uintptr_t*>(Gelmo::systemAlloc(bytes, Gelmo::AllocFlags::Zero));
}

void ScriptThread::defineBinaryData()
{
    const uint16_t id = static_cast<uint16_t>(getTagField(2));
    getTagField(4);
    if (!player || readPastEnd())
        return;
    SCharacter* character = player->createCharacter(id);
    if (!character)
        return;
    character->type = CharacterType::BinaryData;
    character->tagCode = kDefineBinaryData;
    keepRestOfTag(character);
}

} // namespace vello
