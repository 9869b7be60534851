// STAND-IN for the glyph rasteriser's text settings: the player's record of their
// tables, made on first request.
#pragma once

#include <cstdint>

namespace saffron {

struct CSMTables {
    void* table = nullptr;
    uintptr_t word = 0;
};

} // namespace saffron
