// The text a fuzz input spells, shared by the harnesses over the built-in classes.
#pragma once

#include "vm/core/AvmCore.h"
#include "vm/core/String.h"

#include "memory/GC.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovrik {

// The units of `bytes` as a String of that width: 8-bit units one per byte, 16-bit ones
// per little-endian pair (an odd last byte dropped; kept 16-bit even when every unit
// would fit 8 bits); the empty text when no unit is left.
inline String* fuzzInputText(AvmCore& core, const uint8_t* bytes, size_t count, bool wide)
{
    if (!wide) {
        return count == 0 ? core.constants().empty
                          : String::createWithCapacity(core.gc(), bytes, int32_t(count), String::Width::k8, false, 0);
    }
    std::vector<char16_t> units(count / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return units.empty() ? core.constants().empty
                         : String::createWithCapacity(core.gc(), units.data(), int32_t(units.size()),
                                                      String::Width::k16, false, 0);
}

} // namespace ovrik
