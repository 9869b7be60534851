#include "player/core/MultiByte.h"

#include "player/core/PlayerConversions.h"

#include "memory/SystemAlloc.h"

#include <cstring>

namespace vello {

char16_t* multiByteToUnits(const char* bytes, int leadByteKind, int32_t length)
{
    const size_t count = length < 0 ? std::strlen(bytes) : static_cast<size_t>(length);
    auto* units = static_cast<char16_t*>(Gelmo::systemAlloc((count + 1) * sizeof(char16_t)));
    const auto* in = reinterpret_cast<const uint8_t*>(bytes);
    size_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        if (isLeadByte(in[i], leadByteKind) && i + 1 < count) {
            units[written++] = static_cast<char16_t>(in[i] * 256 + in[i + 1]);
            ++i;
        } else {
            units[written++] = in[i];
        }
    }
    units[written] = 0;
    return units;
}

char* unitsToMultiByte(const char16_t* units, int32_t start, int32_t count, int codePage)
{
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    char* bytes = static_cast<char*>(Gelmo::systemAlloc(n * 2 + 1));
    size_t written = 0;
    for (size_t i = 0; i < n; ++i) {
        const char16_t unit = units[size_t(start) + i];
        if (unit >= 256)
            bytes[written++] = static_cast<char>(unit >> 8);
        bytes[written++] = static_cast<char>(unit & 0xFF);
    }
    bytes[written] = '\0';
    return bytes;
}

} // namespace vello
