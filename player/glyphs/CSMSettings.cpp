#include "player/glyphs/CSMSettings.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayMovie.h"
#include "player/glyphs/Vavuviz.h"

#include <cstring>

namespace saffron {

namespace {

// A little-endian IEEE single copied bit for bit; 0 when the body ends before it.
float readSingle(const uint8_t* body, int32_t bodyLength, int32_t offset)
{
    if (bodyLength < offset + 4)
        return 0;
    const uint32_t bits = uint32_t(body[offset]) | uint32_t(body[offset + 1]) << 8 | uint32_t(body[offset + 2]) << 16 |
                          uint32_t(body[offset + 3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

CSMSettings::CSMSettings(const uint8_t* body, int32_t bodyLength, vello::SObject* object, uint16_t fontId)
    : m_object(object)
    , m_fontId(fontId)
{
    if (!body || bodyLength < 1) {
        m_antiAliasType = kNormal;
        return;
    }
    m_antiAliasType = body[0] >> 6;
    m_gridFitType = (body[0] >> 3) & 7;
    m_thickness = readSingle(body, bodyLength, 1);
    m_sharpness = readSingle(body, bodyLength, 5);
}

int32_t CSMSettings::effectiveAntiAliasType() const
{
    const vello::DisplayMovie* movie = m_object && m_object->character ? m_object->character->movie : nullptr;
    if (movie && movie->m_textAntiAliasType != kNoOverride)
        return movie->m_textAntiAliasType;
    if (m_antiAliasType != kBySwfVersion)
        return m_antiAliasType;
    int32_t version = 0;
    if (movie)
        version = movie->swfVersion != 0 ? movie->swfVersion : movie->getSwfVersion();
    return version > 7 ? kAdvanced : kNormal;
}

int32_t CSMSettings::gridFitType() const
{
    if (m_gridFitType != kGridInherit)
        return m_gridFitType;
    // The renderer's default, which reads as pixel fitting until something sets it.
    vello::DisplayHost* const player = m_object ? m_object->player() : nullptr;
    return player && Vavuviz::existsForPlayer(player) ? Vavuviz::forPlayer(player)->defaultGridFitType() : kGridPixel;
}

uint16_t CSMSettings::characterFontId(const vello::SCharacter* character)
{
    // An edit text's record starts with its flags word, whose bit 0 says a font id and
    // height follow.
    constexpr uint8_t kRecordHasFont = 0x01;
    if (!character || character->type != vello::CharacterType::EditText || !character->data || !character->hasData()
        || character->length < 4 || !(character->data[0] & kRecordHasFont))
        return 0;
    return uint16_t(character->data[2] | character->data[3] << 8);
}

CSMSettings* CSMSettings::fromCharacter(vello::SObject* object)
{
    const vello::SCharacter* const character = object->character;
    const uint8_t* body = nullptr;
    int32_t bodyLength = 0;
    if (character && (character->type == vello::CharacterType::Text || character->type == vello::CharacterType::EditText)) {
        body = character->area.text.csmSettings;
        bodyLength = character->area.text.csmSettingsLength;
    }
    return new CSMSettings(body, bodyLength, object, characterFontId(character));
}

void CSMSettings::refresh(vello::SObject* object)
{
    if (!object)
        return;
    const CSMSettings* const settings = object->getCSMSettings();
    if (settings->m_fontId == characterFontId(object->character))
        return;
    object->setCSMSettings(fromCharacter(object));
}

bool CSMSettings::usesAdvancedRendering(vello::SObject* object)
{
    if (!object)
        return false;
    refresh(object);
    return object->getCSMSettings()->effectiveAntiAliasType() == kAdvanced || object->forcesAdvancedText();
}

int32_t CSMSettings::drawGridFitType(vello::SObject* object)
{
    if (!object)
        return kGridNone;
    return object->forcesAdvancedText() ? kGridNone : object->getCSMSettings()->gridFitType();
}

void CSMSettings::setGridFitType(vello::SObject* object, int32_t value)
{
    if (object)
        object->getCSMSettings()->m_gridFitType = value;
}

} // namespace saffron

namespace vello {

saffron::CSMSettings* SObject::getCSMSettings()
{
    if (!attr().csmSettings)
        setCSMSettings(saffron::CSMSettings::fromCharacter(this));
    return static_cast<saffron::CSMSettings*>(attr().csmSettings.get());
}

} // namespace vello
