// The stage's orientation names and the orientation codes of the stage view and the
// device, in both directions. Interface codes: 1 portrait, 2 upside down, 3 landscape
// right, 4 landscape left; device codes: 1 portrait, 2 upside down, 3 landscape left, 4
// landscape right, 5 and 6 face up and down; 0 unknown for both. The view client hands
// the player codes; the stage turns them into the names scripts see, and back.
#pragma once

#include <cstdint>
#include <string_view>

namespace vello {

// "unknown" for 0; any code without a name of its own is "default".
const char* interfaceOrientationName(int32_t orientation);
const char* deviceOrientationName(int32_t orientation);
// 0 for a name that is no orientation to ask for ("unknown" included).
int32_t interfaceOrientationFromName(std::string_view name);
// "landscape" is landscape right (3), anything else portrait (1).
int32_t aspectRatioOrientation(std::string_view name);

} // namespace vello
