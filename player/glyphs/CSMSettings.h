// The continuous-stroke-modulation record of one text object: whether it is drawn with
// advanced (distance-field) anti-aliasing, how its glyphs are fitted to the pixel grid,
// and the thickness and sharpness that shift its cutoffs. It is made from the text's
// CSMTextSettings tag body, or with defaults, and owned by the object's node; the text
// field natives change its fields and mark the object changed.
#pragma once

#include "player/display/SObject.h"

#include <cstdint>

namespace saffron {

class CSMSettings : public vello::DisplayAttachment {
public:
    // Anti-alias types.
    static constexpr int32_t kNormal = 0;
    static constexpr int32_t kAdvanced = 1;
    // Decided by the version of the movie that defines the text: advanced from 8 on.
    static constexpr int32_t kBySwfVersion = 3;
    // Grid-fit types.
    static constexpr int32_t kGridNone = 0;
    static constexpr int32_t kGridPixel = 1;
    static constexpr int32_t kGridSubpixel = 2;
    static constexpr int32_t kGridInherit = 7;
    // The movie's anti-alias override that leaves each text's own setting.
    static constexpr int32_t kNoOverride = 999;

    // From a CSMTextSettings body (after the text id; null when the text has none). A
    // body without its first byte counts as absent; adjustments it cuts short are 0.
    CSMSettings(const uint8_t* body, int32_t bodyLength, vello::SObject* object, uint16_t fontId);

    // The anti-alias type in force: the defining movie's override when it sets one, else
    // the record's own, with "by version" resolved.
    int32_t effectiveAntiAliasType() const;
    // The grid-fit type in force: "inherit" reads the renderer's default, which unset
    // (as it always is) means pixel fitting.
    int32_t gridFitType() const;

    // Keeps the object's record while its character names the font it was made for;
    // else a new record from the character's tag body replaces it, so that adjustments
    // scripts made for the old font go.
    static void refresh(vello::SObject* object);
    // True when the object's text is drawn through the distance-field renderer: its
    // type in force is advanced, or its node forces advanced text. Refreshes first.
    static bool usesAdvancedRendering(vello::SObject* object);
    // The grid-fit type a drawing uses: none for a node that forces advanced text, else
    // the record's type in force.
    static int32_t drawGridFitType(vello::SObject* object);
    // Stores `value` as the record's own grid-fit type (the record made on first use).
    static void setGridFitType(vello::SObject* object, int32_t value);
    // The font a text character names: the font id of an edit text's record, 0 for a
    // record without one and for every other character.
    static uint16_t characterFontId(const vello::SCharacter* character);

    // A new record for the object from its character's tag body and font.
    static CSMSettings* fromCharacter(vello::SObject* object);

    int32_t m_antiAliasType = kBySwfVersion;
    int32_t m_gridFitType = kGridInherit;
    float m_thickness = 0;
    float m_sharpness = 0;
    vello::SObject* m_object = nullptr;
    uint32_t m_fontId = 0;
};

} // namespace saffron
