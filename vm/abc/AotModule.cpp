#include "vm/abc/AotModule.h"

#include <cstring>

namespace ovrik {

// The executable's module table comes from the module generator, whose definition
// replaces this empty one at link time.
__attribute__((weak)) extern const std::span<const AotModuleEntry> aotModuleTable = {};

const AotModuleEntry* findAotModule(std::span<const AotModuleEntry> modules, const uint8_t* digest)
{
    for (const AotModuleEntry& entry : modules) {
        if (std::memcmp(entry.digest, digest, kAotDigestSize) == 0)
            return &entry;
    }
    return nullptr;
}

} // namespace ovrik
