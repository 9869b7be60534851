// The player's rectangle, in twips, in the field order of the SWF RECT record.
#pragma once

#include <cstdint>

namespace player {

struct SRECT {
    int32_t xmin = 0;
    int32_t xmax = 0;
    int32_t ymin = 0;
    int32_t ymax = 0;
};

} // namespace player
