// The conversions of filter constructor arguments.
#include "player/bitmaps/FilterArguments.h"

#include "player/bitmaps/BitmapHost.h"

#include "player/core/CString.h"
#include "player/core/PlayerConversions.h"
#include "player/objects/ScriptObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vello {

char* BitmapHost::filterArgumentText(const ScriptAtom& value)
{
    return value.tag() == ScriptAtom::kString ? value.toCString() : nullptr;
}

double FilterArguments::number(int32_t index) const
{
    const ScriptAtom& value = at(index);
    if (value.tag() == ScriptAtom::kInteger)
        return value.intValue();
    return player->toNumber(value);
}

int32_t FilterArguments::integer(int32_t index) const
{
    const ScriptAtom& value = at(index);
    if (value.tag() == ScriptAtom::kInteger)
        return value.intValue();
    return int32_t(toUint32(player->toNumber(value)));
}

uint32_t FilterArguments::colour(int32_t index, uint32_t argb) const
{
    return (argb & 0xff000000u) | (uint32_t(integer(index)) & 0x00ffffffu);
}

uint32_t FilterArguments::alpha(int32_t index, uint32_t argb) const
{
    const uint32_t a = uint32_t(clampNumber(number(index), 0.0, 1.0) * 255.0);
    return (argb & 0x00ffffffu) | a << 24;
}

double FilterArguments::blur(int32_t index) const
{
    return clampNumber(number(index), 0.0, 255.0);
}

int32_t FilterArguments::strength(int32_t index) const
{
    return int32_t(clampNumber(number(index) * 256.0, 0.0, 65280.0));
}

int32_t FilterArguments::quality(int32_t index) const
{
    return std::clamp(integer(index), 0, 15);
}

double FilterArguments::angle(int32_t index) const
{
    constexpr double kPi = 3.141592653589793;
    return std::fmod(number(index), 360.0) * kPi / 180.0;
}

bool FilterArguments::boolean(int32_t index) const
{
    return player->toBoolean(at(index));
}

ScriptObject* FilterArguments::object(int32_t index) const
{
    const ScriptAtom& value = at(index);
    return value.tag() == ScriptAtom::kObject ? value.object() : nullptr;
}

bool FilterArguments::textIs(int32_t index, const char* text, bool ignoreCase) const
{
    char* value = player->filterArgumentText(at(index));
    const bool same = value && (ignoreCase ? stringEqualNoCase(value, text) : std::strcmp(value, text) == 0);
    freeCString(value);
    return same;
}

} // namespace vello
