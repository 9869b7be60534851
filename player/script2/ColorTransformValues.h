// The record behind an older-engine ColorTransform object: four multipliers and four
// offsets as doubles, which the player reads when a clip's colour transform is set from
// script and which the ColorTransform family keeps as the object's native data.
#pragma once

#include <cstdint>

namespace vello {

// The type codes of the older engine's colour-transform and transform objects.
inline constexpr uint8_t kColorTransformObjectType = 37;
inline constexpr uint8_t kTransformObjectType = 38;

struct ColorTransformValues {
    double redMultiplier = 1.0;
    double redOffset = 0.0;
    double greenMultiplier = 1.0;
    double greenOffset = 0.0;
    double blueMultiplier = 1.0;
    double blueOffset = 0.0;
    double alphaMultiplier = 1.0;
    double alphaOffset = 0.0;
};

// Multipliers 1, offsets 0.
inline void setColorTransformIdentity(ColorTransformValues* values)
{
    *values = ColorTransformValues{};
}

} // namespace vello
