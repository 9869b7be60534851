// Stand-in for the glyph renderer front's default grid-fit type, until the front exists:
// the front keeps its default unset (999) for its whole life, which the text settings
// read as pixel fitting. The front replaces this with its own field.
#pragma once

#include <cstdint>

namespace vello {
class DisplayMovie;
}

namespace saffron {

// The value of an unset default.
constexpr int32_t kGridFitUnset = 999;

// The front's default grid-fit type as the player of `movie` would find it.
inline int32_t frontDefaultGridFitTypeStandIn(const vello::DisplayMovie*)
{
    return kGridFitUnset;
}

} // namespace saffron
