#include "player/core/FontTables.h"

namespace vello {

// The font definitions fill this with the release of what they build.
void releaseFontTables(SCharacter*) {}

} // namespace vello
