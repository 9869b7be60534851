// The argument list of an older-engine filter constructor (its player, its count, its
// values) and the conversions the constructors apply to each argument, with their
// ranges. A missing argument leaves its field at the default; a filter made without a
// list, or from an empty one, keeps every default.
#pragma once

#include "player/objects/ScriptAtom.h"

#include <cstdint>

namespace vello {

class BitmapHost;
class SBitmapCore;
class ScriptObject;

struct FilterArguments {
    BitmapHost* player = nullptr;
    int32_t count = 0;
    const ScriptAtom* values = nullptr;

    bool has(int32_t index) const { return player && index >= 0 && index < count; }
    const ScriptAtom& at(int32_t index) const { return values[index]; }

    // The conversions, each of argument `index` (present).
    // The number; integers as they are.
    double number(int32_t index) const;
    // An integer as it is, any other value through its number's 32-bit wrap.
    int32_t integer(int32_t index) const;
    // The low 24 bits of the integer in place of `argb`'s colour, its alpha kept.
    uint32_t colour(int32_t index, uint32_t argb) const;
    // The number clamped to 0..1, times 255, truncated, in place of `argb`'s alpha.
    uint32_t alpha(int32_t index, uint32_t argb) const;
    // The number clamped to 0..255.
    double blur(int32_t index) const;
    // The number times 256, truncated, clamped to 0..65,280.
    int32_t strength(int32_t index) const;
    // The integer clamped to 0..15.
    int32_t quality(int32_t index) const;
    // Degrees reduced modulo 360 (keeping their sign), in radians.
    double angle(int32_t index) const;
    bool boolean(int32_t index) const;
    // The object the argument is, or null.
    ScriptObject* object(int32_t index) const;
    // The argument's text compared with `text`, case-sensitive or not.
    bool textIs(int32_t index, const char* text, bool ignoreCase) const;
};

// NaN takes the lower bound: the ranges hold for every value a script can give.
inline double clampNumber(double value, double low, double high)
{
    return value >= low ? (value <= high ? value : high) : low;
}

// The conversions of one value, which the argument lists and the script filter objects'
// setters share.
// The low 24 bits of `value` in place of `argb`'s colour, its alpha kept.
inline uint32_t filterColour(uint32_t value, uint32_t argb)
{
    return (argb & 0xff000000u) | (value & 0x00ffffffu);
}
// The number clamped to 0..1, times 255, truncated, in place of `argb`'s alpha.
inline uint32_t filterAlpha(double value, uint32_t argb)
{
    const uint32_t a = uint32_t(clampNumber(value, 0.0, 1.0) * 255.0);
    return (argb & 0x00ffffffu) | a << 24;
}
// The number times 256, truncated, clamped to 0..65,280.
inline int32_t filterStrength(double value)
{
    return int32_t(clampNumber(value * 256.0, 0.0, 65280.0));
}
// The integer clamped to 0..15.
inline int32_t filterQuality(int32_t value)
{
    return value < 0 ? 0 : (value > 15 ? 15 : value);
}
// Degrees reduced modulo 360 (keeping their sign), in radians.
double filterAngleToRadians(double degrees);

} // namespace vello
