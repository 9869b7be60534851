// The conversions of filter constructor arguments.
#include "player/bitmaps/FilterArguments.h"

#include "player/bitmaps/BitmapHost.h"

#include "player/core/CString.h"
#include "player/core/PlayerConversions.h"
#include "player/objects/ScriptObject.h"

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
    return filterColour(uint32_t(integer(index)), argb);
}

uint32_t FilterArguments::alpha(int32_t index, uint32_t argb) const
{
    return filterAlpha(number(index), argb);
}

double FilterArguments::blur(int32_t index) const
{
    return clampNumber(number(index), 0.0, 255.0);
}

int32_t FilterArguments::strength(int32_t index) const
{
    return filterStrength(number(index));
}

int32_t FilterArguments::quality(int32_t index) const
{
    return filterQuality(integer(index));
}

double filterAngleToRadians(double degrees)
{
    constexpr double kPi = 3.141592653589793;
    return std::fmod(degrees, 360.0) * kPi / 180.0;
}

double FilterArguments::angle(int32_t index) const
{
    return filterAngleToRadians(number(index));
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
