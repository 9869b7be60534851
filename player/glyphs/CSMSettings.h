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
    // The grid-fit type in force: "inherit" reads pixel fitting, the renderer's default.
    int32_t gridFitType() const;

    int32_t m_antiAliasType = kBySwfVersion;
    int32_t m_gridFitType = kGridInherit;
    float m_thickness = 0;
    float m_sharpness = 0;
    vello::SObject* m_object = nullptr;
    uint32_t m_fontId = 0;
};

} // namespace saffron
