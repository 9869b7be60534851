#include "player/glyphs/CSMSettings.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayMovie.h"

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
    // The renderer's default is never set, and an unset default counts as pixel fitting.
    return m_gridFitType == kGridInherit ? kGridPixel : m_gridFitType;
}

} // namespace saffron

namespace vello {

saffron::CSMSettings* SObject::getCSMSettings()
{
    if (!attr().csmSettings) {
        const uint8_t* body = nullptr;
        int32_t bodyLength = 0;
        if (character && (character->type == CharacterType::Text || character->type == CharacterType::EditText)) {
            body = character->area.text.csmSettings;
            bodyLength = character->area.text.csmSettingsLength;
        }
        // The font id comes with the renderer that rebuilds a record when the font changes.
        setCSMSettings(new saffron::CSMSettings(body, bodyLength, this, 0));
    }
    return static_cast<saffron::CSMSettings*>(attr().csmSettings.get());
}

} // namespace vello
